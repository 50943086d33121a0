// Row selector evaluation: the instructions of a selector code run once for
// each candidate row, reading the cells they compare (for a whole selection,
// the numbers a block of rows at a time).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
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

// The cell as a number; column 0 is the row number.
double trsged(IRAFPointer tp, IRAFPointer cp, int row) {
    if (cp == 0) return row;
    double v = 0;
    tbegtd(tp, cp, row, v);
    return v;
}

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
        cols.push_back({cp, false, false, {}, {}});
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
            if (c.nulls[i] != 0) c.values[i] = INDEF_DOUBLE;
        c.loaded = true;
    }

    double get(IRAFPointer cp, int row) {
        if (cp == 0) return row;
        Column& c = column(cp);
        if (!c.loaded && !c.failed) {
            size_t n = static_cast<size_t>(last - first + 1);
            if (c.values.size() < n) {
                c.values.resize(n);
                c.nulls.resize(n);
            }
            c.failed = hrt_iferr([&] { tbcgtd(tp, cp, c.values.data(), c.nulls.data(), first, last); });
            if (!c.failed) finish(c, n);
        }
        if (c.failed) return trsged(tp, cp, row);
        return c.values[static_cast<size_t>(row - first)];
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
            // A Boolean has no null: an undefined one selects as the false it reads.
            if (cp != 0 && is_null_number(v) && tbcigi(cp, CPAR_DATATYPE) == DTYPE_BOOL) v = 0;
            double a = values[static_cast<size_t>(lo)], b = values[static_cast<size_t>(hi)];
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

namespace {

// The first bit from `from` on that is set (or clear), nbits when none.
size_t next_mark(const std::vector<uint64_t>& marks, size_t from, bool set, size_t nbits) {
    if (from >= nbits) return nbits;
    size_t w = from / 64;
    uint64_t m = (set ? marks[w] : ~marks[w]) & (~uint64_t{0} << (from % 64));
    while (m == 0) {
        if (++w >= marks.size()) return nbits;
        m = set ? marks[w] : ~marks[w];
    }
    return std::min(nbits, w * 64 + static_cast<size_t>(std::countr_zero(m)));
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
            for (int k = 1; k <= rows->nranges; k++) {
                const int hi = rows->range_hi[static_cast<size_t>(k)];
                for (long long lo = rows->range_lo[static_cast<size_t>(k)]; lo <= hi; lo += BLOCK_ROWS) {
                    int last = static_cast<int>(std::min<long long>(hi, lo + BLOCK_ROWS - 1));
                    block.start(static_cast<int>(lo), last);
                    for (long long r = block.first; r <= block.last; r++) {
                        int row = static_cast<int>(r);
                        if (!trscalc(tp, row, *c, &block)) continue;
                        size_t bit = static_cast<size_t>(row - base);
                        marks[bit / 64] |= uint64_t{1} << (bit % 64);
                    }
                }
            }
            // Runs of marked rows: one pass counts them, one adds them.
            const size_t nbits = static_cast<size_t>(top - base) + 1;
            for (int pass = 0; pass < 2; pass++) {
                int runs = 0;
                for (size_t i = next_mark(marks, 0, true, nbits); i < nbits;) {
                    size_t j = next_mark(marks, i, false, nbits);
                    if (pass == 1) rstade(result, base + static_cast<int>(i), base + static_cast<int>(j - 1));
                    runs++;
                    i = next_mark(marks, j, true, nbits);
                }
                if (pass == 0) rstres(result, runs);
            }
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
