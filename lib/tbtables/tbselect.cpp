// Selection hooks. Without selectors they only check the row number and
// extend the table.
#include "lib/tbtables/tbselect.h"

#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/selector/trs.h"

#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/binary/layout.h"

// Maps the row numbers callers use to table rows, and keeps the row and column selections up to
// date as the table grows. tbsopn stores the selections in the descriptor and sets a flag for each
// non-empty selector text; the later routines branch on these flags. tbs_extend_row resolves its
// row through tbs_write_row, extends the table according to its kind and then raises nrows, while
// tbs_extend_row1 skips that work for a row-ordered table when the row is at most one past the
// end.
void tbsopn(TbTable* tp, const XCHAR* rowselect, const XCHAR* colselect) {
    tp->has_row_selector = 0;
    tp->has_col_selector = 0;
    if (rowselect[0] != 0) {
        tp->selected_rows = trsrows(tp->handle, rowselect);
        tp->selected_nrows = rstnem(tp->selected_rows);
        tp->has_row_selector = 1;
    }
    if (colselect[0] != 0) {
        tp->selected_cols_alloc = tp->ncols;
        tp->selected_cols.assign(static_cast<size_t>(tp->ncols), 0);
        tcsopen(tp->handle, colselect, tp->selected_cols.data(), tp->selected_ncols, tp->selected_cols_alloc);
        tp->has_col_selector = 1;
    }
}

int tbs_read_row(TbTable* tp, int selrow) {
    if (selrow < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    if (tp->has_row_selector) {
        // The limit is the number of selected rows, not of table rows: with 3 rows selected out of
        // 100, row 4 is beyond EOF.
        if (selrow > tp->selected_nrows) tb_error(TERR_ROW_BEYOND_EOF, "input row is beyond EOF");
        return rstrom(tp->selected_rows, selrow);
    }
    if (selrow > tp->nrows) tb_error(TERR_ROW_BEYOND_EOF, "input row is beyond EOF");
    return selrow;
}

int tbs_write_row(TbTable* tp, int selrow) {
    if (selrow < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    if (!tp->has_row_selector) return selrow;
    if (selrow <= tp->selected_nrows) return rstrom(tp->selected_rows, selrow);
    // A write past the selection appends new table rows to it. With 5 rows selected out of 100,
    // row 7 gives k = 2 and table row 102, while nrows stays 100 here.
    int k = selrow - tp->selected_nrows;
    rstadb(tp->selected_rows, tp->nrows, k);
    tp->selected_nrows = rstnem(tp->selected_rows);
    return tp->nrows + k;
}

int tbs_extend_row(TbTable* tp, int selrow) {
    int rownum = tbs_write_row(tp, selrow);
    if (rownum > tp->nrows) {
        tb_check_empty_rows(tp, rownum, "tbswer");
        switch (tp->table_type) {
        case TKIND_ROW_ORDERED:
            tbxwer(tp, rownum);
            break;
        case TKIND_COLUMN_ORDERED:
            tbywer(tp, rownum);
            break;
        case TKIND_TEXT:
            tbzwer(tp, rownum);
            break;
        case TKIND_FITS:
            tbfwer(tp, tp->nrows, rownum);
            break;
        default:
            tb_error(TERR_BAD_TABLE_TYPE, "tbswer:  bad table type; table or memory corrupted?");
        }
        // Raised only after the format call returns, so the FITS case still passes the old count
        // and an error leaves nrows as it was.
        tp->nrows = rownum;
        tp->changed = 1;
    }
    return rownum;
}

void tb_check_empty_rows(const TbTable* tp, int rownum, const char* who) {
    // Rows of a row-ordered table without columns take no byte of file:
    // the open bounds how many such a table may claim, and no more are
    // made than it would read again.
    if (tp->table_type == TKIND_ROW_ORDERED && tp->rowlen == 0 && rownum > TB_MAX_EMPTY_ROWS)
        tb_errorf(TERR_GENERAL, "%s:  a table without columns holds at most %d rows", who, TB_MAX_EMPTY_ROWS);
}

int tbs_extend_row1(TbTable* tp, int selrow) {
    if (tp->table_type != TKIND_ROW_ORDERED) return tbs_extend_row(tp, selrow);
    if (tp->has_row_selector)
        return selrow > tp->selected_nrows + 1 ? tbs_extend_row(tp, selrow) : tbs_write_row(tp, selrow);
    if (selrow < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    // With 10 rows, row 11 comes straight back and nrows stays 10; row 12 would leave a gap, so
    // the table is extended first.
    if (selrow > tp->nrows + 1) return tbs_extend_row(tp, selrow);
    return selrow;
}

void tbscol(TbTable* tp, TbColumn* cp) {
    if (!tp->has_col_selector) return;
    if (tp->selected_ncols + 1 > tp->selected_cols_alloc) {
        // Leaves spare slots so that not every added column resizes: 8 used of 8 becomes room for
        // 28. The resize may move the array, so data() is taken afterwards.
        tp->selected_cols_alloc = tp->selected_ncols + 20;
        tp->selected_cols.resize(static_cast<size_t>(tp->selected_cols_alloc), 0);
    }
    tcsaddcol(tp->handle, cp->handle, tp->selected_cols.data(), tp->selected_ncols, tp->selected_cols_alloc);
}

void tbsirow(IRAFPointer tp, int selrow, int& rownum) { rownum = tbs_read_row(tbtptr(tp, "tbsirow"), selrow); }
void tbsrow(IRAFPointer tp, int selrow, int& rownum) { rownum = tbs_write_row(tbtptr(tp, "tbsrow"), selrow); }
void tbswer(IRAFPointer tp, int selrow, int& rownum) { rownum = tbs_extend_row(tbtptr(tp, "tbswer"), selrow); }
void tbswer1(IRAFPointer tp, int selrow, int& rownum) { rownum = tbs_extend_row1(tbtptr(tp, "tbswer1"), selrow); }
