// The load-file reader: a table read from the bytes is written back as a
// load file and read again, and the second reading must hold what the
// first did: the same header keywords and values in order, the same
// columns, rows and cells. A written file that does not read again is a
// finding; the writer may refuse a table it could not write back the same.
// The table read is also written by the tool's table writer as a row
// file, which must open with the table's rows and columns, each cell read
// back as the load file held it (cut to its column's width).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "src/loadfile/loadfile.h"
#include "src/loadfile/table.h"
#include "src/velmlib/writetab.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

// Bounds on what is compared; a file may claim far more.
constexpr int kMaxKeys = 1000;

std::string str(const char* s)
{
    return s != nullptr ? s : "(none)";
}

void compare(table* a, table* b)
{
    if (a->nrow != b->nrow || a->ncol != b->ncol)
        fz_finding("loadfile: read back with %d rows and %d columns, written with %d and %d", b->nrow, b->ncol,
                   a->nrow, a->ncol);
    for (int i = 0; i < kMaxKeys; ++i) {
        const char* ka = get_tab_keyname_bynum(a, i);
        const char* kb = get_tab_keyname_bynum(b, i);
        if (ka == nullptr && kb == nullptr)
            break;
        const std::string va = ka != nullptr ? str(get_tab_keyval_bynum(a, i)) : "";
        const std::string vb = kb != nullptr ? str(get_tab_keyval_bynum(b, i)) : "";
        if (str(ka) != str(kb) || va != vb)
            fz_finding("loadfile: header keyword %d reads back %s = [%s], written %s = [%s]", i, str(kb).c_str(),
                       vb.c_str(), str(ka).c_str(), va.c_str());
    }
    for (int c = 0; c < a->ncol; ++c)
        if (str(get_tab_colname(a, c)) != str(get_tab_colname(b, c)))
            fz_finding("loadfile: column %d reads back as %s, written as %s", c, str(get_tab_colname(b, c)).c_str(),
                       str(get_tab_colname(a, c)).c_str());
    for (int r = 0; r < a->nrow; ++r)
        for (int c = 0; c < a->ncol; ++c) {
            const std::string va = str(get_tab_cell_bynum(a, c, r));
            const std::string vb = str(get_tab_cell_bynum(b, c, r));
            if (va != vb)
                fz_finding("loadfile: row %d column %s reads back [%s], written [%s]", r,
                           str(get_tab_colname(a, c)).c_str(), vb.c_str(), va.c_str());
        }
}

// The tool's table writer: one string column per column, as wide as its
// longest cell (at most 1022 characters). A table it refuses (a fatal tool
// error) is no finding; one it wrote must read as the table.
void write_as_table(table* tab)
{
    if (tab->ncol < 1 || tab->ncol > 200 || tab->nrow > 200)
        return;
    std::vector<int> width(static_cast<size_t>(tab->ncol), 1);
    for (int c = 0; c < tab->ncol; ++c)
        for (int r = 0; r < tab->nrow; ++r) {
            const char* v = get_tab_cell_bynum(tab, c, r);
            const int n = v != nullptr ? static_cast<int>(std::strlen(v)) : 0;
            width[static_cast<size_t>(c)] = std::min(1022, std::max(width[static_cast<size_t>(c)], n));
        }
    const std::string out = fz_path("out.tab");
    std::remove(out.c_str());
    try {
        write_rulbtab(tab, tab->ncol, width.data(), out.c_str());
    } catch (const fz_tool_error&) {
        return;
    }
    if (std::getenv("FZ_TRACE") != nullptr)
        std::fprintf(stderr, "table writer: %d rows, %d columns written\n", tab->nrow, tab->ncol);
    const IRAFPointer tp = c_tbtopn(out.c_str(), TMODE_READ, 0);
    if (c_iraferr() != 0 || tp == 0)
        fz_finding("loadfile: the table writer's %s does not open: %s", out.c_str(), c_iraferrmsg());
    const int nrows = c_tbpsta(tp, TPAR_NROWS), ncols = c_tbpsta(tp, TPAR_NCOLS);
    if (nrows != tab->nrow || ncols != tab->ncol)
        fz_finding("loadfile: the table writer wrote %d rows and %d columns of %d and %d", nrows, ncols, tab->nrow,
                   tab->ncol);
    for (int c = 0; c < tab->ncol; ++c) {
        const IRAFPointer cp = c_tbcnum(tp, c + 1);
        for (int r = 0; r < tab->nrow; ++r) {
            const char* v = get_tab_cell_bynum(tab, c, r);
            const std::string want = std::string(v != nullptr ? v : "").substr(0, 1022);
            char got[1100] = "";
            c_tbegtt(tp, cp, r + 1, got, 1099);
            if (c_iraferr() != 0 || want != got)
                fz_finding("loadfile: the table writer's row %d column %d reads [%s], the load file held [%s] (%s)",
                           r + 1, c + 1, got, want.c_str(), c_iraferrmsg());
        }
    }
    c_tbtclo(tp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_catch_tool_errors();
    const std::string in = fz_path("in.lod");
    const std::string out = fz_path("out.lod");
    fz_write(in, data, size);
    table* tab = nullptr;
    try {
        tab = read_loadfile(in.c_str());
    } catch (const fz_tool_error&) {
        return 0;
    }
    if (tab == nullptr)
        return 0;
    table* again = nullptr;
    bool wrote = false;
    try {
        wrote = write_loadfile(out.c_str(), tab) == 0;
        if (wrote)
            again = read_loadfile(out.c_str());
    } catch (const fz_tool_error&) {
        fz_finding("loadfile: the table written back to %s does not read again", out.c_str());
    }
    if (!wrote) {
        free_table(tab);
        return 0;
    }
    if (again == nullptr)
        fz_finding("loadfile: the table written back to %s does not read again", out.c_str());
    compare(tab, again);
    write_as_table(tab);
    free_table(again);
    free_table(tab);
    return 0;
}
