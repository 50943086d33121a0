#include "tests/faults/fault_ops.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace fs = std::filesystem;

namespace {

// Remembers the first error of a sequence of entry point calls; called
// after every call, since the next call clears the error it reports.
struct Errors {
    bool seen = false;
    bool operator()()
    {
        if (c_iraferr() != 0)
            seen = true;
        return seen;
    }
};

std::string at(const std::string& dir, const char* name)
{
    return dir + "/" + name;
}

// Rows of the tables made by the setups: with the wide column, more than
// one block of the file layer's cache, so that a write-back reaches the
// file in more than one write.
constexpr int kBaseRows = 10;
// The small variants: three rows, all in the first block, so that a failed
// or torn write-back is one write; they pass where the large ones still
// show the formats' faults.
constexpr int kSmallRows = 3;

// Rows of the table the last setup made; the runs append after them.
int base_rows = kBaseRows;

// A table of kBaseRows rows: an int, a double, a real, a short, a boolean,
// a short string and a wide one (and, in a row-ordered table, an array of
// reals); some cells are left undefined. kind 0 takes the kind from the
// name. alloc_rows 0 keeps the default allocation.
void make_table(const std::string& path, int kind, int alloc_rows)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    if (kind != 0)
        c_tbpset(tp, TPAR_TABLE_TYPE, kind);
    if (alloc_rows != 0)
        c_tbpset(tp, TPAR_ALLOC_ROWS, alloc_rows);
    IRAFPointer ci, cd, cr, cs, cb, ct, cw, ca = 0;
    c_tbcdef1(tp, &ci, "num", "", "", DTYPE_INT, 1);
    c_tbcdef1(tp, &cd, "flux", "jy", "", DTYPE_DOUBLE, 1);
    c_tbcdef1(tp, &cr, "wave", "", "", DTYPE_REAL, 1);
    c_tbcdef1(tp, &cs, "mask", "", "", DTYPE_SHORT, 1);
    c_tbcdef1(tp, &cb, "good", "", "", DTYPE_BOOL, 1);
    c_tbcdef1(tp, &ct, "name", "", "", -8, 1);
    c_tbcdef1(tp, &cw, "note", "", "", -1000, 1);
    if (kind == TKIND_ROW_ORDERED)
        c_tbcdef1(tp, &ca, "sky", "", "", DTYPE_REAL, 3);
    c_tbtcre(tp);
    for (int r = 1; r <= base_rows; ++r) {
        c_tbepti(tp, ci, r, r);
        // Row 2's double and real stay undefined; row 3's are set so.
        if (r != 2) {
            c_tbeptd(tp, cd, r, r * 0.5 + 1e-9);
            c_tbeptr(tp, cr, r, static_cast<float>(r) / 3.0f);
        }
        c_tbepts(tp, cs, r, static_cast<short>(-r));
        c_tbeptb(tp, cb, r, r % 2);
        c_tbeptt(tp, ct, r, r == 2 ? "two" : "row");
        c_tbeptt(tp, cw, r, (std::to_string(r) + std::string(900, 'w')).c_str());
        if (ca != 0) {
            const float sky[3] = {0.25f * static_cast<float>(r), -1.5f, 1e30f};
            c_tbaptr(tp, ca, r, sky, 1, 3);
        }
    }
    if (base_rows >= 3) {
        const IRAFPointer both[2] = {cd, cr};
        c_tbrudf(tp, both, 2, 3);
    }
    c_tbhadt(tp, "OBJECT", "before");
    c_tbhadd(tp, "EXPTIME", 1.0 / 3.0);
    c_tbhadb(tp, "FLAT", 1);
    c_tbtclo(tp);
    if (c_iraferr() != 0) {
        std::fprintf(stderr, "fault tests: cannot make %s: %s\n", path.c_str(), c_iraferrmsg());
        std::abort();
    }
}

// Appends rows one cell at a time: step s writes one cell, three per row,
// so that a break after any call is a state some step leaves.
bool append_rows(const std::string& path, int steps)
{
    Errors err;
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (err())
        return false;
    IRAFPointer cp[3];
    c_tbcfnd1(tp, "num", &cp[0]);
    c_tbcfnd1(tp, "flux", &cp[1]);
    c_tbcfnd1(tp, "name", &cp[2]);
    for (int s = 0; s < steps && !err(); ++s) {
        const int r = base_rows + 1 + s / 3;
        switch (s % 3) {
        case 0: c_tbepti(tp, cp[0], r, 100 + r); break;
        case 1: c_tbeptd(tp, cp[1], r, r * 1.25); break;
        default: c_tbeptt(tp, cp[2], r, "new"); break;
        }
        err();
    }
    c_tbtclo(tp);
    err();
    return !err.seen;
}

// Adds steps columns; wide ones go past any spare room in the row or the
// column slots, so that later ones make the table be rewritten.
bool add_columns(const std::string& path, int steps)
{
    Errors err;
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (err())
        return false;
    for (int s = 1; s <= steps && !err(); ++s) {
        IRAFPointer cp = 0;
        const std::string name = "extra" + std::to_string(s);
        c_tbcdef1(tp, &cp, name.c_str(), "", "", s % 2 == 1 ? DTYPE_DOUBLE : -200, 1);
        err();
    }
    c_tbtclo(tp);
    err();
    return !err.seen;
}

// Adds steps header parameters, more than the spare parameter records.
bool add_params(const std::string& path, int steps)
{
    Errors err;
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (err())
        return false;
    for (int s = 1; s <= steps && !err(); ++s) {
        const std::string key = "KEY" + std::to_string(s);
        c_tbhadt(tp, key.c_str(), "a header parameter added after the table was made");
        err();
    }
    c_tbtclo(tp);
    err();
    return !err.seen;
}

void setup_row(const std::string& dir)
{
    base_rows = kBaseRows;
    make_table(at(dir, "t.tab"), TKIND_ROW_ORDERED, 0);
}

void setup_row_exact(const std::string& dir)
{
    base_rows = kBaseRows;
    make_table(at(dir, "t.tab"), TKIND_ROW_ORDERED, base_rows);
}

void setup_col(const std::string& dir)
{
    base_rows = kBaseRows;
    make_table(at(dir, "t.tab"), TKIND_COLUMN_ORDERED, base_rows);
}

void setup_text(const std::string& dir)
{
    base_rows = kBaseRows;
    make_table(at(dir, "t.txt"), TKIND_TEXT, 0);
}

void setup_row_small(const std::string& dir)
{
    base_rows = kSmallRows;
    make_table(at(dir, "t.tab"), TKIND_ROW_ORDERED, 0);
}

void setup_row_exact_small(const std::string& dir)
{
    base_rows = kSmallRows;
    make_table(at(dir, "t.tab"), TKIND_ROW_ORDERED, base_rows);
}

void setup_col_small(const std::string& dir)
{
    base_rows = kSmallRows;
    make_table(at(dir, "t.tab"), TKIND_COLUMN_ORDERED, base_rows);
}

bool run_append(const std::string& dir, int steps)
{
    return append_rows(at(dir, "t.tab"), steps);
}

bool run_columns(const std::string& dir, int steps)
{
    return add_columns(at(dir, "t.tab"), steps);
}

bool run_params(const std::string& dir, int steps)
{
    return add_params(at(dir, "t.tab"), steps);
}

// Text table: cells changed and a row added, written anew at close.
bool run_text(const std::string& dir, int steps)
{
    Errors err;
    const IRAFPointer tp = c_tbtopn(at(dir, "t.txt").c_str(), TMODE_UPDATE, 0);
    if (err())
        return false;
    IRAFPointer ci, ct;
    c_tbcfnd1(tp, "num", &ci);
    c_tbcfnd1(tp, "name", &ct);
    if (steps >= 1 && !err())
        c_tbepti(tp, ci, 1, 77);
    if (steps >= 2 && !err())
        c_tbeptt(tp, ct, base_rows + 1, "added");
    c_tbtclo(tp);
    // A text table whose close failed stays open, its rows kept for the
    // caller; the call that failed is past, so a second close writes it
    // (a state after the last step) and lets it go.
    if (c_iraferr() != 0) {
        err.seen = true;
        c_tbtclo(tp);
    }
    err();
    return !err.seen;
}

bool run_copy(const std::string& dir, int steps, const char* out)
{
    Errors err;
    if (steps >= 1) {
        c_tbtcpy(at(dir, "t.tab").c_str(), at(dir, out).c_str());
        err();
    }
    return !err.seen;
}

bool run_copy_row(const std::string& dir, int steps)
{
    return run_copy(dir, steps, "copy.tab");
}

bool run_copy_text(const std::string& dir, int steps)
{
    return run_copy(dir, steps, "copy.txt");
}

bool run_rename(const std::string& dir, int steps)
{
    Errors err;
    if (steps >= 1) {
        c_tbtren(at(dir, "t.tab").c_str(), at(dir, "moved.tab").c_str());
        err();
    }
    return !err.seen;
}

template <typename T>
void put_bytes(std::string& out, const T* v, int n)
{
    static const char kHex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(v);
    for (size_t k = 0; k < sizeof(T) * static_cast<size_t>(n); ++k) {
        out += kHex[p[k] >> 4];
        out += kHex[p[k] & 15];
    }
}

// A cell as the bytes its column's own getters return: the stored value,
// not a printed form of it (two doubles that print alike differ here).
void dump_cell(IRAFPointer tp, IRAFPointer cp, int type, int nelem, int row, std::string& out)
{
    const int n = std::max(1, std::min(nelem, 16));
    switch (type) {
    case DTYPE_DOUBLE: { std::vector<double> v(static_cast<size_t>(n)); c_tbagtd(tp, cp, row, v.data(), 1, n); put_bytes(out, v.data(), n); return; }
    case DTYPE_REAL: { std::vector<float> v(static_cast<size_t>(n)); c_tbagtr(tp, cp, row, v.data(), 1, n); put_bytes(out, v.data(), n); return; }
    case DTYPE_INT: { std::vector<int> v(static_cast<size_t>(n)); c_tbagti(tp, cp, row, v.data(), 1, n); put_bytes(out, v.data(), n); return; }
    case DTYPE_SHORT: { std::vector<short> v(static_cast<size_t>(n)); c_tbagts(tp, cp, row, v.data(), 1, n); put_bytes(out, v.data(), n); return; }
    case DTYPE_BOOL: { std::vector<Bool> v(static_cast<size_t>(n)); c_tbagtb(tp, cp, row, v.data(), 1, n); put_bytes(out, v.data(), n); return; }
    default: break;
    }
    std::vector<std::vector<char>> store(static_cast<size_t>(n), std::vector<char>(1100, 0));
    std::vector<char*> ptrs;
    for (auto& x : store)
        ptrs.push_back(x.data());
    c_tbagtt(tp, cp, row, ptrs.data(), 1099, 1, n);
    for (auto& x : store)
        out += std::string(x.data()) + "|";
}

void dump_table(const std::string& path, std::string& out)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    if (c_iraferr() != 0) {
        out += "  cannot open: " + std::string(c_iraferrmsg()) + "\n";
        return;
    }
    const int nrows = c_tbpsta(tp, TPAR_NROWS);
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    const int npar = c_tbpsta(tp, TPAR_NPARAMS);
    out += "  rows " + std::to_string(nrows) + " cols " + std::to_string(ncols) + " pars " + std::to_string(npar) + "\n";
    for (int c = 1; c <= ncols; ++c) {
        const IRAFPointer cp = c_tbcnum(tp, c);
        int colnum = 0, type = 0, nelem = 0, lenfmt = 0;
        char name[100] = "", units[100] = "", fmt[100] = "";
        c_tbcinf(cp, &colnum, name, units, fmt, &type, &nelem, &lenfmt);
        out += "  column " + std::string(name) + " " + units + " " + fmt + " type " + std::to_string(type) + "[" +
               std::to_string(nelem) + "]:";
        for (int r = 1; r <= nrows && r <= 50; ++r) {
            out += " [";
            dump_cell(tp, cp, type, nelem, r, out);
            if (nelem == 1 && type >= DTYPE_SHORT && type <= DTYPE_DOUBLE) {
                double d = 0;
                Bool null = 0;
                c_tbrgtd(tp, &cp, &d, &null, 1, r);
                out += null ? " null" : "";
            }
            out += "]";
        }
        out += "\n";
    }
    for (int n = 1; n <= npar; ++n) {
        char key[100] = "", value[300] = "";
        int dtype = 0;
        c_tbhgnp(tp, n, key, &dtype, value);
        out += "  par " + std::string(key) + " type " + std::to_string(dtype) + " = " + value + "\n";
    }
    if (c_iraferr() != 0)
        out += "  error: " + std::string(c_iraferrmsg()) + "\n";
    c_tbtclo(tp);
}

}  // namespace

const std::vector<FaultOp>& fault_ops()
{
    static const std::vector<FaultOp> ops = {
        {"row_append", 12, setup_row, run_append},
        {"row_append_past_alloc", 12, setup_row_exact, run_append},
        {"row_add_columns", 3, setup_row, run_columns},
        {"row_add_params", 6, setup_row, run_params},
        {"col_append_past_alloc", 12, setup_col, run_append},
        {"col_add_columns", 3, setup_col, run_columns},
        {"col_add_params", 6, setup_col, run_params},
        {"text_close", 2, setup_text, run_text},
        {"copy_row", 1, setup_row, run_copy_row},
        {"copy_to_text", 1, setup_row, run_copy_text},
        {"rename", 1, setup_row, run_rename},
        {"row_append_small", 12, setup_row_small, run_append},
        {"row_append_past_alloc_small", 12, setup_row_exact_small, run_append},
        {"row_add_columns_small", 3, setup_row_small, run_columns},
        {"row_add_params_small", 6, setup_row_small, run_params},
        {"col_append_past_alloc_small", 12, setup_col_small, run_append},
        {"col_add_columns_small", 3, setup_col_small, run_columns},
        {"col_add_params_small", 6, setup_col_small, run_params},
    };
    return ops;
}

std::string fault_state(const std::string& dir, bool (*skip)(const std::string& name))
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) {
        if (skip != nullptr && skip(n))
            continue;
        out += n + "\n";
        dump_table(at(dir, n.c_str()), out);
    }
    return out;
}

std::string fault_scratch()
{
    char tmpl[] = "/tmp/gantrel-faultsXXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        std::abort();
    return tmpl;
}

void fault_remove(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
}
