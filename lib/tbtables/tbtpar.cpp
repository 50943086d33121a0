// Table parameters (tbpsta, tbpset) and the one routine that changes a
// table's allocated sizes (tbtchs), undoing the change in the descriptor
// when the storage format cannot follow it.
#include <algorithm>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Any negative argument to tbtchs leaves that size as it is, so a caller can change one size and
// pass this for the others.
constexpr int KEEP = -1;

// With a column selector the row is only as wide as the selected cells together, so every code
// gives the same sum and the allocated and used lengths no longer differ.
int rlen(const TbTable* t, int code) {
    if (t->has_col_selector) {
        int sum = 0;
        for (int i = 1; i <= t->selected_ncols; i++) {
            TbColumn* c = tb_column_or_null(tbcnum(t->handle, i));
            if (c != nullptr) sum += c->cell_length;
        }
        return sum;
    }
    // The words codes return the stored length unconverted, as the chars codes do; tbpsta does the
    // halving, while tbrlen hands this value on as it is.
    if (code == TPAR_ROWLEN_WORDS || code == TPAR_ROWLEN_CHARS) return t->rowlen;
    if (code == TPAR_USED_ROWLEN_WORDS || code == TPAR_USED_ROWLEN_CHARS) return t->used_rowlen;
    return 0;
}

// Both factors follow the selectors: 10 selected rows with selected cells of lengths 2 and 4 give
// 10 * 6 = 60, however large the table beneath is.
int szd(const TbTable* t) {
    int rows = t->has_row_selector ? t->selected_nrows : t->nrows;
    return rows * rlen(t, TPAR_USED_ROWLEN_WORDS);
}

// A size argument: negative keeps the current value, 0 means 1.
int size_arg(int arg, int current) {
    if (arg < 0) return current;
    return arg == 0 ? 1 : arg;
}

}  // namespace

int tbrlen(IRAFPointer tp, int code) { return rlen(tbtptr(tp, "tbrlen"), code); }

int tbtszd(IRAFPointer tp) { return szd(tbtptr(tp, "tbtszd")); }

int tbpsta(IRAFPointer tp, int code) {
    TbTable* t = tbtptr(tp, "tbpsta");
    switch (code) {
    case TPAR_ROWLEN_WORDS:
    case TPAR_USED_ROWLEN_WORDS:
        // Rounds up so that an odd length still fits: 5 gives 3 words, and 6 gives 3 as well.
        return (rlen(t, code) + 1) / 2;
    case TPAR_ROWLEN_CHARS:
    case TPAR_USED_ROWLEN_CHARS:
        return rlen(t, code);
    case TPAR_ALLOC_ROWS:
        return t->alloc_rows;
    case TPAR_TABLE_TYPE:
        return t->table_type;
    case TPAR_MAXPAR:
        return t->maxpar;
    case TPAR_ALLOC_COLS:
        return t->alloc_cols;
    case TPAR_SUBTYPE:
        return t->table_subtype;
    case TPAR_NPARAMS:
        return t->nparams;
    case TPAR_VERSION:
        return t->format_version;
    case TPAR_NROWS:
        // Callers loop from 1 to this count, so under a selector it must be the number of selected
        // rows, not the rows in the file.
        return t->has_row_selector ? t->selected_nrows : t->nrows;
    case TPAR_NCOLS:
        return t->has_col_selector ? t->selected_ncols : t->ncols;
    case TPAR_BUFFER_SIZE:
        if (!t->file_open) tb_error(TERR_NOT_OPEN, "table must be open to get buffer size");
        if (t->table_type == TKIND_FITS) return tbfbsz(t);
        return hrt_fstati(t->fd, HRT_F_BUFSIZE);
    case TPAR_DATA_SIZE:
        return t->file_open ? szd(t) : 0;
    default:
        tb_error(TERR_UNKNOWN_PARAM, "unknown parameter for tbpsta");
    }
}

void tbpset(IRAFPointer tp, int code, int value) {
    TbTable* t = tbtptr(tp, "tbpset");
    switch (code) {
    case TPAR_ROWLEN_WORDS:
        // Row lengths are kept in half-word units, hence the doubling: a value of 3 asks for a
        // length of 6.
        tbcchg(tp, 2 * value);
        break;
    case TPAR_ROWLEN_GROW:
        tbcchg(tp, t->rowlen + 2 * value);
        break;
    case TPAR_ROWLEN_CHARS:
        tbcchg(tp, value);
        break;
    case TPAR_ALLOC_ROWS:
    case TPAR_ALLOC_ROWS_GROW: {
        // Only column-ordered tables reserve rows.
        if (t->table_type != TKIND_COLUMN_ORDERED) break;
        int rows = code == TPAR_ALLOC_ROWS ? value : t->alloc_rows + value;
        // Before the file is open there is nothing to move and data_start does not depend on the
        // rows, so the value is stored directly. Once open, tbtchs also keeps it from falling
        // below nrows.
        if (!t->file_open)
            t->alloc_rows = rows;
        else
            tbtchs(tp, KEEP, KEEP, KEEP, rows);
        break;
    }
    case TPAR_TABLE_TYPE:
        if (value < TKIND_ROW_ORDERED || value > TKIND_FITS)
            tb_errorf(TERR_GENERAL, "tbpset:  %d is not a valid table type", value);
        if (t->file_open) tb_error(TERR_TYPE_AFTER_OPEN, "can't specify table type after opening table");
        // A request to change to or from FITS is passed over without an error, so the type set at
        // open stays; a caller that needs to know reads the type back.
        if (t->table_type != TKIND_FITS && value != TKIND_FITS) t->table_type = value;
        break;
    case TPAR_MAXPAR:
        tbtchs(tp, value, KEEP, KEEP, KEEP);
        break;
    case TPAR_ALLOC_COLS:
        tbtchs(tp, KEEP, value, KEEP, KEEP);
        break;
    case TPAR_SUBTYPE:
        if (t->table_type != TKIND_TEXT) break;
        if (value != TSUB_TEXT_PLAIN && value != TSUB_TEXT_COLDEFS)
            tb_errorf(TERR_GENERAL, "tbpset:  %d is not a valid text table subtype", value);
        t->table_subtype = value;
        break;
    case TPAR_IO_ADVICE:
        if (!t->file_open) tb_error(TERR_NOT_OPEN, "table must be open to set I/O advice");
        // For a binary table this closes and reopens the file, so a copy of t->fd taken earlier is
        // stale afterwards.
        tbtfst(tp, 1, value);
        break;
    default:
        tb_error(TERR_BAD_OPTION, "invalid option for tbpset");
    }
}

// Works in three stages: settle and check the new sizes, put them in the descriptor, then have the
// storage format rearrange an open file to match. Errors in the first stage leave the sizes
// untouched; a failure in the last restores the saved ones.
void tbtchs(IRAFPointer tp, int maxpar, int alloc_cols, int rowlen, int alloc_rows) {
    TbTable* t = tbtptr(tp, "tbtchs");
    bool binary = t->table_type == TKIND_ROW_ORDERED || t->table_type == TKIND_COLUMN_ORDERED;
    // A binary file opened read-only cannot follow a size change; changing
    // only the descriptor would misplace every later read. (Text tables
    // size their rows in memory, also when read-only.)
    if (binary && t->file_open && t->write_protected)
        tb_error(TERR_READONLY, "tbtchs:  can't change the size of a readonly table");
    // Done while the descriptor's sizes still describe the file as it lies on disk.
    if (t->file_open && binary) tbl_commit(t);
    // Each size is held at or above what is in use, so shrinking cannot cut off contents: with
    // nparams 7, a request for 3 gives 7. Unlike the other sizes, a maxpar of 0 is taken as 0.
    int new_maxpar = std::max(t->nparams, maxpar < 0 ? t->maxpar : maxpar);
    int new_cols = std::max(t->ncols, size_arg(alloc_cols, t->alloc_cols));
    int new_rowlen = std::max(t->used_rowlen, size_arg(rowlen, t->rowlen));
    int new_rows = std::max(t->nrows, size_arg(alloc_rows, t->alloc_rows));
    // Only the column allocation can change for FITS, which here means just the length of colptr.
    if (t->table_type == TKIND_FITS) {
        new_maxpar = t->maxpar;
        new_rowlen = t->rowlen;
        new_rows = t->alloc_rows;
    }
    // The resizing routines need the old layout to find the existing data, and by the time they
    // run the descriptor holds the new one.
    int old_maxpar = t->maxpar, old_cols = t->alloc_cols, old_ncols = t->ncols, old_rowlen = t->rowlen,
        old_used = t->used_rowlen, old_rows = t->alloc_rows;
    if (new_maxpar == old_maxpar && new_cols == old_cols && new_rowlen == old_rowlen && new_rows == old_rows) return;
    // The data area must stay addressable by an int offset, and a binary
    // file must never declare a row longer than open accepts.
    if (int64_t{40} * new_maxpar + int64_t{32} * new_cols + 25 > INT32_MAX / 2)
        tb_error(TERR_GENERAL, "tbtchs:  table sizes are too large");
    if (binary && new_rowlen > TB_MAX_ROW_UNITS) tb_error(TERR_GENERAL, "tbtchs:  row length is too large");

    // Saved after the last check and before the first change, so that tbdres has the complete old
    // state to return to.
    TbSaved saved;
    tbdsav(t, saved);
    if (new_cols != old_cols) {
        // Slots beyond ncols may still hold descriptors of a failed definition.
        for (size_t i = new_cols; i < t->colptr.size(); i++)
            if (t->colptr[i] != 0) tb_free_column(t->colptr[i]);
        // new_cols is at least ncols, so defined columns keep their slots. Going from 10 slots to
        // 5 frees those at index 5 to 9; added slots start at 0, meaning no column.
        t->colptr.resize(new_cols, 0);
        t->alloc_cols = new_cols;
    }
    t->maxpar = new_maxpar;
    t->rowlen = new_rowlen;
    t->alloc_rows = new_rows;
    t->data_start = tbtbod(t->maxpar, t->alloc_cols);
    // A table not yet created needs only the descriptor.
    if (!t->file_open) return;

    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            if (t->table_type == TKIND_TEXT) {
                tbzsiz(t, old_maxpar, old_rows);
            } else if (!t->write_protected && t->table_type == TKIND_ROW_ORDERED) {
                tbxsiz(t, old_maxpar, old_cols, old_ncols, old_rowlen, old_used);
                // Set only once the resize succeeded; it makes close_table commit and sync the
                // table.
                t->changed = 1;
            } else if (!t->write_protected && t->table_type == TKIND_COLUMN_ORDERED) {
                tbysiz(t, old_maxpar, old_cols, old_ncols, old_rows);
                t->changed = 1;
            }
        },
        &err);
    if (failed) {
        tbdres(t, saved);
        // Descriptors freed by a shrink cannot come back, but alloc_cols has its old value again.
        // If the array is still shorter, it is filled out with empty slots so that an index below
        // alloc_cols stays within it.
        if (static_cast<int>(t->colptr.size()) < t->alloc_cols) t->colptr.resize(t->alloc_cols, 0);
        hrt_error(err);
    }
}
