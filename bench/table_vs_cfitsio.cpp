// The table library against raw CFITSIO on the same work, side by side in
// one process: a table of int, double, real, short, Boolean and a
// 20-character string, written cell by cell, read cell by cell, read as four
// whole numeric columns, selected on D8 >= 1000 and B, and grown by a tenth
// of its rows. The library goes through its entry points (c_tb*), as its
// callers do, into row-ordered, column-ordered and FITS files (and a text
// table for the reads); CFITSIO writes and reads a FITS file of the same
// layout with one call per cell, per whole column or per row filter.
//
// Every phase checks the values it wrote or read against what the generator
// gives, so a fast wrong answer shows up as a mismatch (exit status 1); the
// library's FITS files are also read back through raw CFITSIO. The ratio,
// library / CFITSIO, is taken within each repetition and the median of those
// is shown, so that load that comes and goes between repetitions cancels.
// Result arrays are allocated before the clock starts, on both sides. The
// append is timed twice for the library: cell by cell (c_tbept*) and one
// column per row put (c_tbrpt*).
//
//   table_vs_cfitsio [rows [repeats [kinds]]]
//
// Defaults: 1000000 rows, 3 repeats, every kind; kinds is a subset of
// "rcft" (row-ordered, column-ordered, FITS, text), for profiling one.
#include <fitsio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/plix/plix.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr int kCols = 6;
constexpr int kTextWidth = 20;
const char* const kNames[kCols] = {"I4", "D8", "R4", "S2", "B", "T"};
const char* const kSelector = "[r:D8 = 1000:, B = 1]";
// A text table keeps a Boolean column as the words yes and no.
const char* const kTextSelector = "[r:D8 = 1000:, B = yes]";
const char* const kRowFilter = "D8 >= 1000 && B";

// The values of row r (1-based). Every real and double is exact in the
// text table's default print formats.
int v_int(long r) { return static_cast<int>(r * 7 - 3); }
double v_double(long r) { return static_cast<double>(r) * 0.5; }
float v_real(long r) { return static_cast<float>(r % 65536) * 0.25f; }
short v_short(long r) { return static_cast<short>(r % 30000 - 15000); }
int v_bool(long r) { return r % 3 == 0 ? 1 : 0; }
void v_text(long r, char out[kTextWidth + 1]) {
    // Row numbers are positive; the modulus tells the compiler it fits.
    std::snprintf(out, kTextWidth + 1, "s%019llu", static_cast<unsigned long long>(r) % 10000000000000000000ull);
}

// Order-dependent mix of the values seen.
struct Sum {
    uint64_t h = 1469598103934665603ull;
    void add(uint64_t v) { h = (h ^ v) * 1099511628211ull + 0x9E3779B97F4A7C15ull; }
    void add_double(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        add(b);
    }
    void add_real(float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        add(b);
    }
    void add_text(const char* s) {
        for (; *s != 0; s++) add(static_cast<unsigned char>(*s));
        add(0xFF);
    }
};

// What a cell-by-cell read must see: every cell of every row, row by row.
uint64_t expect_cells(long rows) {
    Sum s;
    char t[kTextWidth + 1];
    for (long r = 1; r <= rows; r++) {
        s.add(static_cast<uint64_t>(v_int(r)));
        s.add_double(v_double(r));
        s.add_real(v_real(r));
        s.add(static_cast<uint64_t>(v_short(r)));
        s.add(static_cast<uint64_t>(v_bool(r)));
        v_text(r, t);
        s.add_text(t);
    }
    return s.h;
}

// What a whole-column read must see: the four numeric columns, one after another.
uint64_t expect_columns(long rows) {
    Sum s;
    for (long r = 1; r <= rows; r++) s.add(static_cast<uint64_t>(v_int(r)));
    for (long r = 1; r <= rows; r++) s.add_double(v_double(r));
    for (long r = 1; r <= rows; r++) s.add_real(v_real(r));
    for (long r = 1; r <= rows; r++) s.add(static_cast<uint64_t>(v_short(r)));
    return s.h;
}

// What a selection must see: the numbers of the selected rows, in order.
uint64_t expect_selection(long rows) {
    Sum s;
    for (long r = 1; r <= rows; r++)
        if (v_double(r) >= 1000 && v_bool(r)) s.add(static_cast<uint64_t>(r));
    return s.h;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- library

enum Kind { ROW, COL, FITS, TEXT, NKIND };
const char* const kKindName[NKIND] = {"row-ordered", "column-ordered", "FITS", "text"};
const char* const kKindFile[NKIND] = {"lib.tab", "lib.cot", "lib.fits", "lib.txt"};

bool lib_failed(const char* what) {
    if (c_iraferr() == 0) return false;
    std::fprintf(stderr, "%s: error %d: %s\n", what, c_iraferr(), c_iraferrmsg());
    return true;
}

void lib_columns(IRAFPointer tp, IRAFPointer cp[kCols]) {
    for (int c = 0; c < kCols; c++) cp[c] = c_tbcnum(tp, c + 1);
}

// The same rows through the row puts, one column a call.
void lib_row_put_rows(IRAFPointer tp, const IRAFPointer cp[kCols], long from, long to) {
    char t[kTextWidth + 1];
    char* tv[1] = {t};
    for (long r = from; r <= to; r++) {
        int row = static_cast<int>(r), i = v_int(r), b = v_bool(r);
        double d = v_double(r);
        float f = v_real(r);
        short sh = v_short(r);
        c_tbrpti(tp, &cp[0], &i, 1, row);
        c_tbrptd(tp, &cp[1], &d, 1, row);
        c_tbrptr(tp, &cp[2], &f, 1, row);
        c_tbrpts(tp, &cp[3], &sh, 1, row);
        c_tbrptb(tp, &cp[4], &b, 1, row);
        v_text(r, t);
        c_tbrptt(tp, &cp[5], tv, kTextWidth, 1, row);
    }
}

void lib_put_rows(IRAFPointer tp, const IRAFPointer cp[kCols], long from, long to) {
    char t[kTextWidth + 1];
    for (long r = from; r <= to; r++) {
        int row = static_cast<int>(r);
        c_tbepti(tp, cp[0], row, v_int(r));
        c_tbeptd(tp, cp[1], row, v_double(r));
        c_tbeptr(tp, cp[2], row, v_real(r));
        c_tbepts(tp, cp[3], row, v_short(r));
        c_tbeptb(tp, cp[4], row, v_bool(r));
        v_text(r, t);
        c_tbeptt(tp, cp[5], row, t);
    }
}

bool lib_write(const std::string& name, Kind kind, long rows) {
    static const int types[kCols] = {DTYPE_INT, DTYPE_DOUBLE, DTYPE_REAL, DTYPE_SHORT, DTYPE_BOOL, -kTextWidth};
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    if (kind == COL) c_tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    if (kind == TEXT) {
        c_tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
        c_tbpset(tp, TPAR_SUBTYPE, TSUB_TEXT_COLDEFS);
    }
    IRAFPointer cp[kCols];
    for (int c = 0; c < kCols; c++) c_tbcdef1(tp, &cp[c], kNames[c], "", "", types[c], 1);
    c_tbtcre(tp);
    lib_put_rows(tp, cp, 1, rows);
    c_tbtclo(tp);
    return !lib_failed("library write");
}

uint64_t lib_read_cells(const std::string& name, long rows) {
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    IRAFPointer cp[kCols];
    lib_columns(tp, cp);
    Sum s;
    char t[kTextWidth + 1];
    for (long r = 1; r <= rows; r++) {
        int row = static_cast<int>(r), i = 0, b = 0;
        double d = 0;
        float f = 0;
        short sh = 0;
        c_tbegti(tp, cp[0], row, &i);
        c_tbegtd(tp, cp[1], row, &d);
        c_tbegtr(tp, cp[2], row, &f);
        c_tbegts(tp, cp[3], row, &sh);
        c_tbegtb(tp, cp[4], row, &b);
        c_tbegtt(tp, cp[5], row, t, kTextWidth);
        s.add(static_cast<uint64_t>(i));
        s.add_double(d);
        s.add_real(f);
        s.add(static_cast<uint64_t>(sh));
        s.add(static_cast<uint64_t>(b != 0 ? 1 : 0));
        s.add_text(t);
    }
    c_tbtclo(tp);
    lib_failed("library cell read");
    return s.h;
}

// Whole-column results, allocated once before any timing.
struct Columns {
    std::vector<int> iv, nul;
    std::vector<double> dv;
    std::vector<float> fv;
    std::vector<short> sv;
    std::vector<char> good;  // the row filter's flags
    explicit Columns(long rows) {
        size_t n = static_cast<size_t>(rows);
        iv.assign(n, 0);
        nul.assign(n, 0);
        dv.assign(n, 0);
        fv.assign(n, 0);
        sv.assign(n, 0);
        good.assign(n, 0);
    }
    uint64_t sum() const {
        Sum s;
        for (int v : iv) s.add(static_cast<uint64_t>(v));
        for (double v : dv) s.add_double(v);
        for (float v : fv) s.add_real(v);
        for (short v : sv) s.add(static_cast<uint64_t>(v));
        return s.h;
    }
};

bool lib_read_columns(const std::string& name, long rows, Columns& out) {
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    IRAFPointer cp[kCols];
    lib_columns(tp, cp);
    int last = static_cast<int>(rows);
    c_tbcgti(tp, cp[0], out.iv.data(), out.nul.data(), 1, last);
    c_tbcgtd(tp, cp[1], out.dv.data(), out.nul.data(), 1, last);
    c_tbcgtr(tp, cp[2], out.fv.data(), out.nul.data(), 1, last);
    c_tbcgts(tp, cp[3], out.sv.data(), out.nul.data(), 1, last);
    c_tbtclo(tp);
    return !lib_failed("library column read");
}

uint64_t lib_select(const std::string& name, Kind kind) {
    IRAFPointer tp = c_tbtopn((name + (kind == TEXT ? kTextSelector : kSelector)).c_str(), TMODE_READ, 0);
    int n = c_tbpsta(tp, TPAR_NROWS);
    Sum s;
    for (int k = 1; k <= n; k++) {
        int row = 0;
        c_tbsirow(tp, k, &row);
        s.add(static_cast<uint64_t>(row));
    }
    c_tbtclo(tp);
    lib_failed("library selection");
    return s.h;
}

bool lib_append(const std::string& name, long rows, long more, bool row_puts) {
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_UPDATE, 0);
    IRAFPointer cp[kCols];
    lib_columns(tp, cp);
    if (row_puts)
        lib_row_put_rows(tp, cp, rows + 1, rows + more);
    else
        lib_put_rows(tp, cp, rows + 1, rows + more);
    c_tbtclo(tp);
    return !lib_failed("library append");
}

// ---------------------------------------------------------------- CFITSIO

bool fits_failed(int status, const char* what) {
    if (status == 0) return false;
    char text[FLEN_STATUS];
    ffgerr(status, text);
    std::fprintf(stderr, "%s: CFITSIO status %d: %s\n", what, status, text);
    return true;
}

void cf_put_rows(fitsfile* f, long from, long to, int& status) {
    char t[kTextWidth + 1];
    char* tp = t;
    for (long r = from; r <= to; r++) {
        int i = v_int(r);
        double d = v_double(r);
        float e = v_real(r);
        short s = v_short(r);
        char b = static_cast<char>(v_bool(r));
        v_text(r, t);
        ffpclk(f, 1, r, 1, 1, &i, &status);
        ffpcld(f, 2, r, 1, 1, &d, &status);
        ffpcle(f, 3, r, 1, 1, &e, &status);
        ffpcli(f, 4, r, 1, 1, &s, &status);
        ffpcll(f, 5, r, 1, 1, &b, &status);
        ffpcls(f, 6, r, 1, 1, &tp, &status);
    }
}

bool cf_write(const std::string& name, long rows) {
    char* names[kCols];
    char forms[kCols][8] = {"1J", "1D", "1E", "1I", "1L", "20A"};
    char* fp[kCols];
    char empty[1] = "";
    char* units[kCols];
    for (int c = 0; c < kCols; c++) {
        names[c] = const_cast<char*>(kNames[c]);
        fp[c] = forms[c];
        units[c] = empty;
    }
    fitsfile* f = nullptr;
    int status = 0;
    ffdkinit(&f, name.c_str(), &status);
    ffcrtb(f, BINARY_TBL, 0, kCols, names, fp, units, "TABLE", &status);
    cf_put_rows(f, 1, rows, status);
    ffclos(f, &status);
    return !fits_failed(status, "CFITSIO write");
}

fitsfile* cf_open(const std::string& name, int mode, int& status) {
    fitsfile* f = nullptr;
    int type = 0;
    ffdkopn(&f, name.c_str(), mode, &status);
    ffmahd(f, 2, &type, &status);
    return f;
}

uint64_t cf_read_cells(const std::string& name, long rows) {
    int status = 0, anynul = 0;
    fitsfile* f = cf_open(name, READONLY, status);
    Sum s;
    char t[kTextWidth + 1];
    char* tp = t;
    char nulstr[1] = "";
    for (long r = 1; r <= rows && status == 0; r++) {
        int i = 0;
        double d = 0;
        float e = 0;
        short sh = 0;
        char b = 0;
        ffgcvk(f, 1, r, 1, 1, 0, &i, &anynul, &status);
        ffgcvd(f, 2, r, 1, 1, 0, &d, &anynul, &status);
        ffgcve(f, 3, r, 1, 1, 0, &e, &anynul, &status);
        ffgcvi(f, 4, r, 1, 1, 0, &sh, &anynul, &status);
        ffgcvl(f, 5, r, 1, 1, 0, &b, &anynul, &status);
        ffgcvs(f, 6, r, 1, 1, nulstr, &tp, &anynul, &status);
        s.add(static_cast<uint64_t>(i));
        s.add_double(d);
        s.add_real(e);
        s.add(static_cast<uint64_t>(sh));
        s.add(static_cast<uint64_t>(b != 0 ? 1 : 0));
        s.add_text(t);
    }
    ffclos(f, &status);
    fits_failed(status, "CFITSIO cell read");
    return s.h;
}

bool cf_read_columns(const std::string& name, long rows, Columns& out) {
    int status = 0, anynul = 0;
    fitsfile* f = cf_open(name, READONLY, status);
    ffgcvk(f, 1, 1, 1, rows, 0, out.iv.data(), &anynul, &status);
    ffgcvd(f, 2, 1, 1, rows, 0, out.dv.data(), &anynul, &status);
    ffgcve(f, 3, 1, 1, rows, 0, out.fv.data(), &anynul, &status);
    ffgcvi(f, 4, 1, 1, rows, 0, out.sv.data(), &anynul, &status);
    ffclos(f, &status);
    return !fits_failed(status, "CFITSIO column read");
}

uint64_t cf_select(const std::string& name, long rows, Columns& out) {
    int status = 0;
    fitsfile* f = cf_open(name, READONLY, status);
    long ngood = 0;
    char expr[64];
    std::snprintf(expr, sizeof expr, "%s", kRowFilter);
    fffrow(f, expr, 1, rows, &ngood, out.good.data(), &status);
    ffclos(f, &status);
    fits_failed(status, "CFITSIO row filter");
    Sum s;
    for (long r = 1; r <= rows; r++)
        if (out.good[static_cast<size_t>(r - 1)]) s.add(static_cast<uint64_t>(r));
    return s.h;
}

bool cf_append(const std::string& name, long rows, long more) {
    int status = 0;
    fitsfile* f = cf_open(name, READWRITE, status);
    cf_put_rows(f, rows + 1, rows + more, status);
    ffclos(f, &status);
    return !fits_failed(status, "CFITSIO append");
}

// ---------------------------------------------------------------- runs

enum Phase { WRITE, READ, COLUMNS, SELECT, APPEND, APPEND_ROWS, NPHASE };
const char* const kPhaseName[NPHASE] = {"write cell by cell",          "read cell by cell",
                                        "read 4 numeric columns whole", "select rows D8 = 1000:, B = 1",
                                        "append a tenth of the rows",   "append, one-column row puts"};
// The CFITSIO timing each phase is compared with.
const int kBasePhase[NPHASE] = {WRITE, READ, COLUMNS, SELECT, APPEND, APPEND};

// Times per phase and per kind (NKIND = CFITSIO).
std::map<std::pair<int, int>, std::vector<double>> times;
bool mismatch = false;

// Times body; check, when given, judges its result after the clock stops.
double timed(int phase, int kind, const std::function<bool()>& body,
             const std::function<bool(bool)>& check = nullptr) {
    double t0 = now();
    bool ok = body();
    double t = now() - t0;
    if (check) ok = check(ok);
    times[{phase, kind}].push_back(t);
    if (!ok) {
        const char* who = kind == NKIND ? "CFITSIO" : kKindName[kind];
        std::fprintf(stderr, "MISMATCH or failure: %s, %s\n", kPhaseName[phase], who);
        mismatch = true;
    }
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median over the repetitions of each repetition's own ratio.
std::string ratio(int phase, int kind) {
    auto it = times.find({phase, kind});
    auto base = times.find({kBasePhase[phase], NKIND});
    if (it == times.end() || base == times.end()) return "-";
    std::vector<double> r;
    for (size_t i = 0; i < it->second.size() && i < base->second.size(); i++)
        if (base->second[i] > 0) r.push_back(it->second[i] / base->second[i]);
    if (r.empty()) return "-";
    std::sort(r.begin(), r.end());
    char b[48];
    std::snprintf(b, sizeof b, "%.2f (%.2f-%.2f)", median(r), r.front(), r.back());
    return b;
}

void copy_file(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (rows < 10 || rows > 100000000 || repeats < 1) {
        std::fprintf(stderr, "usage: table_vs_cfitsio [rows (>= 10) [repeats]]\n");
        return 2;
    }
    const std::string kinds = argc > 3 ? argv[3] : "rcft";
    bool on[NKIND];
    for (int k = 0; k < NKIND; k++) on[k] = kinds.find("rcft"[k]) != std::string::npos;
    long more = rows / 10;
    c_irafinit(argc, argv);

    char tmpl[] = "/tmp/tbvsfitsXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 2;
    const std::string dir = tmpl;
    auto path = [&](const char* f) { return dir + "/" + f; };
    const uint64_t want_cells = expect_cells(rows), want_columns = expect_columns(rows),
                   want_select = expect_selection(rows), want_grown = expect_cells(rows + more);
    Columns cols(rows);

    for (int rep = 0; rep < repeats; rep++) {
        std::filesystem::remove(path("cf.fits"));
        for (int k = 0; k < NKIND; k++) std::filesystem::remove(path(kKindFile[k]));

        timed(WRITE, NKIND, [&] { return cf_write(path("cf.fits"), rows); });
        for (int k = ROW; k <= FITS; k++)
            if (on[k]) timed(WRITE, k, [&] { return lib_write(path(kKindFile[k]), Kind(k), rows); });
        if (on[TEXT] && !lib_write(path(kKindFile[TEXT]), TEXT, rows)) mismatch = true;
        if (on[FITS] && cf_read_cells(path(kKindFile[FITS]), rows) != want_cells) {
            std::fprintf(stderr, "MISMATCH: the library's FITS table read through CFITSIO\n");
            mismatch = true;
        }

        timed(READ, NKIND, [&] { return cf_read_cells(path("cf.fits"), rows) == want_cells; });
        for (int k = ROW; k < NKIND; k++)
            if (on[k]) timed(READ, k, [&] { return lib_read_cells(path(kKindFile[k]), rows) == want_cells; });

        auto columns_right = [&](bool ok) { return ok && cols.sum() == want_columns; };
        timed(COLUMNS, NKIND, [&] { return cf_read_columns(path("cf.fits"), rows, cols); }, columns_right);
        for (int k = ROW; k < NKIND; k++)
            if (on[k])
                timed(COLUMNS, k, [&] { return lib_read_columns(path(kKindFile[k]), rows, cols); }, columns_right);

        timed(SELECT, NKIND, [&] { return cf_select(path("cf.fits"), rows, cols) == want_select; });
        for (int k = ROW; k < NKIND; k++)
            if (on[k]) timed(SELECT, k, [&] { return lib_select(path(kKindFile[k]), Kind(k)) == want_select; });

        // The grown tables are checked by reading them back, untimed.
        copy_file(path("cf.fits"), path("cf-grown.fits"));
        timed(APPEND, NKIND, [&] { return cf_append(path("cf-grown.fits"), rows, more); });
        if (cf_read_cells(path("cf-grown.fits"), rows + more) != want_grown) mismatch = true;
        for (int k = ROW; k <= FITS; k++) {
            if (!on[k]) continue;
            for (int phase : {APPEND, APPEND_ROWS}) {
                std::string grown = path("grown-") + kKindFile[k];
                copy_file(path(kKindFile[k]), grown);
                timed(phase, k, [&] { return lib_append(grown, rows, more, phase == APPEND_ROWS); });
                bool right = lib_read_cells(grown, rows + more) == want_grown;
                if (right && k == FITS) right = cf_read_cells(grown, rows + more) == want_grown;
                if (!right) {
                    std::fprintf(stderr, "MISMATCH: grown %s table (%s)\n", kKindName[k], kPhaseName[phase]);
                    mismatch = true;
                }
                std::filesystem::remove(grown);
            }
        }
        std::filesystem::remove(path("cf-grown.fits"));
        std::fprintf(stderr, "repeat %d of %d done\n", rep + 1, repeats);
    }
    std::filesystem::remove_all(dir);

    std::printf("%ld rows (append: %ld more), %d repetitions; ratio = library time / CFITSIO time in the same\n"
                "repetition, median (lowest-highest); both appends against CFITSIO's append\n\n",
                rows, more, repeats);
    std::printf("| phase | CFITSIO s | row-ordered | column-ordered | FITS | text |\n|---|---|---|---|---|---|\n");
    for (int p = 0; p < NPHASE; p++) {
        std::printf("| %s | %.3f", kPhaseName[p], median(times[{kBasePhase[p], NKIND}]));
        for (int k = ROW; k < NKIND; k++) std::printf(" | %s", ratio(p, k).c_str());
        std::printf(" |\n");
    }
    std::printf("\nlibrary seconds:\n");
    for (int p = 0; p < NPHASE; p++) {
        std::printf("  %-32s", kPhaseName[p]);
        for (int k = ROW; k < NKIND; k++) {
            auto it = times.find({p, k});
            if (it != times.end()) std::printf("  %s %.3f", kKindName[k], median(it->second));
        }
        std::printf("\n");
    }
    std::printf("\nchecksums: %s\n", mismatch ? "MISMATCH" : "all equal");
    return mismatch ? 1 : 0;
}
