// Row-ordered and column-ordered table files from bytes: open read-only and
// read every parameter, column, cell and header parameter; then, when the
// table is small enough to hold in a model, changed by a script made of the
// input's last bytes (puts of every type, appends past the allocation,
// columns and header parameters added), read back against the model, copied
// and renamed. One source, two targets: the corpora differ (the kind is
// read from the file's header).
#include <algorithm>

#include "fuzz/fuzz_update.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr size_t kScript = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    const std::string path = fz_path("in.tab");
    fz_write(path, data, size);
    fz_read_named(path);
    const size_t n = std::min(size, kScript);
    FzScript s{data + size - n, n, 0};
    fz_update_file(path, fz_path("copy.tab"), fz_path("moved.tab"), s);
    return 0;
}
