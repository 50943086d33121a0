// Seeded random round trip through every storage format.
//
// Each table of the run is generated from (seed, index): columns of every
// type (arrays in some tables), nulls, extreme and odd values, and header
// parameters of every type. It is written through the binding layer's entry
// points as a row-ordered, a column-ordered, a text and a FITS table, each
// of those is copied by tbtcpy into every other format the copy can make,
// and every table is read back and compared cell by cell and parameter by
// parameter with what its chain of formats is documented to keep. FITS
// files are also read by astropy and checked by fitsverify. Random row and
// column selections must give the same rows and columns in every format.
//
// A difference is either a documented loss that the call reported (the
// write or copy failed with an error) or a failure. Every failure names the
// seed and the table, so one table is rebuilt by
//   ROUNDTRIP_SEED=<seed> ROUNDTRIP_FIRST=<table> ROUNDTRIP_TABLES=1 roundtrip_test
// and a longer run is
//   ROUNDTRIP_TABLES=2000 ROUNDTRIP_SEED=$RANDOM build/tests/roundtrip/roundtrip_test
// (ROUNDTRIP_KEEP=1 keeps the files and prints where they are).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_start.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "tests/roundtrip/rt_compare.h"
#include "tests/roundtrip/rt_io.h"
#include "tests/roundtrip/rt_model.h"

namespace fs = std::filesystem;

namespace {

// Tables of an ordinary run; a sanitizer build runs fewer (each table is a
// few dozen files and a python start-up or two).
#ifdef ROUNDTRIP_SANITIZED
constexpr int kDefaultTables = 12;
#else
constexpr int kDefaultTables = 40;
#endif
constexpr uint64_t kDefaultSeed = 20261217;
constexpr int kSelectionsPerTable = 6;
constexpr int kTablesPerBatch = 50;
constexpr size_t kMaxReported = 40;

long env_number(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::strtol(v, nullptr, 0) : fallback;
}

struct RtRun {
    uint64_t seed = 0;
    std::string dir;
    std::vector<std::string> failures;
    std::set<std::string> skipped;  // checks that could not run, said once
    int tables = 0, outputs = 0, refused = 0, selections = 0;
    // FITS files for astropy, read in one python run at the end: the file,
    // its expectations and the failure line's prefix.
    std::vector<std::string> fits_checks;

    void fail(const RtTable& t, const std::string& where, const std::string& what)
    {
        failures.push_back("seed " + std::to_string(t.seed) + " table " + std::to_string(t.index) + ": " + where +
                           ": " + what);
    }
};

// Output of a command, and its exit status.
int run_command(const std::string& cmd, std::string& out)
{
    out.clear();
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int st = ::pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// fitsverify on one FITS file the chain produced; its astropy check is
// queued.
void check_fits(RtRun& run, const RtTable& t, const RtChain& chain, const std::string& path)
{
    std::string out;
    if (run_command(std::string(FITSVERIFY_EXE) + " -q '" + path + "'", out) != 0) {
        // The quiet run says only that it failed; the full one says why
        // (a warning fails the check too).
        std::string full, errors;
        run_command(std::string(FITSVERIFY_EXE) + " '" + path + "'", full);
        size_t at = 0;
        bool only_null_values = true;
        while ((at = std::min(full.find("*** Error:", at), full.find("*** Warning:", at))) != std::string::npos) {
            const size_t nl = full.find('\n', at);
            const std::string line = full.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            // A null header number is a keyword with an undefined value,
            // which the FITS standard allows and fitsverify only warns of:
            // the documented way a FITS header keeps a null.
            if (line.rfind("*** Warning:", 0) != 0 || line.find("has a null value") == std::string::npos)
                only_null_values = false;
            errors += " | " + line;
            at = nl == std::string::npos ? full.size() : nl;
        }
        if (!only_null_values || errors.empty())
            run.fail(t, path, "fitsverify: " + out.substr(0, out.find('\n')) + errors);
    }
    const std::string expect = path + ".json";
    std::ofstream f(expect);
    f << rt_expect_json(t, chain);
    run.fits_checks.push_back(path + "\t" + expect + "\tseed " + std::to_string(t.seed) + " table " +
                              std::to_string(t.index));
}

// astropy on every queued FITS file: one line per file that differs.
void run_fits_checks(RtRun& run)
{
    if (run.fits_checks.empty())
        return;
    const std::string list = run.dir + "/fits_checks.txt";
    {
        std::ofstream f(list);
        for (const std::string& line : run.fits_checks)
            f << line << "\n";
    }
    std::string out;
    const int st = run_command(std::string(PYTHON3_EXE) + " '" FITS_CHECK_PY "' '" + list + "'", out);
    if (st == 77) {
        run.skipped.insert("astropy check skipped: " + out);
        return;
    }
    size_t at = 0;
    while (at < out.size()) {
        const size_t nl = out.find('\n', at);
        const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty())
            run.failures.push_back("astropy: " + line);
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    if (st != 0 && out.empty())
        run.failures.push_back("astropy check ended with status " + std::to_string(st));
    run.fits_checks.clear();
}

// The format of a table as opened: a copy into an existing text file makes
// a binary table when the input is binary (the template gives the kind).
RtFmt kind_fmt(int kind, RtFmt fallback)
{
    switch (kind) {
    case TKIND_ROW_ORDERED: return RT_ROW;
    case TKIND_COLUMN_ORDERED: return RT_COL;
    case TKIND_TEXT: return RT_TEXT;
    case TKIND_FITS: return RT_FITS;
    default: return fallback;
    }
}

// A random row selector of the table: row ranges, fractional row numbers,
// values of scalar int, short and Boolean columns, with conjunction and
// negation. total is set when every atom is true or false on every row (no
// null cell is involved), so that the selector and its negation split the
// rows between them.
std::string random_selector(std::mt19937_64& g, const RtTable& t, bool& total)
{
    auto pick = [&](int n) { return static_cast<int>(g() % static_cast<uint64_t>(n)); };
    total = true;
    std::vector<const RtCol*> cols;
    for (const RtCol& c : t.cols)
        if (c.nelem == 1 && (c.dtype == DTYPE_INT || c.dtype == DTYPE_SHORT || c.dtype == DTYPE_BOOL))
            cols.push_back(&c);
    auto value_of = [&](const RtCol& c, double& v) {
        std::vector<double> vals;
        for (const auto& cell : c.cells)
            if (!cell[0].null && std::abs(cell[0].d) < 32767)
                vals.push_back(cell[0].d);
        if (vals.empty())
            return false;
        v = vals[static_cast<size_t>(pick(static_cast<int>(vals.size())))];
        return true;
    };
    auto has_null = [&](const RtCol& c) {
        for (size_t r = 0; r < c.cells.size(); ++r)
            if (c.cells[r][0].null || c.undef[r])
                return true;
        return false;
    };
    auto atom = [&]() -> std::string {
        const int n = std::max(t.nrows, 1);
        if (cols.empty() || pick(3) == 0) {
            if (pick(3) == 0)
                return "row = " + std::to_string(1 + pick(n)) + ".7";
            const int a = 1 + pick(n), b = a + pick(n);
            return "row = " + std::to_string(a) + ":" + std::to_string(b);
        }
        const RtCol& c = *cols[static_cast<size_t>(pick(static_cast<int>(cols.size())))];
        if (has_null(c))
            total = false;
        if (c.dtype == DTYPE_BOOL)
            return c.name + (pick(3) == 0 ? " = 0:1" : pick(2) ? " = 1" : " = 0");
        double a = 0, b = 0;
        if (!value_of(c, a) || !value_of(c, b))
            return "row = 1:" + std::to_string(n);
        if (pick(2) == 0)
            return c.name + " = " + std::to_string(static_cast<long>(a));
        return c.name + " = " + std::to_string(static_cast<long>(std::min(a, b))) + ":" +
               std::to_string(static_cast<long>(std::max(a, b)));
    };
    switch (pick(5)) {
    case 0: return atom();
    case 1: return atom() + ", " + atom();
    case 2: return "!" + atom();
    case 3: return "!(" + atom() + ", " + atom() + ")";
    default: return "!(!(" + atom() + "), " + atom() + ")";
    }
}

std::string rows_text(const std::vector<int>& rows)
{
    std::string s = "{";
    for (size_t i = 0; i < rows.size(); ++i)
        s += (i ? "," : "") + std::to_string(rows[i]);
    return s + "}";
}

std::string names_text(const std::vector<std::string>& names)
{
    std::string s;
    for (size_t i = 0; i < names.size(); ++i)
        s += (i ? "," : "") + names[i];
    return s;
}

// The same selections of every source that holds the table give the same
// rows, and column selections the chosen columns in the chosen order.
void check_selections(RtRun& run, const RtTable& t, const std::map<RtFmt, std::string>& sources)
{
    if (sources.size() < 2 || t.nrows == 0)
        return;
    std::mt19937_64 g(t.seed * 31 + static_cast<uint64_t>(t.index));
    for (int k = 0; k < kSelectionsPerTable; ++k) {
        bool total = false;
        const std::string expr = random_selector(g, t, total);
        const std::string sel = "[r:" + expr + "]";
        const RtSel* first = nullptr;
        RtFmt first_fmt = RT_ROW;
        std::vector<RtSel> got;
        got.reserve(sources.size());
        for (const auto& [f, path] : sources) {
            got.push_back(rt_select(path + sel));
            ++run.selections;
            const RtSel& s = got.back();
            if (!s.err.empty()) {
                run.fail(t, path + sel, s.err);
                continue;
            }
            if (first == nullptr) {
                first = &s;
                first_fmt = f;
            } else if (s.rows != first->rows) {
                run.fail(t, "selection " + sel,
                         std::string(rt_fmt_name(first_fmt)) + " gives rows " + rows_text(first->rows) + ", " +
                             rt_fmt_name(f) + " gives " + rows_text(s.rows));
            }
            if (!total)
                continue;
            // Without nulls, a selector and its negation split the rows.
            const std::string neg = "[r:!(" + expr + ")]";
            const RtSel n = rt_select(path + neg);
            ++run.selections;
            std::vector<int> all(s.rows);
            all.insert(all.end(), n.rows.begin(), n.rows.end());
            std::sort(all.begin(), all.end());
            bool split = n.err.empty() && static_cast<int>(all.size()) == t.nrows;
            for (size_t i = 0; split && i < all.size(); ++i)
                split = all[i] == static_cast<int>(i) + 1;
            if (!split)
                run.fail(t, std::string(rt_fmt_name(f)) + " selection " + sel,
                         "gives rows " + rows_text(s.rows) + " and its negation " + neg + " gives " +
                             (n.err.empty() ? rows_text(n.rows) : n.err) + "; together they are not the " +
                             std::to_string(t.nrows) + " rows once each");
        }
    }
    // Column selections: a random subset of the columns in a random order.
    std::vector<std::string> names;
    for (const RtCol& c : t.cols)
        names.push_back(c.name);
    std::shuffle(names.begin(), names.end(), g);
    names.resize(1 + g() % names.size());
    const std::string sel = "[c:" + names_text(names) + "]";
    for (const auto& [f, path] : sources) {
        const RtSel s = rt_select(path + sel);
        ++run.selections;
        if (!s.err.empty())
            run.fail(t, path + sel, s.err);
        else if (s.cols != names)
            run.fail(t, path + sel, std::string(rt_fmt_name(f)) + " gives columns " + names_text(s.cols));
    }
}

void one_table(RtRun& run, int index)
{
    const RtTable t = rt_generate(run.seed, index);
    const std::string dir = run.dir + "/t" + std::to_string(index);
    fs::create_directories(dir);
    ++run.tables;
    std::map<RtFmt, std::string> sources;
    std::map<RtFmt, RtChain> source_chain;
    for (RtFmt f : {RT_ROW, RT_COL, RT_TEXT, RT_FITS}) {
        const std::string path = dir + "/src_" + std::string(f == RT_COL ? "col" : f == RT_ROW ? "row" : "x") +
                                 rt_ext(f);
        ++run.outputs;
        const std::string err = rt_write(t, f, path);
        if (!err.empty()) {
            if (rt_refuses(f, t))
                ++run.refused;
            else
                run.fail(t, std::string("write ") + rt_fmt_name(f), err);
            continue;
        }
        RtChain chain{{f}};
        const RtTable kept = rt_kept_names(t, chain);
        const RtRead r = rt_read(kept, path);
        if (r.err.empty() && kind_fmt(r.kind, f) != f)
            run.fail(t, std::string("write ") + rt_fmt_name(f), std::string("made a ") +
                                                                    rt_fmt_name(kind_fmt(r.kind, f)) + " table");
        const std::string diff = rt_compare(kept, chain, r);
        if (!diff.empty())
            run.fail(t, std::string("write ") + rt_fmt_name(f) + " " + path, diff);
        if (f == RT_FITS)
            check_fits(run, kept, chain, path);
        sources[f] = path;
        source_chain[f] = chain;
    }
    // Copies into every other format. A copy into an existing text file
    // makes a text table from a text or FITS input; from a binary input the
    // template's kind wins and the copy is binary. A text table copied with
    // a bracket text is written row by row, which a plain copy never is.
    std::string all_cols;
    for (const RtCol& c : t.cols)
        all_cols += (all_cols.empty() ? "" : ",") + c.name;
    for (const auto& [s, src] : sources) {
        for (RtFmt to : {RT_ROW, RT_TEXT, RT_FITS}) {
            if (s == to && s != RT_TEXT)
                continue;
            const bool bracket = s == RT_TEXT && to == RT_TEXT;
            const std::string in = bracket ? src + "[c:" + all_cols + "]" : src;
            const std::string out = dir + "/" + rt_fmt_name(s) + "_to_" + rt_fmt_name(to) + rt_ext(to);
            const std::string what = std::string("tbtcpy ") + (bracket ? "text[c:...]" : rt_fmt_name(s)) + " to " +
                                     rt_fmt_name(to);
            ++run.outputs;
            // A copy makes a text table only over an existing text table,
            // and an empty file is one; clobber lets the copy replace it.
            if (to == RT_TEXT)
                std::ofstream{out};
            c_tbtcpy(in.c_str(), out.c_str());
            const RtFmt made = to == RT_TEXT && s != RT_TEXT && s != RT_FITS ? s : to;
            if (c_iraferr() != 0) {
                const std::string err = std::to_string(c_iraferr()) + " \"" + c_iraferrmsg() + "\"";
                if (rt_refuses(made, t))
                    ++run.refused;
                else
                    run.fail(t, what, "error " + err);
                continue;
            }
            // A binary output keeps 20 characters of a longer name (no two
            // alike after the cut, or the copy is refused); the columns are
            // looked up by the names kept.
            RtChain chain = source_chain[s];
            chain.fmts.push_back(made);
            const RtTable kept = rt_kept_names(t, chain);
            const RtRead r = rt_read(kept, out);
            chain.fmts.back() = kind_fmt(r.kind, made);
            if (r.err.empty() && kind_fmt(r.kind, made) != made)
                run.fail(t, what, std::string("made a ") + rt_fmt_name(kind_fmt(r.kind, made)) + " table");
            const std::string diff = rt_compare(kept, chain, r);
            if (!diff.empty())
                run.fail(t, what + " " + out, diff);
            if (made == RT_FITS)
                check_fits(run, kept, chain, out);
        }
    }
    // Nothing is left behind beside the outputs (a failed or finished
    // rewrite keeps no temporary of its own).
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("src_", 0) != 0 && name.find("_to_") == std::string::npos)
            run.fail(t, dir, "left behind: " + name);
    }
    check_selections(run, t, sources);
}

TEST(RoundTrip, EveryFormatKeepsWhatItIsGivenOrSaysWhy)
{
    hrt_startup();
    hrt_envset("clobber", "yes");
    RtRun run;
    run.seed = static_cast<uint64_t>(env_number("ROUNDTRIP_SEED", static_cast<long>(kDefaultSeed)));
    const int first = static_cast<int>(env_number("ROUNDTRIP_FIRST", 0));
    const int tables = static_cast<int>(env_number("ROUNDTRIP_TABLES", kDefaultTables));
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/roundtripXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    run.dir = tmpl;
    const bool keep = env_number("ROUNDTRIP_KEEP", 0) != 0;
    for (int i = first; i < first + tables; ++i) {
        one_table(run, i);
        // astropy starts once per batch of tables; a long run keeps only
        // the batch's files on disk.
        if ((i - first + 1) % kTablesPerBatch == 0 || i + 1 == first + tables) {
            run_fits_checks(run);
            for (int j = i; !keep && j >= 0 && j > i - kTablesPerBatch; --j) {
                std::error_code ec;
                fs::remove_all(run.dir + "/t" + std::to_string(j), ec);
            }
        }
    }
    for (const std::string& s : run.skipped)
        std::printf("%s\n", s.c_str());
    std::printf("seed %llu: %d tables, %d outputs (%d refused with an error as documented), %d selections, %zu "
                "differences\n",
                static_cast<unsigned long long>(run.seed), run.tables, run.outputs, run.refused, run.selections,
                run.failures.size());
    const size_t shown = static_cast<size_t>(env_number("ROUNDTRIP_SHOW", kMaxReported));
    for (size_t i = 0; i < run.failures.size() && i < shown; ++i)
        ADD_FAILURE() << run.failures[i];
    if (!run.failures.empty())
        std::printf("rerun one table: ROUNDTRIP_SEED=%llu ROUNDTRIP_FIRST=<table> ROUNDTRIP_TABLES=1 %s\n",
                    static_cast<unsigned long long>(run.seed), "roundtrip_test");
    if (keep) {
        std::printf("files kept in %s\n", run.dir.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(run.dir, ec);
    }
}

}  // namespace
