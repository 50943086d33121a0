// Text tables from bytes: read everything; then, when the table is small
// enough to hold in a model, changed by a script made of the input's last
// bytes (cells put in every type, rows appended, columns and header
// parameters added), written anew at close and read again against the
// model, copied and renamed.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr size_t kScript = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    const std::string path = fz_path("in.dat");
    fz_write(path, data, size);
    fz_read_named(path);
    const size_t n = std::min(size, kScript);
    FzScript s{data + size - n, n, 0};
    fz_update_file(path, fz_path("copy.dat"), fz_path("moved.dat"), s);
    return 0;
}
