// FITS tables: cells and rows set undefined, rows shifted down or up or
// exchanged, and rows removed from the end of the table.
//
// Rows move as raw bytes (NAXIS1 of them per row), every column of the file
// whatever columns a selector shows, so that a shift never separates the
// cells of unselected columns from the rest of their row. A shift up removes
// the vacated rows at the end from the file; a shift down first grows the
// table by null rows.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tbformat.h"

namespace {

// Sets one cell undefined; a nonzero status is raised. CFITSIO undefines
// one string of a string column per call, so each element of a string
// array is undefined on its own.
void undefine(int unit, const TbColumn* c, int row) {
    int status = 0;
    int nelem = std::max(c->nelem, 1);
    if (c->datatype < 0) {
        for (int e = 1; e <= nelem && status == 0; e++) fspclu(unit, c->colnum, row, e, 1, status);
    } else {
        fspclu(unit, c->colnum, row, 1, nelem, status);
    }
    tbferr(status);
}

// Bytes of one row of the current extension (NAXIS1).
long long row_bytes(int unit) {
    int status = 0;
    long long naxis1 = 0;
    fsgkyj(unit, "NAXIS1", naxis1, status);
    tbferr(status);
    if (naxis1 < 0 || naxis1 >= INT32_MAX) tb_error(TERR_GENERAL, "tbfsft:  row width is too large");
    return naxis1;
}

// Copies row `from` onto row `to` byte for byte through buf (one row long).
void copy_row(int unit, long long from, long long to, std::vector<uint8_t>& buf) {
    if (buf.empty()) return;
    int status = 0;
    auto n = static_cast<long long>(buf.size());
    fsgtbb(unit, from, 1, n, buf.data(), status);
    fsptbb(unit, to, 1, n, buf.data(), status);
    tbferr(status);
}

}  // namespace

void tbfudf(TbTable* tp, TbColumn* const cols[], int count, int row) {
    int unit = tbf_unit(tp, "tbfudf");
    for (int k = 0; k < count; k++) undefine(unit, cols[k], row);
}

void tbfnll(TbTable* tp, int first, int last) {
    int unit = tbf_unit(tp, "tbfnll");
    int from = std::max(first, 1), to = std::min(last, tp->nrows);
    for (int row = from; row <= to; row++)
        for (int j = 1; j <= tp->ncols; j++) undefine(unit, tb_column_of(tp, j), row);
}

void tbfsft(TbTable* tp, int first, int shift) {
    int n = tp->nrows;
    if (shift == 0 || first > n || first < 1) return;
    int unit = tbf_unit(tp, "tbfsft");
    std::vector<uint8_t> buf(static_cast<size_t>(row_bytes(unit)));
    if (shift > 0) {
        // The new rows at the end are null rows; the rows from first on then
        // move down, the last one first, so that none is overwritten before
        // it has moved. Rows first .. first + shift - 1 keep what they held.
        tbfwer(tp, n, n + shift);
        tp->nrows = n + shift;
        for (int r = n; r >= first; r--) copy_row(unit, r, r + shift, buf);
        return;
    }
    // A shift up never reaches above first: at most the rows from first on go.
    int m = std::min(-shift, n - first + 1);
    for (int r = first + m; r <= n; r++) copy_row(unit, r, r - m, buf);
    int status = 0;
    fsdrow(unit, n - m + 1, m, status);
    tbferr(status);
    tp->nrows = std::max(n - m, 0);
}

void tbfswp(TbTable* tp, int row1, int row2) {
    if (row1 == row2) return;
    int unit = tbf_unit(tp, "tbfswp");
    auto n = static_cast<size_t>(row_bytes(unit));
    if (n == 0) return;
    std::vector<uint8_t> a(n), b(n);
    int status = 0;
    fsgtbb(unit, row1, 1, static_cast<long long>(n), a.data(), status);
    fsgtbb(unit, row2, 1, static_cast<long long>(n), b.data(), status);
    fsptbb(unit, row1, 1, static_cast<long long>(n), b.data(), status);
    fsptbb(unit, row2, 1, static_cast<long long>(n), a.data(), status);
    tbferr(status);
}

void tbfchp(TbTable* tp, int ndel) {
    if (ndel <= 0 || tp->nrows <= 0) return;
    int unit = tbf_unit(tp, "tbfchp");
    // No more rows than the table has: asking for more removes them all.
    int count = std::min(ndel, tp->nrows);
    int status = 0;
    fsdrow(unit, tp->nrows - count + 1, count, status);
    tbferr(status);
    tp->nrows = std::max(tp->nrows - ndel, 0);
}
