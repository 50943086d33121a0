// The load-file reader: a table read from the bytes is written back as a
// load file and read again.
#include <string>

#include "fuzz/fuzz_util.h"
#include "src/loadfile/loadfile.h"
#include "src/loadfile/table.h"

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
    for (int r = 0; r < tab->nrow; ++r)
        for (int c = 0; c < tab->ncol; ++c)
            get_tab_cell_bynum(tab, c, r);
    for (int i = 0; i < 1000 && get_tab_keyname_bynum(tab, i) != nullptr; ++i)
        get_tab_keyval_bynum(tab, i);
    table* again = nullptr;
    try {
        if (write_loadfile(out.c_str(), tab) == 0)
            again = read_loadfile(out.c_str());
    } catch (const fz_tool_error&) {
    }
    if (again != nullptr)
        free_table(again);
    free_table(tab);
    return 0;
}
