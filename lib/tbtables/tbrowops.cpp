// Whole rows: copy between tables (raw for row-ordered files, else column
// by column with conversion and arrays), shift, delete and swap.
#include <algorithm>
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/colfile/file.h"
#include "lib/tbtables/text/text.h"

namespace {

// Buffers have one more place for the terminator. This is the limit passed when text is read for a
// copy or swap.
constexpr int TEXT_CHARS = 1023;  // text buffer of one cell or element

// Called at the start of the copy and swap routines, so a read-only table is refused before a row
// is read or added.
TbTable* writable(IRAFPointer tp, const char* who) {
    TbTable* t = tbtptr(tp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    return t;
}

// Raised when a column's datatype is neither one of the known codes nor text.
[[noreturn]] void corrupt(const char* who) {
    tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  bad data type; table or memory corrupted?", who);
}

// The caller kind in which a column's values cross: its own for int, real
// and double; short for short and Boolean; -1 for text.
int cross_kind(int datatype) {
    switch (datatype) {
    case DTYPE_INT:
        return TB_INT;
    case DTYPE_REAL:
        return TB_REAL;
    case DTYPE_DOUBLE:
        return TB_DOUBLE;
    case DTYPE_SHORT:
    case DTYPE_BOOL:
        return TB_SHORT;
    default:
        // Negative codes are text as well as DTYPE_CHAR. The -2 marks an unknown type, which
        // copy_column must refuse before its switches, where the default case means text.
        return datatype < 0 || datatype == DTYPE_CHAR ? -1 : -2;
    }
}

// An array column: the input's elements, then the output's extra elements as nulls.
template <TbType T>
void copy_array(IRAFPointer itp, IRAFPointer otp, IRAFPointer icp, IRAFPointer ocp, int irow, int orow, int inel,
                int onel) {
    constexpr tb_ctype<T> nul = tb_null<T, false>();
    // Filled with onel nulls, of which the read replaces the first inel. With 3 input and 5 output
    // elements, elements 4 and 5 go out as null. onel must not be smaller than inel, or the read
    // would run past the buffer; copy_column checks this.
    std::vector<tb_ctype<T>> buf(static_cast<size_t>(onel), nul);
    int got;
    if constexpr (T == TB_INT)
        got = tbagti(itp, icp, irow, buf.data(), 1, inel);
    else if constexpr (T == TB_REAL)
        got = tbagtr(itp, icp, irow, buf.data(), 1, inel);
    else if constexpr (T == TB_DOUBLE)
        got = tbagtd(itp, icp, irow, buf.data(), 1, inel);
    else
        got = tbagts(itp, icp, irow, buf.data(), 1, inel);
    // A short read stops here, before the output row is touched, so missing elements are not
    // passed off as nulls.
    if (got < inel) tb_error(TERR_GENERAL, "tbrcsc:  can't read array entry");
    if constexpr (T == TB_INT)
        tbapti(otp, ocp, orow, buf.data(), 1, onel);
    else if constexpr (T == TB_REAL)
        tbaptr(otp, ocp, orow, buf.data(), 1, onel);
    else if constexpr (T == TB_DOUBLE)
        tbaptd(otp, ocp, orow, buf.data(), 1, onel);
    else
        tbapts(otp, ocp, orow, buf.data(), 1, onel);
}

// The input column's type chooses the type in which values travel; the put routine then stores
// them in whatever type the output column has. Single cells use the element routines, arrays go
// through copy_array or, for text, one element at a time.
void copy_column(TbTable* ot, IRAFPointer itp, IRAFPointer otp, IRAFPointer icp, IRAFPointer ocp, int irow,
                 int orow) {
    TbColumn* ic = tbcptr(icp, "tbrcsc");
    TbColumn* oc = tbcptr(ocp, "tbrcsc");
    int kind = cross_kind(ic->datatype);
    // Without this test an unknown type would fall into the default case and be read as text.
    if (kind == -2) corrupt("tbrcsc");
    if (ic->nelem <= 1) {
        switch (kind) {
        case TB_INT: {
            int v;
            tbegti(itp, icp, irow, v);
            tbepti(otp, ocp, orow, v);
            return;
        }
        case TB_REAL: {
            float v;
            tbegtr(itp, icp, irow, v);
            tbeptr(otp, ocp, orow, v);
            return;
        }
        case TB_DOUBLE: {
            double v;
            tbegtd(itp, icp, irow, v);
            tbeptd(otp, ocp, orow, v);
            return;
        }
        case TB_SHORT: {
            short v;
            tbegts(itp, icp, irow, v);
            tbepts(otp, ocp, orow, v);
            return;
        }
        default: {
            XCHAR text[TEXT_CHARS + 1];
            tbegtt(itp, icp, irow, text, TEXT_CHARS);
            tbeptt(otp, ocp, orow, text);
            return;
        }
        }
    }
    // Tested after the single cells have been dealt with, so these table types still accept
    // ordinary columns.
    if (ot->table_type == TKIND_COLUMN_ORDERED || ot->table_type == TKIND_TEXT)
        tb_error(TERR_GENERAL, "Output table type does not support columns of arrays.");
    // A longer output is fine, its surplus being set to null or empty; a shorter one would lose
    // elements.
    if (oc->nelem < ic->nelem) tb_error(TERR_GENERAL, "tbrcsc:  output array is shorter than input array");
    switch (kind) {
    case TB_INT:
        copy_array<TB_INT>(itp, otp, icp, ocp, irow, orow, ic->nelem, oc->nelem);
        return;
    case TB_REAL:
        copy_array<TB_REAL>(itp, otp, icp, ocp, irow, orow, ic->nelem, oc->nelem);
        return;
    case TB_DOUBLE:
        copy_array<TB_DOUBLE>(itp, otp, icp, ocp, irow, orow, ic->nelem, oc->nelem);
        return;
    case TB_SHORT:
        copy_array<TB_SHORT>(itp, otp, icp, ocp, irow, orow, ic->nelem, oc->nelem);
        return;
    default: {
        XCHAR text[TEXT_CHARS + 1];
        // Elements count from 1. Moving one string at a time lets a single buffer serve an array
        // of any length.
        for (int i = 1; i <= ic->nelem; i++) {
            if (tbagtt(itp, icp, irow, text, TEXT_CHARS, i, 1) < 1)
                tb_error(TERR_GENERAL, "tbrcsc:  can't read array entry");
            tbaptt(otp, ocp, orow, text, TEXT_CHARS, i, 1);
        }
        XCHAR empty[1] = {0};
        // Surplus text elements are emptied, so nothing from an earlier value of the cell remains
        // behind the copied ones.
        for (int i = ic->nelem + 1; i <= oc->nelem; i++) tbaptt(otp, ocp, orow, empty, 0, i, 1);
    }
    }
}

}  // namespace

// The handle arrays run in parallel: icp[k] is copied to ocp[k]. Columns are written one after
// another, so an error at a later one leaves the earlier ones already copied.
void tbrcsc(IRAFPointer itp, IRAFPointer otp, const IRAFPointer icp[], const IRAFPointer ocp[], int irow, int orow,
            int ncols) {
    TbTable* ot = writable(otp, "tbrcsc");
    for (int k = 0; k < ncols; k++) copy_column(ot, itp, otp, icp[k], ocp[k], irow, orow);
    ot->changed = 1;
}

// Takes the raw path when both files are row-ordered, and otherwise pairs the columns by number
// and leaves the work to tbrcsc. Names play no part in the pairing: input column 3 goes to output
// column 3.
void tbrcpy(IRAFPointer itp, IRAFPointer otp, int irow, int orow) {
    TbTable* ot = writable(otp, "tbrcpy");
    TbTable* it = tbtptr(itp, "tbrcpy");
    // A column selector on the input rules out the raw copy, since the stored row also holds
    // columns outside the selection.
    if (it->table_type == TKIND_ROW_ORDERED && ot->table_type == TKIND_ROW_ORDERED && !it->has_col_selector) {
        // The raw copy needs actual table rows, so both numbers are converted here; the column
        // path passes irow and orow on as given.
        int ir = tbs_read_row(it, irow);
        int orr = tbs_extend_row1(ot, orow);
        tbx_rowcopy(it, ir, ot, orr, "tbrcpy");
        return;
    }
    int n = tbpsta(itp, TPAR_NCOLS);
    std::vector<IRAFPointer> icp(static_cast<size_t>(n)), ocp(static_cast<size_t>(n));
    for (int k = 1; k <= n; k++) {
        // Column numbers start at 1 and the arrays at 0. The output handles are checked in this
        // loop, so a missing column is reported before a cell is copied.
        icp[k - 1] = tbcnum(itp, k);
        ocp[k - 1] = tbcnum(otp, k);
        // The output must have a column for every input column.
        if (ocp[k - 1] == 0) tb_errorf(TERR_GENERAL, "tbrcpy:  output table has no column %d", k);
    }
    tbrcsc(itp, otp, icp.data(), ocp.data(), irow, orow, n);
    ot->changed = 1;
}

void tbrsft(IRAFPointer tp, int first, int shift) {
    TbTable* t = tbtptr(tp, "tbrsft");
    // A zero shift returns before the selector test and leaves the table unmarked.
    if (shift == 0) return;
    // Moving rows would leave the row numbers held in selected_rows naming other rows.
    if (t->has_row_selector) tb_error(TERR_GENERAL, "Can't shift rows in a table with row selector in effect.");
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxsft(t, first, shift);
        break;
    case TKIND_COLUMN_ORDERED:
        tbysft(t, first, shift);
        break;
    case TKIND_TEXT:
        tbzsft(t, first, shift);
        break;
    case TKIND_FITS:
        tbfsft(t, first, shift);
        break;
    default:
        tb_error(TERR_BAD_TABLE_TYPE, "tbrsft:  table type is messed up");
    }
    t->changed = 1;
}

// Without a selector the rows below are shifted up over the range. With one, a shift is refused,
// so deletion is limited to a range that reaches the end of both the selection and the table.
void tbrdel(IRAFPointer tp, int firstrow, int lastrow) {
    TbTable* t = tbtptr(tp, "tbrdel");
    if (firstrow < 1 || lastrow < 1) tb_error(TERR_GENERAL, "tbrdel:  Row number less than one is invalid.");
    if (firstrow > lastrow) return;
    if (t->has_row_selector) {
        if (lastrow < t->selected_nrows)
            tb_error(TERR_GENERAL, "Can't delete rows in the middle of a table that uses a row selector.");
        if (firstrow > t->selected_nrows) return;
        int r = rstrom(t->selected_rows, firstrow);
        // Compares the table rows after r with the selected rows after firstrow; a surplus means
        // unselected rows would be deleted too. With rows 3, 8, 9 and 10 of 10 selected, firstrow
        // 2 gives r = 8 and 2 against 2, which passes; firstrow 1 gives r = 3 and 7 against 3,
        // which is refused.
        if (t->nrows - r > t->selected_nrows - firstrow)
            tb_error(TERR_GENERAL, "tbrdel:  Range of rows to delete includes non-selected rows.");
        // The number of rows to drop, r included: 10 - 8 + 1 = 3 in that example.
        int d = t->nrows - r + 1;
        switch (t->table_type) {
        case TKIND_ROW_ORDERED:
            // The last d rows, here 8 to 10, are set to null while nrows still counts them; the
            // count is lowered after the switch.
            tbxnll(t, std::max(t->nrows - d + 1, 1), t->nrows);
            break;
        case TKIND_COLUMN_ORDERED:
            tbynll(t, std::max(t->nrows - d + 1, 1), t->nrows);
            break;
        case TKIND_TEXT:
            tbznll(t, std::max(t->nrows - d + 1, 1), t->nrows);
            break;
        case TKIND_FITS:
            tbfchp(t, d);
            break;
        default:
            tb_error(TERR_BAD_TABLE_TYPE, "tbrdel:  invalid table type");
        }
        t->nrows = std::max(t->nrows - d, 0);
    } else {
        if (firstrow > t->nrows) return;
        // lastrow is cut to the end of the table first. With 10 rows, deleting 4 to 6 is a shift
        // of -3 from row 4, and deleting 8 to 20 is a shift of -3 from row 8.
        tbrsft(tp, firstrow, -(std::min(lastrow, t->nrows) - firstrow + 1));
    }
    t->changed = 1;
}

namespace {

// One cell of each row exchanged through the library's own get and put of
// the column's type, so conversions and nulls stay those of cell access.
template <class T>
void swap_cells(IRAFPointer tp, IRAFPointer cp, int row1, int row2,
                void (*get)(IRAFPointer, IRAFPointer, int, T&), void (*put)(IRAFPointer, IRAFPointer, int, T)) {
    T x{}, y{};
    get(tp, cp, row1, x);
    get(tp, cp, row2, y);
    // Both values are in hand before the first put; writing earlier would overwrite one of them.
    put(tp, cp, row1, y);
    put(tp, cp, row2, x);
}

}  // namespace

// Row-ordered and FITS tables exchange stored rows as bytes. The others go column by column
// through the cell routines. Swapping a row with itself returns before anything is extended or
// marked.
void tbrswp(IRAFPointer tp, int row1, int row2) {
    TbTable* t = writable(tp, "tbrswp");
    if (row1 == row2) return;
    if (t->table_type == TKIND_ROW_ORDERED) {
        int hi = std::max(row1, row2), lo = std::min(row1, row2);
        // The higher row goes first, so one extension makes room for both: swapping rows 3 and 12
        // of a 10-row table brings it to 12, and row 3 then exists already.
        int rhi = tbs_extend_row(t, hi);
        int rlo = tbs_extend_row(t, lo);
        // Two bytes for each unit of rowlen, the unit in which the read and write calls below
        // count. A negative rowlen gives empty buffers.
        size_t n = 2 * static_cast<size_t>(std::max(t->rowlen, 0));
        std::vector<uint8_t> a(n), b(n);
        int fd = tbx_fd(t, "tbrswp");
        // Reads both rows before writing either, so a failed read leaves the file as it was.
        for (auto [row, buf] : {std::pair{rlo, &a}, std::pair{rhi, &b}}) {
            hrt_seek(fd, static_cast<long>(tbxoff(t, row)));
            if (t->rowlen > 0 && hrt_read(fd, buf->data(), t->rowlen) != t->rowlen)
                tb_error(TERR_GENERAL, "tbrswp:  could not read row");
        }
        // The buffers cross over here: a was read from the lower row and is written to the higher
        // one.
        tbe_write(t, tbxoff(t, rhi), a.data(), t->rowlen, "tbrswp");
        tbe_write(t, tbxoff(t, rlo), b.data(), t->rowlen, "tbrswp");
        t->changed = 1;
        return;
    }
    if (t->table_type == TKIND_FITS) {
        // Whole rows as bytes: every element of array and string cells,
        // nulls and scaled values exactly as stored.
        int hi = std::max(row1, row2), lo = std::min(row1, row2);
        int rhi = tbs_extend_row(t, hi);
        int rlo = tbs_extend_row(t, lo);
        tbfswp(t, rlo, rhi);
        t->changed = 1;
        return;
    }
    for (int colnum = 1; colnum <= t->ncols; colnum++) {
        IRAFPointer cp = tbcnum(tp, colnum);
        // A column number without a handle is passed over and does not end the swap.
        if (cp == 0) continue;
        TbColumn* c = tbcptr(cp, "tbrswp");
        switch (c->datatype) {
        case DTYPE_BOOL:
            swap_cells<int>(tp, cp, row1, row2, tbegtb, tbeptb);
            break;
        case DTYPE_SHORT:
            swap_cells<short>(tp, cp, row1, row2, tbegts, tbepts);
            break;
        case DTYPE_INT:
            swap_cells<int>(tp, cp, row1, row2, tbegti, tbepti);
            break;
        case DTYPE_REAL:
            swap_cells<float>(tp, cp, row1, row2, tbegtr, tbeptr);
            break;
        case DTYPE_DOUBLE:
            swap_cells<double>(tp, cp, row1, row2, tbegtd, tbeptd);
            break;
        default: {
            // Text columns have no single type code, so they arrive in the default case and must
            // be told from a corrupt type before the text calls.
            if (!tbe_is_text(c)) corrupt("tbrswp");
            XCHAR x[TEXT_CHARS + 1], y[TEXT_CHARS + 1];
            // As in swap_cells, both strings are read before either is written.
            tbegtt(tp, cp, row1, x, TEXT_CHARS);
            tbegtt(tp, cp, row2, y, TEXT_CHARS);
            tbeptt(tp, cp, row1, y);
            tbeptt(tp, cp, row2, x);
        }
        }
    }
    t->changed = 1;
}
