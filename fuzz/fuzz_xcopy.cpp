// Copies between the storage formats. The input's bytes draw a table (its
// kind: row-ordered, column-ordered, text or FITS; one to six columns of
// every type, long names and arrays at times; values every format holds)
// and a script of changes; the table is made, changed as the update pass
// does, and then copied into every other format: by name (c_tbtcpy) into a
// row-ordered file, a text table and a FITS extension, and into a new
// column-ordered table column by column (c_tbcdef, c_tbhcal, c_tbrcsc).
// Each copy must read as the model: the same rows and cells, the column
// names as the target format keeps them, the header parameters added.
// A copy the library refuses as documented (arrays into a format without
// them, names that collide once cut) is not a finding.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr int kMaxCols = 6;

bool failed()
{
    return c_iraferr() != 0;
}

const int kTypes[] = {DTYPE_DOUBLE, DTYPE_REAL, DTYPE_INT, DTYPE_SHORT, DTYPE_BOOL, -1};

// The source table: made under name in the kind drawn, columns defined
// with c_tbcdef (all at once) or c_tbcdef1, then changed by the script.
bool make_source(const std::string& name, int kind, FzTable& t, FzScript& s)
{
    const IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    if (failed() || tp == 0)
        return false;
    if (kind == TKIND_COLUMN_ORDERED)
        c_tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    const bool arrays = kind == TKIND_ROW_ORDERED || kind == TKIND_FITS;
    const int ncols = 1 + s.pick(kMaxCols);
    std::vector<std::string> names, units, fmts;
    std::vector<int> types, lens;
    for (int c = 1; c <= ncols; ++c) {
        int type = kTypes[s.pick(static_cast<int>(std::size(kTypes)))];
        if (type == -1)
            type = -(1 + s.pick(40));
        // A name past 20 characters at times: the binary formats keep 20.
        std::string cname = "xc" + std::to_string(c);
        if (s.pick(4) == 0)
            cname += "_a_rather_long_name_" + std::to_string(c);
        names.push_back(cname);
        units.push_back(s.pick(2) ? "" : "m/s");
        fmts.push_back("");
        types.push_back(type);
        lens.push_back(arrays && s.pick(6) == 0 ? 3 : 1);
    }
    std::vector<char*> pn, pu, pf;
    for (int c = 0; c < ncols; ++c) {
        pn.push_back(names[static_cast<size_t>(c)].data());
        pu.push_back(units[static_cast<size_t>(c)].data());
        pf.push_back(fmts[static_cast<size_t>(c)].data());
    }
    std::vector<IRAFPointer> cps(static_cast<size_t>(ncols), 0);
    if (s.pick(2) == 0) {
        c_tbcdef(tp, cps.data(), pn.data(), pu.data(), pf.data(), types.data(), lens.data(), ncols);
    } else {
        for (int c = 0; c < ncols; ++c)
            c_tbcdef1(tp, &cps[static_cast<size_t>(c)], pn[static_cast<size_t>(c)], pu[static_cast<size_t>(c)],
                      "", types[static_cast<size_t>(c)], lens[static_cast<size_t>(c)]);
    }
    bool closed = false;
    if (!fz_create_changed(tp, name, t, s, 10, closed) || !closed)
        return false;
    // What the close wrote is what is copied: the model is checked first.
    fz_check(name, t, "xcopy source");
    return true;
}

// The model of a copy into another kind: what the copy's own kind makes of
// the descriptions (print formats are converted; header keywords of the
// target's own are added) is not compared; names are cut by fz_check.
FzTable as_copy(const FzTable& t)
{
    FzTable out = t;
    for (auto& col : out.cols)
        col.fmt_known = false;
    out.pars.clear();
    out.loose = true;
    return out;
}

// A new column-ordered table with the source's columns, filled row by row
// with c_tbrcsc and given its header parameters with c_tbhcal.
bool copy_by_columns(const std::string& from, const std::string& to)
{
    const IRAFPointer in = c_tbtopn(from.c_str(), TMODE_READ, 0);
    if (failed() || in == 0)
        fz_finding("xcopy: %s does not open: %s", from.c_str(), c_iraferrmsg());
    const IRAFPointer out = c_tbtopn(to.c_str(), TMODE_NEW, 0);
    c_tbpset(out, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    const int ncols = c_tbpsta(in, TPAR_NCOLS);
    const int nrows = c_tbpsta(in, TPAR_NROWS);
    std::vector<IRAFPointer> icp, ocp;
    bool ok = !failed();
    for (int c = 1; ok && c <= ncols; ++c) {
        const IRAFPointer cp = c_tbcnum(in, c);
        int colnum = 0, type = 0, nelem = 0, lenfmt = 0;
        char name[80] = "", units[80] = "", fmt[80] = "";
        c_tbcinf(cp, &colnum, name, units, fmt, &type, &nelem, &lenfmt);
        IRAFPointer ocol = 0;
        c_tbcdef1(out, &ocol, name, units, fmt, type, nelem);
        icp.push_back(cp);
        ocp.push_back(ocol);
        ok = !failed();
    }
    if (ok)
        c_tbtcre(out);
    ok = ok && !failed();
    if (ok)
        c_tbhcal(in, out);
    ok = ok && !failed();
    for (int r = 1; ok && r <= nrows; ++r) {
        c_tbrcsc(in, out, icp.data(), ocp.data(), r, r, ncols);
        ok = !failed();
    }
    c_tbtclo(out);
    ok = ok && !failed();
    c_tbtclo(in);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    // A new text table is made over an empty file (a file that does not
    // exist is taken for a binary one): clobber lets it replace that file.
    setenv("clobber", "yes", 1);
    FzScript s{data, size, 0};
    fz_portable_values(true);
    static const int kKinds[] = {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED, TKIND_TEXT, TKIND_FITS};
    const int kind = kKinds[s.pick(4)];
    std::string source;
    switch (kind) {
    case TKIND_TEXT: {
        // A new table is text when its file exists and is empty.
        source = fz_path("src.txt");
        fz_write(source, data, 0);
        break;
    }
    case TKIND_FITS: source = fz_path("src.fits[SRC]"); break;
    default: source = fz_path("src.tab");
    }
    FzTable t;
    const bool made = make_source(source, kind, t, s);
    fz_portable_values(false);
    if (!made)
        return 0;
    const FzTable model = as_copy(t);
    struct Target {
        int kind;
        const char* file;
        const char* read_as;  // the copy's name for reading
    };
    static const Target kTargets[] = {
        {TKIND_ROW_ORDERED, "out.tab", "out.tab"},
        {TKIND_TEXT, "out.txt", "out.txt"},
        {TKIND_FITS, "out.fits", "out.fits[1]"},
    };
    for (const auto& target : kTargets) {
        if (target.kind == kind)
            continue;
        const std::string out = fz_path(target.file);
        if (target.kind == TKIND_TEXT)
            fz_write(out, data, 0);
        c_tbtcpy(source.c_str(), out.c_str());
        if (failed())
            continue;
        const std::string what = std::string("copy into ") + target.file;
        fz_check(fz_path(target.read_as), model, what.c_str());
    }
    if (kind != TKIND_COLUMN_ORDERED && copy_by_columns(source, fz_path("cols.tab")))
        fz_check(fz_path("cols.tab"), model, "copy into a column-ordered table");
    return 0;
}
