// The load-file reader: a table read from the bytes is written back as a
// load file and read again, and the second reading must hold what the
// first did: the same header keywords and values in order, the same
// columns, rows and cells. A written file that does not read again is a
// finding; the writer may refuse a table it could not write back the same.
#include <string>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"
#include "src/loadfile/loadfile.h"
#include "src/loadfile/table.h"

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
    free_table(again);
    free_table(tab);
    return 0;
}
