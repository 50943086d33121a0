// Row-ordered table file: whole rows copied raw, and rows shifted down or
// up. A raw copy moves the units of a row as they are; it trusts that both
// tables have the same columns at the same offsets (one table, or a table
// and a copy made from it).
#include <algorithm>
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbselect.h"

void tbx_rowcopy(TbTable* itp, int irow, TbTable* otp, int orow, const char* who) {
    int ilen = itp->rowlen, olen = otp->rowlen;
    if (ilen < 0) return;
    if (olen <= 0) {
        // A row of no units has no bytes to copy, but it is there all the
        // same: a copy past the end extends the table as a put would.
        if (orow > otp->nrows) {
            tb_check_empty_rows(otp, orow, who);
            otp->nrows = orow;
            otp->changed = 1;
        }
        return;
    }
    std::vector<uint8_t> buf(2 * static_cast<size_t>(std::max(ilen, olen)), 0);
    if (ilen < olen) {
        // The units past the input row are the output's null row.
        size_t from = 2 * static_cast<size_t>(ilen), to = std::min(2 * static_cast<size_t>(olen), otp->null_row.size());
        if (from < to) std::memcpy(buf.data() + from, otp->null_row.data() + from, to - from);
    }
    int fd = tbx_fd(itp, who);
    hrt_seek(fd, static_cast<long>(tbxoff(itp, irow)));
    if (ilen > 0 && hrt_read(fd, buf.data(), ilen) != ilen) tb_errorf(TERR_GENERAL, "%s:  could not read row", who);
    if (orow > otp->nrows + 1) {
        tbxwer(otp, orow - 1);
        otp->nrows = orow - 1;
    }
    tbe_write(otp, tbxoff(otp, orow), buf.data(), olen, who);
    if (orow > otp->nrows) otp->nrows = orow;
    otp->changed = 1;
}

// Rows move raw, every column of the file whatever columns a selector
// shows, so that a shift never loses the cells of unselected columns.
void tbxsft(TbTable* tp, int first, int shift) {
    int n = tp->nrows;
    if (shift == 0 || first > n || first < 1) return;
    if (shift > 0) {
        if (first + shift > n + 1) {
            for (int r = first; r <= n; r++) tbx_rowcopy(tp, r, tp, r + shift, "tbrcpy");
            return;
        }
        for (int r = n - shift + 1; r <= n; r++) tbx_rowcopy(tp, r, tp, r + shift, "tbrcpy");
        for (int r = n - shift; r >= first; r--) tbx_rowcopy(tp, r, tp, r + shift, "tbrcpy");
        return;
    }
    // A shift up never reaches above first: at most the rows from first on go.
    int m = std::min(-shift, n - first + 1);
    for (int r = first + m; r <= n; r++) tbx_rowcopy(tp, r, tp, r - m, "tbrcpy");
    tbxnll(tp, std::max(n - m + 1, 1), n);
    tp->nrows = std::max(n - m, 0);
}
