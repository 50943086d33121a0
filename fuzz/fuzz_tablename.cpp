// Table names with selectors: the bytes are parsed as a whole table name,
// and appended to the name of a small table (bracket groups, row and column
// selectors, extension numbers), which is then opened and read.
#include <string>

#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    const std::string text = fz_text(data, size, 1024);
    char fname[1025], extname[1025];
    int hdu = 0;
    c_tbparse(text.c_str(), fname, extname, 1024, &hdu);
    fz_read_named(fz_small_table() + text);
    return 0;
}
