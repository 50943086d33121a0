// Row-ordered table file: creating it, the null row, appending and nulling
// rows, new columns in a file that holds rows, and the rewrite through a
// temporary copy when the allocated sizes change. Offsets count 1-based
// 2-byte units (layout in binary/layout.cpp).
//
// The null row is one row of null values in file byte order: every column's
// cell holds its type's null in each element (Boolean 00 00 00 00, short
// 80 01, int 80 00 00 01, real 7E F0 BD C2, double 47 DE 17 B8 43 57 69 1B,
// strings zero bytes). Units that belong to no column are zero.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

void seek(int fd, int64_t unit) { hrt_seek(fd, static_cast<long>(unit)); }

// Prefix of the temporary copies of binary tables (hrt_replace.h names them).
constexpr char TEMP_PREFIX[] = "tbl";

}  // namespace

// Removes the temporary copies that rewrites left in dir when their process
// died (kill -9, a crash) before renaming or removing them.
void tbx_remove_stale_temps(const std::string& dir) { hrt_replace_sweep(dir, TEMP_PREFIX, ""); }

int tbx_fd(const TbTable* tp, const char* who) {
    if (tp->fd < HRT_FIRST_FILE) tb_errorf(TERR_NOT_OPEN, "%s:  table is not open", who);
    return tp->fd;
}

int64_t tbxoff(const TbTable* tp, int row) { return tp->data_start + int64_t{row - 1} * tp->rowlen; }

void tbbnll(TbTable* tp, const TbColumn* cp) {
    if (cp->cell_length <= 0) return;
    tbl_null_cell(cp->datatype, tp->null_row.data() + 2 * static_cast<size_t>(cp->row_offset), cp->cell_length);
}

void tbxnew(TbTable* tp) {
    // A row longer than open accepts (a template's, say) would make a file
    // that cannot be read back.
    if (tp->rowlen > TB_MAX_ROW_UNITS) tb_error(TERR_GENERAL, "tbxnew:  row length is too large");
    tp->fd = hrt_open(tp->table_name, tp->iomode, HRT_BINARY_FILE);
    tbtwsi(tp);
    XCHAR blanks[TB_PARAM_RECORD_CHARS + 1];
    for (int i = 0; i < TB_PARAM_RECORD_CHARS; i++) blanks[i] = ' ';
    blanks[TB_PARAM_RECORD_CHARS] = 0;
    for (int i = 1; i <= tp->maxpar; i++) tbl_write_param(tp, i, blanks);
    tp->null_row.assign(2 * static_cast<size_t>(tp->rowlen), 0);
    for (int j = 1; j <= tp->ncols; j++) {
        TbColumn* cp = tb_column_of(tp, j);
        tbcwcd(tp, cp);
        tbbnll(tp, cp);
    }
    uint8_t empty[2 * TB_COLUMN_RECORD_UNITS] = {};
    for (int j = tp->ncols + 1; j <= tp->alloc_cols; j++) {
        hrt_put_be32(empty, j);
        seek(tp->fd, tbl_column_unit(tp->maxpar, j));
        hrt_write(tp->fd, empty, TB_COLUMN_RECORD_UNITS);
    }
}

void tbxwer(TbTable* tp, int row) {
    if (row <= tp->nrows || tp->rowlen <= 0) return;
    int fd = tbx_fd(tp, "tbxwer");
    for (int r = tp->nrows + 1; r <= row; r++)
        hrt_write_at(fd, static_cast<long>(tbxoff(tp, r)), tp->null_row.data(), tp->rowlen);
}

void tbxnll(TbTable* tp, int first, int last) {
    int from = first > 1 ? first : 1, to = last < tp->nrows ? last : tp->nrows;
    if (from > to || tp->rowlen <= 0) return;
    int fd = tbx_fd(tp, "tbxnll");
    for (int r = from; r <= to; r++) {
        seek(fd, tbxoff(tp, r));
        hrt_write(fd, tp->null_row.data(), tp->rowlen);
    }
}

void tbxudf(TbTable* tp, TbColumn* const cols[], int count, int row) {
    int fd = tbx_fd(tp, "tbxudf");
    for (int i = 0; i < count; i++) {
        if (cols[i]->cell_length <= 0) continue;
        seek(fd, tbxoff(tp, row) + cols[i]->row_offset);
        hrt_write(fd, tp->null_row.data() + 2 * static_cast<size_t>(cols[i]->row_offset), cols[i]->cell_length);
    }
}

void tbxncn(TbTable* tp, int old_used_rowlen) {
    int n = tp->used_rowlen - old_used_rowlen;
    if (n <= 0) return;
    int fd = tbx_fd(tp, "tbxncn");
    const uint8_t* part = tp->null_row.data() + 2 * static_cast<size_t>(old_used_rowlen);
    for (int r = 1; r <= tp->nrows; r++) {
        seek(fd, tbxoff(tp, r) + old_used_rowlen);
        hrt_write(fd, part, n);
    }
}

void tbxwnc(TbTable* tp, TbColumn* const cols[], int count, int old_used_rowlen) {
    for (int i = 0; i < count; i++) tbbnll(tp, cols[i]);
    for (int i = 0; i < count; i++) tbcwcd(tp, cols[i]);
    if (tp->nrows > 0) tbxncn(tp, old_used_rowlen);
}

// Copies the old file into the new one under the sizes now in the
// descriptor: header records moved, every row re-laid at the new stride with
// the null row's units after its old used part.
static void tbxscp(TbTable* tp, int oldfd, int newfd, int old_maxpar, int old_alloc_cols, int old_ncols,
                   int old_rowlen, int old_used_rowlen) {
    size_t units = static_cast<size_t>(old_rowlen > tp->rowlen ? old_rowlen : tp->rowlen);
    std::vector<uint8_t> row(2 * units, 0);
    if (tp->rowlen > 0) std::memcpy(row.data(), tp->null_row.data(), 2 * static_cast<size_t>(tp->rowlen));
    uint8_t zeros[2 * TB_SIZE_RECORD_UNITS] = {};
    seek(newfd, 1);
    hrt_write(newfd, zeros, TB_SIZE_RECORD_UNITS);
    tbtscu(tp, oldfd, newfd, old_maxpar);
    tbtscd(tp, oldfd, newfd, old_maxpar, old_ncols);
    int64_t oldpos = tbtbod(old_maxpar, old_alloc_cols);
    int64_t newpos = tbtbod(tp->maxpar, tp->alloc_cols);
    for (int r = 1; r <= tp->nrows; r++) {
        seek(oldfd, oldpos);
        if (old_used_rowlen > 0 && hrt_read(oldfd, row.data(), old_used_rowlen) != old_used_rowlen)
            tb_error(TERR_GENERAL, "tbxscp:  unexpected end of file");
        seek(newfd, newpos);
        hrt_write(newfd, row.data(), tp->rowlen);
        oldpos += old_rowlen;
        newpos += tp->rowlen;
    }
}

void tbxsiz(TbTable* tp, int old_maxpar, int old_alloc_cols, int old_ncols, int old_rowlen, int old_used_rowlen) {
    if (tp->rowlen > old_rowlen) tp->null_row.resize(2 * static_cast<size_t>(tp->rowlen), 0);
    if (tp->nrows <= 0 && tp->maxpar == old_maxpar && tp->alloc_cols == old_alloc_cols) return;

    tbx_rewrite(tp, "tbxsiz", [&](int oldfd, int newfd) {
        tbxscp(tp, oldfd, newfd, old_maxpar, old_alloc_cols, old_ncols, old_rowlen, old_used_rowlen);
    });
}

namespace {

// The host path of the table's file, its logical directory expanded.
std::string host_name(const TbTable* tp) {
    char table[TB_NAME_CHARS + 1];
    hrt_pack(tp->table_name, table, TB_NAME_CHARS);
    char expanded[4 * TB_NAME_CHARS + 1];
    hrt_expand_name(table, expanded, 4 * TB_NAME_CHARS);
    return expanded;
}

}  // namespace

// The rewrite makes the new file beside the table (beside the file a link
// names, so that the table is what changes) and renames it over the table
// only once it is complete: whatever fails before, the table is as it was
// and the temporary file is removed. A table that grows row by row is
// rewritten many times between its open and its close; a kill leaves the
// old or the new file under its name at each of them, and only the last
// state has to survive a crash of the system, so the file and its
// directory are synced once, when the table is flushed or closed
// (tbx_sync), not at every rewrite.
void tbx_rewrite(TbTable* tp, const char* who, const std::function<void(int oldfd, int newfd)>& copy) {
    int oldfd = tbx_fd(tp, who);
    int bufsize = hrt_fstati(oldfd, HRT_F_BUFSIZE);
    const std::string expanded = host_name(tp);
    hrt_replace rep;
    hrt_replace_begin(rep, expanded, TEMP_PREFIX, "", HRT_REPLACE_FILE, oldfd);

    // The new file is reached only through its descriptor, which then stays
    // the table's: it holds the writer's lock from before the rename on.
    int newfd = 0;
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            newfd = hrt_replace_open(rep, HRT_BINARY_FILE);
            hrt_fseti(newfd, HRT_F_BUFSIZE, bufsize);
            copy(oldfd, newfd);
            // The copy is complete, size record included, before it
            // replaces the table.
            tp->fd = newfd;
            tbtwsi(tp);
            tp->fd = oldfd;
            hrt_flush(newfd);
            hrt_replace_commit_unsynced(rep);
            tp->unsynced = 1;
            tp->changed = 1;
        },
        &err);
    if (failed) {
        tp->fd = oldfd;
        if (newfd != 0) hrt_iferr([&] { hrt_close(newfd); });
        hrt_replace_abort(rep);
        hrt_error(err);
    }
    // The old file is gone from the directory; its handle only reads the
    // old content, which the copy already holds, so its unwritten blocks are
    // dropped rather than written into a file nobody will read.
    tp->fd = 0;
    hrt_iferr([&] {
        hrt_fseti(oldfd, HRT_F_CANCEL, 0);
        hrt_close(oldfd);
    });
    tp->fd = newfd;
    hrt_fseti(tp->fd, HRT_F_BUFSIZE, bufsize);
    tbtwsi(tp);
    hrt_flush(tp->fd);
}

void tbx_sync(TbTable* tp) {
    if (tp->unsynced == 0) return;
    hrt_replace_sync(hrt_replace_resolve(host_name(tp)));
    tp->unsynced = 0;
}
