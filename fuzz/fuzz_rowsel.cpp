// Row selector expressions on a small table: compiled and run over every
// row directly, and through a table name "[r:...]" opened and read.
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/selector/trs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_init();
    // Opened for each input, so that nothing is left open at exit.
    const IRAFPointer tp = c_tbtopn(fz_small_table().c_str(), TMODE_READ, 0);
    const std::string text = fz_text(data, size, 1024);
    std::vector<XCHAR> expr;
    for (char c : text)
        expr.push_back(static_cast<XCHAR>(static_cast<signed char>(c)));
    expr.push_back(0);
    hrt_iferr([&] {
        RowSet* rows = trsrows(tp, expr.data());
        rstfre(rows);
    });
    int code = 0;
    hrt_iferr([&] {
        code = trsopen(tp, expr.data());
        for (int r = 1; r <= 12; ++r)
            trseval(tp, r, code);
    });
    if (code != 0)
        hrt_iferr([&] { trsclose(code); });
    c_tbtclo(tp);
    fz_read_named(fz_small_table() + "[r:" + text + "]");
    return 0;
}
