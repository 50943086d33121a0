/*
 * Keeps one scratch directory per process and runs the table library's C entry points on files
 * placed in it. fz_init fills the string behind scratch(), so it has to run before fz_path or
 * fz_clean; fz_small_table calls it itself. A read goes from fz_read_named, which owns the open
 * and the close, through fz_read_table, which walks columns and header parameters, to read_cells,
 * which pulls one column through getters of several types. The values read are dropped.
 */
#include "fuzz/fuzz_util.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lib/hostrt/hrt_start.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"
#include "src/velmlib/messages.h"

namespace {

// Bounds of the reader; a hostile header may claim far more.
constexpr int kMaxRows = 24;
constexpr int kMaxCols = 32;
constexpr int kMaxElems = 16;
constexpr int kMaxPars = 64;
constexpr int kText = 1100;  // wider than the widest string column

std::string& scratch()
{
    // Built no later than the assignment in fz_init, which precedes the std::atexit call there.
    // Exit work runs in reverse order, so remove_scratch still finds the string alive.
    static std::string dir;
    return dir;
}

void remove_scratch()
{
    std::error_code ec;
    if (!scratch().empty())
        std::filesystem::remove_all(scratch(), ec);
}

void tool_error_hook(int flag, const char* text)
{
    (void)text;
    // Messages with another flag return normally and the library goes on; this one unwinds through
    // its frames to the nearest handler.
    if (flag == VELM_ERROR)
        throw fz_tool_error{};
}

const int kTableParams[] = {TPAR_ROWLEN_WORDS, TPAR_ROWLEN_GROW, TPAR_ALLOC_ROWS, TPAR_ALLOC_ROWS_GROW,
                            TPAR_TABLE_TYPE, TPAR_MAXPAR, TPAR_ALLOC_COLS, TPAR_ROWLEN_CHARS,
                            TPAR_SUBTYPE, TPAR_NROWS, TPAR_NCOLS, TPAR_USED_ROWLEN_WORDS,
                            TPAR_NPARAMS, TPAR_USED_ROWLEN_CHARS, TPAR_VERSION, TPAR_DATA_SIZE};

void read_cells(IRAFPointer tp, IRAFPointer cp, int nrows)
{
    int colnum = 0, datatype = 0, nelem = 0, lenfmt = 0;
    char name[kText], units[kText], fmt[kText];
    c_tbcinf(cp, &colnum, name, units, fmt, &datatype, &nelem, &lenfmt);
    if (c_iraferr() != 0)
        return;
    char text[kText];
    c_tbcigt(cp, CPAR_FORMAT, text, kText - 1);
    c_tbcigi(cp, CPAR_FORMAT_WIDTH);
    const int rows = std::min(nrows, kMaxRows);
    // A count of zero or less is raised to 1 and a large one is cut: nelem 100 gives 16.
    const int elems = std::clamp(nelem, 1, kMaxElems);
    // The buffers hold either the elements of one array cell or the rows of one scalar column, so
    // they take the larger size: 24 rows and 4 elements give 24 slots.
    std::vector<double> d(static_cast<size_t>(std::max(rows, elems)));
    std::vector<int> ib(d.size());
    std::vector<float> fb(d.size());
    std::vector<short> sb(d.size());
    std::vector<Bool> nulls(d.size());
    if (nelem > 1) {
        std::vector<std::vector<char>> store(static_cast<size_t>(elems), std::vector<char>(kText));
        std::vector<char*> ptrs;
        for (auto& s : store)
            ptrs.push_back(s.data());
        for (int r = 1; r <= rows; ++r) {
            c_tbagtd(tp, cp, r, d.data(), 1, elems);
            c_tbagti(tp, cp, r, ib.data(), 1, elems);
            c_tbagtr(tp, cp, r, fb.data(), 1, elems);
            c_tbagtb(tp, cp, r, ib.data(), 1, elems);
            c_tbagtt(tp, cp, r, ptrs.data(), kText - 1, 1, elems);
            // Positions count from 1: with nelem 100 the calls above stop at element 16 and this
            // one reads element 100.
            c_tbagtd(tp, cp, r, d.data(), nelem, 1);  // the last element alone
        }
        return;
    }
    for (int r = 1; r <= rows; ++r) {
        double dv;
        float fv;
        int iv;
        short sv;
        Bool bv;
        c_tbegtt(tp, cp, r, text, kText - 1);
        c_tbegtd(tp, cp, r, &dv);
        c_tbegtr(tp, cp, r, &fv);
        c_tbegti(tp, cp, r, &iv);
        c_tbegts(tp, cp, r, &sv);
        c_tbegtb(tp, cp, r, &bv);
    }
    // Without rows the range 1 to rows would run backwards, so the whole-column reads are skipped.
    if (rows > 0) {
        c_tbcgtd(tp, cp, d.data(), nulls.data(), 1, rows);
        c_tbcgti(tp, cp, ib.data(), nulls.data(), 1, rows);
        c_tbcgtr(tp, cp, fb.data(), nulls.data(), 1, rows);
        c_tbcgts(tp, cp, sb.data(), nulls.data(), 1, rows);
    }
}

}  // namespace

void fz_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    hrt_startup();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the string must
    // be writable and is stored in scratch() afterwards.
    std::string tmpl = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/gantrel-fuzzXXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch() = tmpl;
    std::atexit(remove_scratch);
}

std::string fz_path(const std::string& name)
{
    return scratch() + "/" + name;
}

void fz_write(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    // With size 0 nothing is written, so data may be null and the file is left empty.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(f);
}

void fz_clean(const std::string& keep_prefix)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec)) {
        const std::string name = e.path().filename().string();
        // rfind at position 0 tests for a prefix. An empty prefix matches any name, so without the
        // first test the default argument would keep everything.
        if (keep_prefix.empty() || name.rfind(keep_prefix, 0) != 0)
            std::filesystem::remove_all(e.path(), ec);
    }
}

void fz_read_table(IRAFPointer tp)
{
    if (tp == 0)
        return;
    for (int p : kTableParams)
        c_tbpsta(tp, p);
    const int nrows = c_tbpsta(tp, TPAR_NROWS);
    const int ncols = std::min(c_tbpsta(tp, TPAR_NCOLS), kMaxCols);
    for (int c = 1; c <= ncols; ++c) {
        const IRAFPointer cp = c_tbcnum(tp, c);
        if (cp != 0)
            read_cells(tp, cp, nrows);
    }
    const int npar = std::min(c_tbpsta(tp, TPAR_NPARAMS), kMaxPars);
    for (int n = 1; n <= npar; ++n) {
        char keyword[kText] = "";
        char value[kText] = "";
        int dtype = 0;
        c_tbhgnp(tp, n, keyword, &dtype, value);
        // The lookups below go by keyword, so a parameter that failed to read or has an empty name
        // is passed over.
        if (c_iraferr() != 0 || keyword[0] == 0)
            continue;
        char text[kText];
        c_tbhgtt(tp, keyword, text, kText - 1);
        c_tbhgcm(tp, keyword, text, kText - 1);
        c_tbhgtd(tp, keyword);
        c_tbhgti(tp, keyword);
        c_tbhgtb(tp, keyword);
    }
    int rownum = 0;
    if (nrows > 0)
        c_tbsirow(tp, 1, &rownum);
}

void fz_read_named(const std::string& name)
{
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    if (c_iraferr() != 0 || tp == 0)
        return;
    fz_read_table(tp);
    c_tbtclo(tp);
}

const std::string& fz_small_table()
{
    static std::string path;
    // A set path means the table was made, and it is not made again: a caller that also uses
    // fz_clean has to pass a prefix that keeps small.tab.
    if (!path.empty())
        return path;
    fz_init();
    path = fz_path("small.tab");
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    IRAFPointer ci, cd, cr, cs, cb, ct, ca;
    c_tbcdef1(tp, &ci, "num", "", "%5d", DTYPE_INT, 1);
    c_tbcdef1(tp, &cd, "flux", "jy", "%12.5g", DTYPE_DOUBLE, 1);
    c_tbcdef1(tp, &cr, "wave", "angstrom", "", DTYPE_REAL, 1);
    c_tbcdef1(tp, &cs, "mask", "", "", DTYPE_SHORT, 1);
    c_tbcdef1(tp, &cb, "good", "", "", DTYPE_BOOL, 1);
    c_tbcdef1(tp, &ct, "name", "", "", -12, 1);
    c_tbcdef1(tp, &ca, "sky", "", "", DTYPE_DOUBLE, 4);
    c_tbtcre(tp);
    // One name per row, indexed by r - 1, so the row count and this list must change together.
    static const char* const kNames[] = {"alpha", "beta", "gamma", "x y", "", "ALPHA", "a*b", "'q'", "d", "e", "f", "g"};
    for (int r = 1; r <= 12; ++r) {
        c_tbepti(tp, ci, r, r);
        // Rows 5 and 10 get a value near the largest double and far beyond a float; the others get
        // 1.5 times the row, so row 4 holds 6.0.
        c_tbeptd(tp, cd, r, r % 5 == 0 ? 1.6e308 : r * 1.5);
        c_tbeptr(tp, cr, r, static_cast<float>(1000 * r));
        c_tbepts(tp, cs, r, static_cast<short>(r * 3));
        c_tbeptb(tp, cb, r, r % 2);
        c_tbeptt(tp, ct, r, kNames[r - 1]);
        const double sky[4] = {r * 1.0, r * 2.0, r * 3.0, r * 4.0};
        c_tbaptd(tp, ca, r, sky, 1, 4);
    }
    c_tbhadt(tp, "OBJECT", "fuzz table");
    c_tbhadi(tp, "NCOMBINE", 3);
    c_tbhadd(tp, "EXPTIME", 12.5);
    c_tbtclo(tp);
    if (c_iraferr() != 0) {
        std::fprintf(stderr, "cannot make the small table: %s\n", c_iraferrmsg());
        std::abort();
    }
    return path;
}

std::string fz_text(const uint8_t* data, size_t size, size_t max_len)
{
    std::string s(reinterpret_cast<const char*>(data), std::min(size, max_len));
    // NULs become blanks instead of being dropped, so the length is kept and c_str() shows the
    // whole text.
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

void fz_catch_tool_errors()
{
    // The handler is process-wide and nothing here puts the previous one back.
    velm_errhandler = tool_error_hook;
}
