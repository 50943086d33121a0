// Text tables from bytes: read everything, then open for update, put the
// first cell of each column back and close (the table is written anew),
// and read the result again.
#include <string>

#include "fuzz/fuzz_util.h"
#include "lib/plix/plix_error.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr int kMaxCols = 64;

void write_back(const std::string& path)
{
    const IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (c_iraferr() != 0 || tp == 0)
        return;
    const int ncols = c_tbpsta(tp, TPAR_NCOLS);
    const int nrows = c_tbpsta(tp, TPAR_NROWS);
    for (int c = 1; c <= ncols && c <= kMaxCols; ++c) {
        const IRAFPointer cp = c_tbcnum(tp, c);
        if (cp == 0 || c_tbcigi(cp, CPAR_NELEM) > 1)
            continue;
        char text[1100];
        if (nrows > 0) {
            c_tbegtt(tp, cp, 1, text, 1099);
            if (c_iraferr() == 0)
                c_tbeptt(tp, cp, 1, text);
        }
    }
    c_tbhadt(tp, "FUZZED", "yes");
    c_tbtclo(tp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    fz_clean();
    const std::string path = fz_path("in.dat");
    fz_write(path, data, size);
    fz_read_named(path);
    write_back(path);
    fz_read_named(path);
    return 0;
}
