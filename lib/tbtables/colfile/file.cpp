// Column-ordered table file: creating it with every allocated cell null,
// cell positions, null fills, growth of the row allocation, new columns,
// the rewrite through a temporary copy when the allocated sizes change, and
// the row shift. The header part is the binary layout of binary/layout.cpp.
//
// Data area: every column owns one block of alloc_rows cells, the blocks in
// column order from data_start. With L the column's cell_length:
//
//   block of the column     from data_start + row_offset x alloc_rows, L x alloc_rows units
//   cell of row r (1-based)  data_start + row_offset x alloc_rows + (r - 1) x L
//   end of the file          data_start + used_rowlen x alloc_rows - 1
//
// Every allocated cell exists from the moment its block is made, and the
// cells of rows nrows + 1..alloc_rows hold their column's null, so raising
// nrows within the allocation writes nothing. alloc_rows is stored in the
// size-information record as it is; changing it moves every block but the
// first, so the whole file is rewritten. Null cells on disk: Boolean
// 00 00 00 00, short 80 01, int 80 00 00 01, real 7E F0 BD C2, double
// 47 DE 17 B8 43 57 69 1B (FILE_NULL_DOUBLE, never INDEF_DOUBLE), strings
// zero bytes over the whole cell. A cell of more than one element (only an
// old file or a template of another kind brings one) gets the null in each.
// The format keeps no null row in memory.
#include "lib/tbtables/colfile/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int DEFAULT_ALLOC_ROWS = 100;
// Units moved per transfer in a rewrite or a null fill: a transfer this
// large goes past the file cache, straight to the file.
constexpr long COPY_UNITS = 524288;
constexpr int64_t MAX_FILE_UNITS = int64_t{1} << 31;  // the file layer's 4 GiB

void seek(int fd, int64_t unit) { hrt_seek(fd, static_cast<long>(unit)); }

// The null value of a whole cell, in file byte order; false for a column of
// no known type.
bool null_cell(const TbColumn* c, std::vector<uint8_t>& cell) {
    int units = c->cell_length > 0 ? c->cell_length : 0;
    cell.assign(2 * static_cast<size_t>(units), 0);
    return tbl_null_cell(c->datatype, cell.data(), units);
}

// The data area of the descriptor's sizes must lie within the largest file.
void check_size(const TbTable* tp, const char* who) {
    int64_t end = tp->data_start - 1 + int64_t{tp->used_rowlen} * std::max(tp->alloc_rows, 0);
    if (end > MAX_FILE_UNITS) tb_errorf(TERR_GENERAL, "%s:  table is too large for its file", who);
}

// Reads exactly n units at pos: a damaged or cut file is an error.
void read_exact(int fd, int64_t pos, void* buf, long n, const char* who) {
    if (n <= 0) return;
    seek(fd, pos);
    if (hrt_read(fd, buf, n) != n) tb_errorf(TERR_GENERAL, "%s:  unexpected end of file", who);
}

std::vector<TbColumn*> all_columns(TbTable* tp) {
    std::vector<TbColumn*> cols(tp->ncols > 0 ? tp->ncols : 0);
    for (int j = 1; j <= tp->ncols; j++) cols[j - 1] = tb_column_of(tp, j);
    return cols;
}

// The file reaches the end of the data area its size record gives, also
// where no column's block lies (a used row longer than its columns, or no
// column at all): open refuses a file shorter than that. Those units mean
// nothing, so a zero unit at the end is all they need.
void reach_data_end(const TbTable* tp, int fd) {
    int64_t end = tbtbod(tp->maxpar, tp->alloc_cols) - 1 + int64_t{tp->used_rowlen} * std::max(tp->alloc_rows, 0);
    if (end <= 0 || hrt_fsize(fd) >= end) return;
    const uint8_t zero[2] = {};
    seek(fd, end);
    hrt_write(fd, zero, 1);
}

bool known_type(const TbColumn* c) {
    switch (c->datatype) {
    case DTYPE_BOOL:
    case DTYPE_SHORT:
    case DTYPE_INT:
    case DTYPE_REAL:
    case DTYPE_DOUBLE:
    case DTYPE_CHAR:
        return true;
    default:
        return c->datatype < 0;
    }
}

}  // namespace

int64_t tbyoff(const TbTable* tp, const TbColumn* cp, int row) {
    return tp->data_start + int64_t{cp->row_offset} * tp->alloc_rows + int64_t{row - 1} * cp->cell_length;
}

int tbyalloc(int row) {
    float grown = static_cast<float>(row) * 1.2f + 100.0f;
    if (!(grown < 2147483648.0f)) tb_error(TERR_GENERAL, "tbywer:  too many rows for a column-ordered table");
    return static_cast<int>(grown);
}

void tbyscn(TbTable* tp, int fd, TbColumn* const cols[], int count, int first, int last) {
    std::vector<uint8_t> cell;
    for (int i = 0; i < count; i++) {
        const TbColumn* c = cols[i];
        if (c->cell_length <= 0 || !null_cell(c, cell) || first > last) continue;
        // The cells of a block are contiguous: nulls go out in runs of
        // whole cells, one write per run, not one per cell.
        int len = c->cell_length;
        int64_t per_run = std::max<int64_t>(COPY_UNITS / len, 1);
        int64_t cells = std::min<int64_t>(per_run, int64_t{last} - first + 1);
        // Every byte is set from the null cell, the filled part doubling at
        // each step: no zero fill first, and no copy per cell.
        const size_t bytes = 2 * static_cast<size_t>(cells * len);
        auto run = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        std::memcpy(run.get(), cell.data(), 2 * static_cast<size_t>(len));
        for (size_t filled = 2 * static_cast<size_t>(len); filled < bytes; filled *= 2)
            std::memcpy(run.get() + filled, run.get(), std::min(filled, bytes - filled));
        int64_t pos = tbyoff(tp, c, first);
        for (int64_t left = int64_t{last} - first + 1; left > 0;) {
            int64_t n = std::min(left, cells);
            seek(fd, pos);
            hrt_write(fd, run.get(), static_cast<long>(n * len));
            pos += n * len;
            left -= n;
        }
    }
}

void tbyncn(TbTable* tp, TbColumn* const cols[], int count) {
    tbyscn(tp, tbx_fd(tp, "tbyncn"), cols, count, 1, tp->alloc_rows);
}

void tbynll(TbTable* tp, int first, int last) {
    first = std::max(first, 1);
    last = std::min(last, tp->alloc_rows);
    if (first > last) return;
    std::vector<TbColumn*> cols = all_columns(tp);
    tbyscn(tp, tbx_fd(tp, "tbynll"), cols.data(), tp->ncols, first, last);
}

void tbyudf(TbTable* tp, TbColumn* const cols[], int count, int row) {
    int fd = tbx_fd(tp, "tbyudf");
    std::vector<uint8_t> cell;
    for (int i = 0; i < count; i++) {
        if (!null_cell(cols[i], cell)) tb_error(TERR_BAD_COLUMN_TYPE, "tbyudf:  invalid datatype; table corrupted?");
        if (cols[i]->cell_length <= 0) continue;
        seek(fd, tbyoff(tp, cols[i], row));
        hrt_write(fd, cell.data(), cols[i]->cell_length);
    }
}

void tbynew(TbTable* tp) {
    if (tp->alloc_rows <= 0) tp->alloc_rows = DEFAULT_ALLOC_ROWS;
    check_size(tp, "tbynew");
    if (tp->rowlen > TB_MAX_ROW_UNITS) tb_error(TERR_GENERAL, "tbynew:  row length is too large");
    tp->fd = hrt_open(tp->table_name, tp->iomode, HRT_BINARY_FILE);
    tbtwsi(tp);
    XCHAR blanks[TB_PARAM_RECORD_CHARS + 1];
    for (int i = 0; i < TB_PARAM_RECORD_CHARS; i++) blanks[i] = ' ';
    blanks[TB_PARAM_RECORD_CHARS] = 0;
    for (int i = 1; i <= tp->maxpar; i++) tbl_write_param(tp, i, blanks);
    tp->null_row.clear();
    for (int j = 1; j <= tp->ncols; j++) tbcwcd(tp, tb_column_of(tp, j));
    uint8_t empty[2 * TB_COLUMN_RECORD_UNITS] = {};
    for (int j = tp->ncols + 1; j <= tp->alloc_cols; j++) {
        hrt_put_be32(empty, j);
        seek(tp->fd, tbl_column_unit(tp->maxpar, j));
        hrt_write(tp->fd, empty, TB_COLUMN_RECORD_UNITS);
    }
    std::vector<TbColumn*> cols = all_columns(tp);
    tbyncn(tp, cols.data(), tp->ncols);
    reach_data_end(tp, tp->fd);
}

void tbywer(TbTable* tp, int row) {
    if (row <= tp->alloc_rows) return;
    int alloc = tbyalloc(row);
    // Rows of a table without columns take no byte of file: the open
    // bounds how many such a table may claim, and the allocation stays
    // within what it would read again.
    if (tp->used_rowlen == 0) {
        if (row > TB_MAX_EMPTY_ROWS)
            tb_errorf(TERR_GENERAL, "tbswer:  a table without columns holds at most %d rows", TB_MAX_EMPTY_ROWS);
        alloc = std::min(alloc, TB_MAX_EMPTY_ROWS);
    }
    tbtchs(tp->handle, -1, -1, -1, alloc);
}

void tbywnc(TbTable* tp, TbColumn* const cols[], int count) {
    check_size(tp, "tbywnc");
    for (int i = 0; i < count; i++) tbcwcd(tp, cols[i]);
    tbyncn(tp, cols, count);
    reach_data_end(tp, tbx_fd(tp, "tbywnc"));
}

void tbyscp(TbTable* tp, int oldfd, int newfd, int old_maxpar, int old_alloc_cols, int ncols, int old_alloc_rows) {
    uint8_t zeros[2 * TB_SIZE_RECORD_UNITS] = {};
    seek(newfd, 1);
    hrt_write(newfd, zeros, TB_SIZE_RECORD_UNITS);
    tbtscu(tp, oldfd, newfd, old_maxpar);
    tbtscd(tp, oldfd, newfd, old_maxpar, ncols);
    int64_t old_start = tbtbod(old_maxpar, old_alloc_cols);
    int64_t new_start = tbtbod(tp->maxpar, tp->alloc_cols);
    int64_t kept = std::min(old_alloc_rows, tp->alloc_rows);
    // One transfer buffer, read into before it is written from.
    auto buf = std::make_unique_for_overwrite<uint8_t[]>(2 * static_cast<size_t>(COPY_UNITS));
    for (int j = 1; j <= ncols; j++) {
        const TbColumn* c = tb_column_of(tp, j);
        // The first min(old, new) cells of a block are contiguous, so they
        // move as one run whatever the cell structure.
        int64_t left = kept * c->cell_length;
        int64_t from = old_start + int64_t{c->row_offset} * old_alloc_rows;
        int64_t to = new_start + int64_t{c->row_offset} * tp->alloc_rows;
        while (left > 0) {
            long n = static_cast<long>(std::min<int64_t>(left, COPY_UNITS));
            read_exact(oldfd, from, buf.get(), n, "tbyscp");
            seek(newfd, to);
            hrt_write(newfd, buf.get(), n);
            from += n;
            to += n;
            left -= n;
        }
    }
}

// The new layout is written to a temporary copy that replaces the table
// only once it is complete (tbx_rewrite, shared with row-ordered tables).
void tbysiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int ncols, int old_alloc_rows) {
    bool moves = tp->maxpar != old_maxpar || tp->alloc_cols != old_alloc_cols ||
                 (tp->alloc_rows != old_alloc_rows && ncols > 0);
    if (tp->fd == 0) return;
    check_size(tp, "tbysiz");
    if (!moves) {
        // No block moves, but a longer allocation still needs its units.
        reach_data_end(tp, tp->fd);
        return;
    }

    tbx_rewrite(tp, "tbysiz", [&](int oldfd, int newfd) {
        tbyscp(tp, oldfd, newfd, old_maxpar, old_alloc_cols, ncols, old_alloc_rows);
        if (tp->alloc_rows > old_alloc_rows) {
            std::vector<TbColumn*> cols = all_columns(tp);
            tbyscn(tp, newfd, cols.data(), ncols, old_alloc_rows + 1, tp->alloc_rows);
        }
        reach_data_end(tp, newfd);
    });
}

void tbysft(TbTable* tp, int first, int shift) {
    if (first < 1) tb_error(TERR_GENERAL, "tbysft:  row number less than one is invalid");
    if (shift == 0) return;
    int n = tp->nrows;
    int64_t reach = shift > 0 ? std::max<int64_t>(first, int64_t{n} + 1) + int64_t{shift} - 1 : n;
    if (reach > INT32_MAX) tb_error(TERR_GENERAL, "tbysft:  too many rows for a column-ordered table");
    if (first > n) {
        if (shift > 0) tbywer(tp, static_cast<int>(reach));
        return;
    }
    if (shift > 0) tbywer(tp, n + shift);
    if (int64_t{n} + shift < first) {
        tbynll(tp, first, n);
        tp->nrows = std::max(first - 1, 0);
        return;
    }
    int src, dst, count;
    if (shift > 0) {
        tp->nrows = n + shift;
        src = first;
        dst = first + shift;
        count = n - first + 1;
    } else {
        src = first - shift;
        dst = first;
        count = n - src + 1;
    }
    int fd = tbx_fd(tp, "tbysft");
    std::vector<uint8_t> buf;
    for (int j = 1; j <= tp->ncols; j++) {
        const TbColumn* c = tb_column_of(tp, j);
        if (!known_type(c)) tb_error(TERR_BAD_COLUMN_TYPE, "tbysft:  table or memory corrupted?");
        // The whole moved range is read before any of it is written, so the
        // source and target may overlap in either direction.
        long units = static_cast<long>(int64_t{count} * c->cell_length);
        if (count <= 0 || units <= 0) continue;
        buf.resize(2 * static_cast<size_t>(units));
        read_exact(fd, tbyoff(tp, c, src), buf.data(), units, "tbysft");
        seek(fd, tbyoff(tp, c, dst));
        hrt_write(fd, buf.data(), units);
    }
    if (shift < 0) {
        tbynll(tp, n + shift + 1, n);
        tp->nrows = std::max(n + shift, 0);
    }
}
