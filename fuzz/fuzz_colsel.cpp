// Column selectors on a small table: descriptors made directly, and
// through a table name "[c:...]" opened and read.
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    // Opened for each input, so that nothing is left open at exit.
    const IRAFPointer tp = c_tbtopn(fz_small_table().c_str(), TMODE_READ, 0);
    const std::string text = fz_text(data, size, 1024);
    std::vector<XCHAR> sel;
    for (char c : text)
        sel.push_back(static_cast<XCHAR>(static_cast<signed char>(c)));
    sel.push_back(0);
    int descrip[64];
    int ncols = 0;
    if (!hrt_iferr([&] { tcsopen(tp, sel.data(), descrip, ncols, 64); })) {
        for (int i = 0; i < ncols; ++i) {
            int first, last, inc;
            tcscolumn(descrip[i]);
            for (int a = 1; a <= tcsndim(descrip[i]); ++a)
                tcsaxis(descrip[i], a, first, last, inc);
        }
        tcsclose(descrip, ncols);
    }
    c_tbtclo(tp);
    fz_read_named(fz_small_table() + "[c:" + text + "]");
    return 0;
}
