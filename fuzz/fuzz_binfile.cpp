// Row-ordered and column-ordered table files from bytes: open read-only and
// read every parameter, column, cell and header parameter. One source, two
// targets: the corpora differ (the kind is read from the file's header).
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    const std::string path = fz_path("in.tab");
    fz_write(path, data, size);
    fz_read_named(path);
    return 0;
}
