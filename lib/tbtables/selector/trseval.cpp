// Row selector evaluation: the instructions of a selector code run for the
// candidate rows. A single row runs them one row at a time; a whole
// selection reads the compared numbers a block of rows at a time and, where
// the code allows, runs each instruction over the whole block at once.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/tbtables/selector/trstree.h"
#include "lib/tbtables/tbdesc.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Each comparison pushes one value, and there are at most that many.
constexpr int EVAL_STACK = TRS_MAX_INSTR + 1;
constexpr int TEXT_CHARS = 1023;  // cell text compared as a string
constexpr int BLOCK_ROWS = 1024;  // rows whose cells one column get reads

bool is_null_number(double v) { return v == INDEF_DOUBLE || std::isnan(v); }

// A column of text: strings, and the old character columns.
bool is_text_column(IRAFPointer cp) {
    int type = tbcigi(cp, CPAR_DATATYPE);
    return type < 0 || type == DTYPE_CHAR;
}

// A Boolean column, or the string column a text table holds one in (its
// print format's code is b). A Boolean has no null: an undefined one selects
// as the false its Boolean get reads.
bool is_boolean_column(IRAFPointer cp) {
    int type = tbcigi(cp, CPAR_DATATYPE);
    if (type == DTYPE_BOOL) return true;
    if (type >= 0) return false;
    XCHAR fmt[64] = {0};
    tbcigt(cp, CPAR_FORMAT, fmt, 63);
    int n = 0;
    while (fmt[n] != 0) n++;
    return n > 1 && fmt[0] == '%' && (fmt[n - 1] == 'b' || fmt[n - 1] == 'B');
}

// The cell as a number; column 0 is the row number.
double trsged(IRAFPointer tp, IRAFPointer cp, int row) {
    if (cp == 0) return row;
    double v = 0;
    tbegtd(tp, cp, row, v);
    return v;
}

// A bound on the row number means its whole part, as it does where the
// row conditions become candidate rows, so that a selection does not
// depend on whether a "!" kept them from becoming such rows.
double row_bound(double d) { return std::isnan(d) ? 0.0 : std::trunc(d); }

}  // namespace

// A block of consecutive candidate rows; a column's values are read in one
// column get the first time an instruction compares it. On a row-ordered
// table the numeric columns the code compares are read together instead,
// each block of rows once for all of them. Reading cells the short-circuit
// would have skipped changes nothing unless a read fails: then the columns
// are read one by one as needed, and a column whose get fails cell by cell,
// so that only a cell the evaluation needs can raise its error. The record
// lives for the whole selection, so its arrays serve every block.
struct TrsBlock {
    struct Column {
        IRAFPointer cp;              // the column
        bool loaded;                 // values hold this block's rows
        bool failed;                 // the column get failed: read cell by cell
        bool boolean;                // an undefined cell reads as false
        std::vector<double> values;  // rows first..last, nulls INDEF_DOUBLE
        std::vector<int> nulls;      // the get's null flags
    };
    IRAFPointer tp;
    int first = 0;
    int last = 0;
    std::vector<Column> cols;
    TbTable* group_table = nullptr;    // the table when its columns can be read together
    std::vector<TbColumn*> group;      // the columns read together, first in cols
    std::vector<double*> group_values;
    std::vector<int*> group_nulls;

    explicit TrsBlock(IRAFPointer table) : tp(table) {}

    Column& column(IRAFPointer cp) {
        for (Column& k : cols)
            if (k.cp == cp) return k;
        cols.push_back({cp, false, false, is_boolean_column(cp), {}, {}});
        return cols.back();
    }

    // Sets up the group read for the numeric columns the code compares.
    void plan(const TrsCode& code) {
        for (int at = 0; at + TRS_INSTR_INTS <= TRS_CODE_INTS; at += TRS_INSTR_INTS) {
            const int* in = &code.code_instr[static_cast<size_t>(at)];
            if (in[INSTR_OP] == SELOP_END) break;
            if (in[INSTR_OP] < SELOP_EQ || in[INSTR_OP] > SELOP_BITS || in[INSTR_COLUMN] == 0) continue;
            column(in[INSTR_COLUMN]);
        }
        // Anything amiss here leaves the columns to their own gets, which
        // report it as they did.
        hrt_iferr([&] {
            TbTable* t = tbtptr(tp, "trsrows");
            if (t->table_type != TKIND_ROW_ORDERED || t->has_row_selector) return;
            std::stable_partition(cols.begin(), cols.end(), [](const Column& k) { return !is_text_column(k.cp); });
            for (const Column& k : cols) {
                if (is_text_column(k.cp)) break;
                group.push_back(tbcptr(t, k.cp, "trsrows"));
            }
            if (!group.empty()) group_table = t;
        });
    }

    void start(int block_first, int block_last) {
        first = block_first;
        last = block_last;
        size_t n = static_cast<size_t>(last - first + 1);
        for (Column& k : cols) {
            k.loaded = false;
            k.failed = false;
            if (k.values.size() < n) {
                k.values.resize(n);
                k.nulls.resize(n);
            }
        }
        if (group_table == nullptr) return;
        group_values.clear();
        group_nulls.clear();
        for (size_t j = 0; j < group.size(); j++) {
            group_values.push_back(cols[j].values.data());
            group_nulls.push_back(cols[j].nulls.data());
        }
        bool read = false;
        if (hrt_iferr([&] {
                read = tbxmgd(group_table, group.data(), static_cast<int>(group.size()), group_values.data(),
                              group_nulls.data(), first, last);
            }))
            read = false;
        if (!read) return;
        for (size_t j = 0; j < group.size(); j++) finish(cols[j], n);
    }

    static void finish(Column& c, size_t n) {
        for (size_t i = 0; i < n; i++)
            if (c.nulls[i] != 0 || (c.boolean && is_null_number(c.values[i])))
                c.values[i] = c.boolean ? 0 : INDEF_DOUBLE;
        c.loaded = true;
    }

    // The column's values for the block's rows, nulls INDEF_DOUBLE; null
    // when its column get failed.
    const double* load(Column& c) {
        if (!c.loaded && !c.failed) {
            size_t n = static_cast<size_t>(last - first + 1);
            if (c.values.size() < n) {
                c.values.resize(n);
                c.nulls.resize(n);
            }
            c.failed = hrt_iferr([&] { tbcgtd(tp, c.cp, c.values.data(), c.nulls.data(), first, last); });
            if (!c.failed) finish(c, n);
        }
        return c.failed ? nullptr : c.values.data();
    }

    double get(IRAFPointer cp, int row) {
        if (cp == 0) return row;
        const double* v = load(column(cp));
        if (v == nullptr) return trsged(tp, cp, row);
        return v[row - first];
    }
};

namespace {

// The cell as trimmed text; column 0 is the row number in decimal. `null`
// tells a null number, which reads as the text INDEF.
std::vector<XCHAR> trsget(IRAFPointer tp, IRAFPointer cp, int row, bool& null) {
    std::vector<XCHAR> buf(TEXT_CHARS + 1, 0);
    null = false;
    if (cp == 0) {
        std::string digits = std::to_string(row);
        tbstrfrom8(buf.data(), digits.c_str(), TEXT_CHARS);
    } else {
        tbegtt(tp, cp, row, buf.data(), TEXT_CHARS);
    }
    buf.resize(static_cast<size_t>(trstrim(buf.data())));
    if (cp != 0 && !is_text_column(cp) && tbstreq8(buf.data(), "INDEF")) null = true;
    return buf;
}

// A string cell compared as a number: a text that is no number has no
// value to compare, but only the empty text is the column's null.
bool string_null(IRAFPointer tp, IRAFPointer cp, int row) {
    std::vector<XCHAR> buf(TEXT_CHARS + 1, 0);
    tbegtt(tp, cp, row, buf.data(), TEXT_CHARS);
    return trstrim(buf.data()) == 0;
}

// A null cell has no value to compare: every comparison with it is false,
// so that "at least x" or a range never selects it, and "!" turns that into
// true as for any other false comparison. Only the explicit test for null,
// equality with INDEF, is true.
bool null_compares(int op, bool equals_indef) { return (op == SELOP_EQ || op == SELOP_EQ_STR) && equals_indef; }

// Compares by character codes: negative, 0 or positive.
int compare(const std::vector<XCHAR>& a, const std::vector<XCHAR>& b) {
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) return -1;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end())) return 1;
    return 0;
}

// A number as an int for the bit test; false when it has none (a null cell,
// or a value beyond the int range).
bool as_int(double d, long long& out) {
    if (std::isnan(d) || std::fabs(d) > 2147483647.0) return false;
    out = static_cast<long long>(std::trunc(d));
    return true;
}

bool bits_set(double v, double mask) {
    long long iv = 0, im = 0;
    if (!as_int(v, iv) || !as_int(mask, im)) return false;
    return (iv & im) == im;
}

}  // namespace

bool trscalc(IRAFPointer tp, int row, const TrsCode& code, TrsBlock* block) {
    bool stack[EVAL_STACK];
    int depth = 0;
    int at = 0;
    bool jumped = false;
    const std::vector<double>& values = code.code_values;
    for (;;) {
        if (depth >= EVAL_STACK || depth > code.code_depth) tb_error(TERR_GENERAL, "trscalc: stack overflow");
        if (at < 0 || at + TRS_INSTR_INTS > TRS_CODE_INTS) tb_error(TERR_GENERAL, "trscalc: bad instruction");
        const int* in = &code.code_instr[static_cast<size_t>(at)];
        int lo = in[INSTR_LO], hi = in[INSTR_HI];
        switch (in[INSTR_OP]) {
        case SELOP_END:
            return depth == 0 ? true : stack[0];
        case SELOP_COLUMN:
            break;
        case SELOP_AND:
        case SELOP_OR:
            // Reached by a jump, the one value on top is the result; an
            // operand that was an empty expression left nothing to join.
            if (!jumped && depth >= 2) {
                bool b = stack[--depth], a = stack[depth - 1];
                stack[depth - 1] = in[INSTR_OP] == SELOP_AND ? (a && b) : (a || b);
            }
            break;
        case SELOP_NOT:
            if (depth > 0) stack[depth - 1] = !stack[depth - 1];
            break;
        case SELOP_EQ:
        case SELOP_LE:
        case SELOP_GE:
        case SELOP_RANGE:
        case SELOP_BITS: {
            IRAFPointer cp = in[INSTR_COLUMN];
            double v = block != nullptr ? block->get(cp, row) : trsged(tp, cp, row);
            if (cp != 0 && is_null_number(v) && is_boolean_column(cp)) v = 0;
            double a = values[static_cast<size_t>(lo)], b = values[static_cast<size_t>(hi)];
            if (cp == 0) {
                a = row_bound(a);
                b = row_bound(b);
            }
            bool r = false;
            bool no_value = is_null_number(v);
            bool null = no_value && (cp == 0 || !is_text_column(cp) || string_null(tp, cp, row));
            switch (no_value ? 0 : in[INSTR_OP]) {
            case 0: r = null && null_compares(in[INSTR_OP], is_null_number(a)); break;
            case SELOP_EQ: r = v == a; break;
            case SELOP_LE: r = v <= a; break;
            case SELOP_GE: r = v >= a; break;
            case SELOP_RANGE: r = a <= v && v <= b; break;
            default: r = bits_set(v, a); break;
            }
            stack[depth++] = r;
            break;
        }
        case SELOP_EQ_STR:
        case SELOP_LE_STR:
        case SELOP_GE_STR:
        case SELOP_RANGE_STR: {
            bool null = false;
            std::vector<XCHAR> v = trsget(tp, in[INSTR_COLUMN], row, null);
            int ca = compare(v, trs_slot_text(code, lo));
            bool r = false;
            switch (null ? 0 : in[INSTR_OP]) {
            case 0: r = null_compares(in[INSTR_OP], ca == 0); break;
            case SELOP_EQ_STR: r = ca == 0; break;
            case SELOP_LE_STR: r = ca <= 0; break;
            case SELOP_GE_STR: r = ca >= 0; break;
            default: r = ca >= 0 && compare(v, trs_slot_text(code, hi)) <= 0; break;
            }
            stack[depth++] = r;
            break;
        }
        default:
            tb_error(TERR_GENERAL, "trscalc: bad instruction");
        }
        // Jumps go forward only, to the operator that joins this operand.
        int target = 0;
        if (depth > 0) target = stack[depth - 1] ? in[INSTR_ON_TRUE] : in[INSTR_ON_FALSE];
        if (target > at) {
            at = target;
            jumped = true;
        } else {
            at += TRS_INSTR_INTS;
            jumped = false;
        }
    }
}

// The code run over a whole block of rows at once, instruction by
// instruction over arrays of values, where the code allows it: comparisons
// of numeric columns and of the row number only, and every short-circuit
// jump one that the straight run agrees with (the jump lands on the and or
// or that joins the operand, with the operand's value on top, and nothing
// between touches it). Jumps only skip reading cells, and the block's cells
// are read already, so the straight run gives each row what the row-by-row
// run gives it. Anything else, or a column whose get fails, goes row by row.
struct TrsVector {
    bool usable = false;
    std::vector<std::vector<uint8_t>> slots;  // the stack: one value per row of the block
    std::vector<uint8_t> result;               // the block's result, one per row
};

namespace {

bool is_number_compare(int op) {
    return op == SELOP_EQ || op == SELOP_LE || op == SELOP_GE || op == SELOP_RANGE || op == SELOP_BITS;
}

// Whether the straight run of the code gives every row the row-by-row
// result; also the stack depth it needs.
bool trs_vector_plan(const TrsCode& code, int& most) {
    const int ninstr = TRS_CODE_INTS / TRS_INSTR_INTS;
    std::vector<int> before(static_cast<size_t>(ninstr), -1), after(static_cast<size_t>(ninstr), -1);
    int depth = 0;
    most = 0;
    int end = -1;
    for (int i = 0; i < ninstr && end < 0; i++) {
        const int* in = &code.code_instr[static_cast<size_t>(i * TRS_INSTR_INTS)];
        if (depth >= EVAL_STACK || depth > code.code_depth) return false;  // the row-by-row run reports it
        before[static_cast<size_t>(i)] = depth;
        switch (in[INSTR_OP]) {
        case SELOP_END: end = i; break;
        case SELOP_COLUMN: break;
        case SELOP_AND:
        case SELOP_OR:
            if (depth >= 2) depth--;
            break;
        case SELOP_NOT: break;
        default:
            if (!is_number_compare(in[INSTR_OP])) return false;
            if (in[INSTR_COLUMN] != 0 && is_text_column(in[INSTR_COLUMN])) return false;
            depth++;
            break;
        }
        after[static_cast<size_t>(i)] = depth;
        most = std::max(most, depth);
    }
    if (end < 0) return false;
    for (int i = 0; i < end; i++) {
        const int* in = &code.code_instr[static_cast<size_t>(i * TRS_INSTR_INTS)];
        int d = after[static_cast<size_t>(i)];
        for (int polarity = 0; polarity < 2; polarity++) {
            int target = in[polarity == 0 ? INSTR_ON_TRUE : INSTR_ON_FALSE];
            if (target == 0 || d == 0) continue;  // no jump is ever taken
            if (target <= i * TRS_INSTR_INTS) continue;  // the row-by-row run steps on
            if (target % TRS_INSTR_INTS != 0 || target / TRS_INSTR_INTS > end) return false;
            int j = target / TRS_INSTR_INTS;
            int op = code.code_instr[static_cast<size_t>(target + INSTR_OP)];
            if (op != (polarity == 0 ? SELOP_OR : SELOP_AND)) return false;
            if (before[static_cast<size_t>(j)] != d + 1) return false;
            for (int k = i + 1; k < j; k++) {
                int kop = code.code_instr[static_cast<size_t>(k * TRS_INSTR_INTS + INSTR_OP)];
                int b = before[static_cast<size_t>(k)];
                if (kop == SELOP_NOT && b > 0 && b < d + 1) return false;
                if ((kop == SELOP_AND || kop == SELOP_OR) && b >= 2 && b < d + 2) return false;
                if (is_number_compare(kop) && b < d) return false;
            }
        }
    }
    return true;
}

// One comparison over the block: r[i] for v[i] (row numbers when v is null).
void compare_block(int op, const double* v, int first, size_t n, double a, double b, uint8_t* r) {
    if (v == nullptr) {
        a = row_bound(a);
        b = row_bound(b);
        for (size_t i = 0; i < n; i++) {
            double row = static_cast<double>(first) + static_cast<double>(i);
            switch (op) {
            case SELOP_EQ: r[i] = row == a; break;
            case SELOP_LE: r[i] = row <= a; break;
            case SELOP_GE: r[i] = row >= a; break;
            case SELOP_RANGE: r[i] = a <= row && row <= b; break;
            default: r[i] = bits_set(row, a); break;
            }
        }
        return;
    }
    // A null cell compares true only with an equality to null; nulls are
    // INDEF_DOUBLE (or NaN, which compares false anyway). The loops below
    // may be compiled to vector compares that raise the invalid-operation
    // flag on a NaN, which the host's traps would turn into a crash: the
    // traps are masked for the block (one mask a block, not a row).
    hrt_fpmask_sse mask;
    switch (op) {
    case SELOP_EQ:
        if (is_null_number(a)) {
            for (size_t i = 0; i < n; i++) r[i] = is_null_number(v[i]);
        } else {
            for (size_t i = 0; i < n; i++) r[i] = v[i] == a;
        }
        break;
    case SELOP_LE:
        for (size_t i = 0; i < n; i++) r[i] = (v[i] <= a) & (v[i] != INDEF_DOUBLE);
        break;
    case SELOP_GE:
        for (size_t i = 0; i < n; i++) r[i] = (v[i] >= a) & (v[i] != INDEF_DOUBLE);
        break;
    case SELOP_RANGE:
        for (size_t i = 0; i < n; i++) r[i] = (a <= v[i]) & (v[i] <= b) & (v[i] != INDEF_DOUBLE);
        break;
    default:
        for (size_t i = 0; i < n; i++) r[i] = !is_null_number(v[i]) && bits_set(v[i], a);
        break;
    }
}

// Runs the code over the block's rows into vec.result; false when a column
// of the block could not be read whole, for the row-by-row run to take.
bool trs_vector_run(const TrsCode& code, TrsBlock& block, TrsVector& vec) {
    const size_t n = static_cast<size_t>(block.last - block.first + 1);
    const std::vector<double>& values = code.code_values;
    int depth = 0;
    for (int at = 0;; at += TRS_INSTR_INTS) {
        const int* in = &code.code_instr[static_cast<size_t>(at)];
        int op = in[INSTR_OP];
        if (op == SELOP_END) {
            vec.result.resize(n);
            if (depth == 0)
                std::fill(vec.result.begin(), vec.result.end(), uint8_t{1});
            else
                std::copy_n(vec.slots[0].begin(), n, vec.result.begin());
            return true;
        }
        if (op == SELOP_COLUMN) continue;
        if (op == SELOP_NOT) {
            if (depth > 0) {
                uint8_t* t = vec.slots[static_cast<size_t>(depth - 1)].data();
                for (size_t i = 0; i < n; i++) t[i] ^= 1;
            }
            continue;
        }
        if (op == SELOP_AND || op == SELOP_OR) {
            if (depth < 2) continue;
            depth--;
            uint8_t* a = vec.slots[static_cast<size_t>(depth - 1)].data();
            const uint8_t* b = vec.slots[static_cast<size_t>(depth)].data();
            if (op == SELOP_AND)
                for (size_t i = 0; i < n; i++) a[i] &= b[i];
            else
                for (size_t i = 0; i < n; i++) a[i] |= b[i];
            continue;
        }
        const double* v = nullptr;
        if (in[INSTR_COLUMN] != 0) {
            v = block.load(block.column(in[INSTR_COLUMN]));
            if (v == nullptr) return false;
        }
        std::vector<uint8_t>& slot = vec.slots[static_cast<size_t>(depth++)];
        if (slot.size() < n) slot.resize(n);
        compare_block(op, v, block.first, n, values[static_cast<size_t>(in[INSTR_LO])],
                      values[static_cast<size_t>(in[INSTR_HI])], slot.data());
    }
}

// Calls run(lo, hi) for each run of marked bits, in ascending order. A run
// starts and ends where a bit differs from the one before it, so each word
// costs one step plus one per run that starts or ends in it.
template <class F>
void for_each_run(const std::vector<uint64_t>& marks, F run) {
    uint64_t carry = 0;  // the last bit of the word before
    bool open = false;
    size_t start = 0;
    for (size_t w = 0; w < marks.size(); w++) {
        uint64_t m = marks[w];
        uint64_t edges = m ^ ((m << 1) | carry);
        carry = m >> 63;
        while (edges != 0) {
            size_t at = w * 64 + static_cast<size_t>(std::countr_zero(edges));
            edges &= edges - 1;
            if (!open)
                start = at;
            else
                run(start, at - 1);
            open = !open;
        }
    }
    if (open) run(start, marks.size() * 64 - 1);
}

}  // namespace

bool trseval(IRAFPointer tp, int row, int code) {
    TrsCode* c = trs_code(code);
    if (c == nullptr) tb_error(TERR_GENERAL, "trseval: not pointer to code");
    if (c->code_rows == nullptr || !rstint(c->code_rows, row)) return false;
    return trscalc(tp, row, *c);
}

RowSet* trsrows(IRAFPointer tp, const XCHAR* expr) {
    int code = trsopen(tp, expr);
    TrsCode* c = trs_code(code);
    RowSet* result = nullptr;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            if (c->code_instr[INSTR_OP] == SELOP_END) {
                result = rstcoy(c->code_rows);
                return;
            }
            // Candidate rows in blocks of consecutive rows, marked in a
            // bitmap; the set is built from it at the end with room for
            // exactly its runs, so that it never grows by doubling.
            int zero = 0;
            result = rstcre(zero, zero);
            const RowSet* rows = c->code_rows;
            if (rows->nranges == 0) return;
            const int base = rows->range_lo[1];
            const int top = rows->range_hi[static_cast<size_t>(rows->nranges)];
            std::vector<uint64_t> marks((static_cast<size_t>(top - base) + 64) / 64, 0);
            TrsBlock block(tp);
            block.plan(*c);
            TrsVector vec;
            int most = 0;
            vec.usable = trs_vector_plan(*c, most);
            vec.slots.resize(static_cast<size_t>(most));
            for (int k = 1; k <= rows->nranges; k++) {
                const int hi = rows->range_hi[static_cast<size_t>(k)];
                for (long long lo = rows->range_lo[static_cast<size_t>(k)]; lo <= hi; lo += BLOCK_ROWS) {
                    int last = static_cast<int>(std::min<long long>(hi, lo + BLOCK_ROWS - 1));
                    block.start(static_cast<int>(lo), last);
                    if (vec.usable && trs_vector_run(*c, block, vec)) {
                        const size_t n = static_cast<size_t>(last - block.first + 1);
                        const size_t at = static_cast<size_t>(block.first - base);
                        for (size_t i = 0; i < n; i++)
                            if (vec.result[i] != 0) marks[(at + i) / 64] |= uint64_t{1} << ((at + i) % 64);
                        continue;
                    }
                    for (long long r = block.first; r <= block.last; r++) {
                        int row = static_cast<int>(r);
                        if (!trscalc(tp, row, *c, &block)) continue;
                        size_t bit = static_cast<size_t>(row - base);
                        marks[bit / 64] |= uint64_t{1} << (bit % 64);
                    }
                }
            }
            // Runs of marked rows: one pass counts them, one adds them.
            int runs = 0;
            for_each_run(marks, [&](size_t, size_t) { runs++; });
            rstres(result, runs);
            for_each_run(marks, [&](size_t i, size_t j) {
                rstade(result, base + static_cast<int>(i), base + static_cast<int>(j));
            });
        },
        &err);
    // The code and a partly built set are released on an error too, so
    // that a failed open leaks nothing.
    trsclose(code);
    if (failed) {
        if (result != nullptr) rstfre(result);
        hrt_error(err);
    }
    return result;
}
