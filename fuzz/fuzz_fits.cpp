// FITS files from bytes opened through the table library: the first table
// extension, the primary header, and extensions by number and name.
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    const std::string path = fz_path("in.fits");
    fz_write(path, data, size);
    fz_read_named(path);
    fz_read_named(path + "[0]");
    fz_read_named(path + "[2]");
    fz_read_named(path + "[EVENTS]");
    return 0;
}
