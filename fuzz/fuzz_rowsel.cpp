// Row selectors. The input's first bytes make a small table (its rows and
// their values); the next ones make an expression of conditions the target
// can evaluate itself (ranges, lists and negated ranges on numbers,
// strings and the row number; negation and conjunction of conditions),
// and the rows trsrows selects,
// and trseval's answer for each row, must be the evaluator's, row by row.
// The whole input is then also compiled as expression text (anything may
// be refused, nothing may crash) and as "[r:...]" in a table name.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/selector/trs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int kMaxRows = 12;
const char* const kWords[] = {"ab", "cd", "x1", "abc", "zz", "q"};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

struct Row {
    int num;
    double flux;
    float wave;
    short mask;
    bool good;
    std::string name;
};

// The columns a condition names, and how a value of each prints.
enum Col { NUM, FLUX, WAVE, MASK, NAME, ROWNUM, NCOL };
const char* const kColNames[] = {"num", "flux", "wave", "mask", "name", "row"};

double number(const Row& r, int col, int rownum)
{
    switch (col) {
    case NUM: return r.num;
    case FLUX: return r.flux;
    case WAVE: return r.wave;
    case MASK: return r.mask;
    default: return rownum;
    }
}

// Values stay small so that ranges meet them; halves print exactly.
double draw_number(FzScript& s, int col)
{
    const int v = static_cast<int>(s.byte() % 16) - 4;
    return col == FLUX || col == WAVE ? v / 2.0 : v;
}

std::string print(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// An expression and its value on every row, built together.
struct Expr {
    std::string text;
    std::vector<bool> value;
};

Expr condition(FzScript& s, const std::vector<Row>& rows)
{
    Expr e;
    const int col = s.pick(NCOL);
    const size_t n = rows.size();
    e.value.assign(n, false);
    e.text = std::string(kColNames[col]) + " = ";
    const int items = 1 + s.pick(3);
    if (items > 1)
        e.text += "(";
    for (int i = 0; i < items; ++i) {
        if (i > 0)
            e.text += ", ";
        // A list item may be negated: "!" before a range.
        const bool negated = s.pick(4) == 0;
        if (negated)
            e.text += "!";
        if (col == NAME) {
            const std::string w = kWords[s.pick(kWordCount)];
            e.text += w;
            for (size_t r = 0; r < n; ++r)
                e.value[r] = e.value[r] || ((rows[r].name == w) != negated);
            continue;
        }
        const int shape = s.pick(4);  // value, lo:hi, :hi, lo:
        double lo = draw_number(s, col), hi = draw_number(s, col);
        if (col == ROWNUM) {
            lo = 1 + std::fabs(lo);
            hi = 1 + std::fabs(hi);
        }
        if (hi < lo)
            std::swap(lo, hi);
        switch (shape) {
        case 0: e.text += print(lo); hi = lo; break;
        case 1: e.text += print(lo) + ":" + print(hi); break;
        case 2: e.text += ":" + print(hi); lo = -HUGE_VAL; break;
        default: e.text += print(lo) + ":"; hi = HUGE_VAL; break;
        }
        for (size_t r = 0; r < n; ++r) {
            const double v = number(rows[r], col, static_cast<int>(r) + 1);
            e.value[r] = e.value[r] || ((v >= lo && v <= hi) != negated);
        }
    }
    if (items > 1)
        e.text += ")";
    return e;
}

Expr expression(FzScript& s, const std::vector<Row>& rows, int depth)
{
    const int kind = depth > 3 ? 0 : s.pick(4);
    if (kind == 0)
        return condition(s, rows);
    if (kind == 1) {
        Expr a = expression(s, rows, depth + 1);
        a.text = "!(" + a.text + ")";
        for (size_t r = 0; r < a.value.size(); ++r)
            a.value[r] = !a.value[r];
        return a;
    }
    // Conditions joined by "," or ";": both must hold.
    Expr a = expression(s, rows, depth + 1);
    const Expr b = expression(s, rows, depth + 1);
    a.text = "(" + a.text + (kind == 2 ? ", " : "; ") + b.text + ")";
    for (size_t r = 0; r < a.value.size(); ++r)
        a.value[r] = a.value[r] && b.value[r];
    return a;
}

std::string make_table(FzScript& s, std::vector<Row>& rows)
{
    const std::string path = fz_path("rows.tab");
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    IRAFPointer ci, cd, cr, cs, cb, ct;
    c_tbcdef1(tp, &ci, "num", "", "", DTYPE_INT, 1);
    c_tbcdef1(tp, &cd, "flux", "", "", DTYPE_DOUBLE, 1);
    c_tbcdef1(tp, &cr, "wave", "", "", DTYPE_REAL, 1);
    c_tbcdef1(tp, &cs, "mask", "", "", DTYPE_SHORT, 1);
    c_tbcdef1(tp, &cb, "good", "", "", DTYPE_BOOL, 1);
    c_tbcdef1(tp, &ct, "name", "", "", -8, 1);
    c_tbtcre(tp);
    const int n = 1 + s.pick(kMaxRows);
    for (int r = 1; r <= n; ++r) {
        Row row{static_cast<int>(draw_number(s, NUM)), draw_number(s, FLUX), static_cast<float>(draw_number(s, WAVE)),
                static_cast<short>(draw_number(s, MASK)), s.pick(2) == 1, kWords[s.pick(kWordCount)]};
        c_tbepti(tp, ci, r, row.num);
        c_tbeptd(tp, cd, r, row.flux);
        c_tbeptr(tp, cr, r, row.wave);
        c_tbepts(tp, cs, r, row.mask);
        c_tbeptb(tp, cb, r, row.good);
        c_tbeptt(tp, ct, r, row.name.c_str());
        rows.push_back(row);
    }
    c_tbtclo(tp);
    if (c_iraferr() != 0)
        fz_finding("rowsel: cannot make the table: %s", c_iraferrmsg());
    return path;
}

// The selector's documented bounds (instructions, tree nodes, value slots)
// refuse an expression as too complex; any other refusal is a finding.
bool too_complex(const hrt_errrec& err)
{
    return std::strstr(err.message, "too complex") != nullptr;
}

void check_selection(const std::string& path, const Expr& e)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    const std::vector<XCHAR> text = fz_wide(e.text);
    RowSet* rows = nullptr;
    hrt_errrec err{};
    if (hrt_iferr([&] { rows = trsrows(tp, text.data()); }, &err)) {
        if (!too_complex(err))
            fz_finding("rowsel: \"%s\" refused: %s", e.text.c_str(), err.message);
        c_tbtclo(tp);
        return;
    }
    int code = 0;
    if (hrt_iferr([&] { code = trsopen(tp, text.data()); }, &err))
        fz_finding("rowsel: \"%s\" refused by trsopen: %s", e.text.c_str(), err.message);
    int count = 0;
    for (size_t r = 0; r < e.value.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        const bool in = rstint(rows, row);
        if (in != e.value[r])
            fz_finding("rowsel: \"%s\": trsrows %s row %d, the evaluator %s", e.text.c_str(),
                       in ? "selects" : "leaves", row, e.value[r] ? "selects it" : "leaves it");
        if (trseval(tp, row, code) != e.value[r])
            fz_finding("rowsel: \"%s\": trseval on row %d differs from the evaluator (%d)", e.text.c_str(), row,
                       static_cast<int>(e.value[r]));
        count += e.value[r] ? 1 : 0;
    }
    if (rstnem(rows) != count)
        fz_finding("rowsel: \"%s\": trsrows selects %d rows, the evaluator %d", e.text.c_str(), rstnem(rows), count);
    rstfre(rows);
    trsclose(code);
    c_tbtclo(tp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    FzScript s{data, size, 0};
    std::vector<Row> rows;
    const std::string path = make_table(s, rows);
    check_selection(path, expression(s, rows, 0));

    // The bytes as expression text, on the same table.
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    const std::string text = fz_text(data, size, 1024);
    const std::vector<XCHAR> expr = fz_wide(text);
    hrt_iferr([&] {
        RowSet* set = trsrows(tp, expr.data());
        rstfre(set);
    });
    int code = 0;
    hrt_iferr([&] {
        code = trsopen(tp, expr.data());
        for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
            trseval(tp, r, code);
    });
    if (code != 0)
        hrt_iferr([&] { trsclose(code); });
    c_tbtclo(tp);
    fz_read_named(path + "[r:" + text + "]");
    return 0;
}
