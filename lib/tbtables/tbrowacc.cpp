// Row access: several columns of one row in one call, each in the caller's
// type, and null cells and rows. The binary formats have row routines of
// their own; text and FITS tables are served one cell at a time.
#include <algorithm>
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbfamily.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/colfile/file.h"
#include "lib/tbtables/text/text.h"

namespace {

// Indexed by TbType, so the order of the names has to follow the order of its values; a mismatch
// would put the wrong routine name into error messages.
constexpr TbNames RG = {{"tbrgtb", "tbrgts", "tbrgti", "tbrgtr", "tbrgtd", "tbrgtt"}};
constexpr TbNames RP = {{"tbrptb", "tbrpts", "tbrpti", "tbrptr", "tbrptd", "tbrptt"}};

// The default branch of the table type switches below. It does not return, so an unknown type
// can't reach the code after a switch.
[[noreturn]] void messed_up(const char* who) { tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  table type is messed up", who); }

// The column records of the handles, each checked to belong to the table;
// a row of a few columns needs no heap.
class Columns {
public:
    // Checks the handles before the caller touches a cell, so a bad one stops the call before part
    // of a row is written. A negative numcols counts as zero columns.
    Columns(const TbTable* t, const IRAFPointer cp[], int numcols, const char* who) {
        n_ = std::max(numcols, 0);
        // Sixteen columns still fit the array inside the object; the seventeenth moves the whole
        // list to the vector.
        if (n_ > SMALL) {
            large_.resize(static_cast<size_t>(n_));
            p_ = large_.data();
        }
        for (int k = 0; k < n_; k++) p_[k] = tbcptr(t, cp[k], who);
    }
    // p_ points into the object's own storage, so a copy made member by member would keep pointing
    // into the original.
    Columns(const Columns&) = delete;
    Columns& operator=(const Columns&) = delete;
    TbColumn** data() { return p_; }
    TbColumn* operator[](int k) const { return p_[k]; }
    size_t size() const { return static_cast<size_t>(n_); }

private:
    static constexpr int SMALL = 16;
    TbColumn* small_[SMALL] = {};
    std::vector<TbColumn*> large_;
    TbColumn** p_ = small_;
    int n_ = 0;
};


// For text and FITS tables, where the flag is derived from the string just read; an empty string
// and INDEF both count as null. The binary row routines receive nullflag and fill it themselves.
int text_null(const XCHAR* s) { return s[0] == 0 || tbstreq8(s, "INDEF") ? 1 : 0; }

// T selects the family of format routines in TbFam and the name used in errors. The row number and
// the column handles are resolved once, then the table type decides between one call for the whole
// row and a loop over its cells.
template <TbType T>
void row_get(IRAFPointer tp, const IRAFPointer cp[], tb_ctype<T>* values, int* nullflag, int numcols, int selrow) {
    using F = TbFam<T>;
    const char* who = RG.n[T];
    TbTable* t = tbtptr(tp, who);
    // From here on row is the number the format routines take, which need not equal selrow when a
    // row selector is in effect.
    int row = tbs_read_row(t, selrow);
    Columns cols(t, cp, numcols, who);
    int n = static_cast<int>(cols.size());
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        F::xrg(t, cols.data(), values, nullflag, n, row);
        return;
    case TKIND_COLUMN_ORDERED:
        F::yrg(t, cols.data(), values, nullflag, n, row);
        return;
    case TKIND_TEXT:
        for (int k = 0; k < n; k++) {
            F::zgt(t, cols[k], row, values[k]);
            // The flag comes from comparing the value with the caller's null of type T. A Boolean
            // cell of a text table is not flagged as null.
            nullflag[k] = T == TB_BOOL ? 0 : tbe_caller_null<T>(values[k]);
        }
        return;
    case TKIND_FITS:
        for (int k = 0; k < n; k++) {
            if constexpr (T == TB_BOOL) {
                // Read as an int because a Boolean result could not tell null from no. A null cell
                // gives INDEF_INT, hence flag 1 and value 0; a stored 1 gives flag 0 and value 1.
                int v = 0;
                tbfagi(t, cols[k], row, &v, 1, 1);
                nullflag[k] = v == INDEF_INT ? 1 : 0;
                values[k] = v == 1 ? 1 : 0;
            } else {
                F::fag(t, cols[k], row, &values[k], 1, 1);
                nullflag[k] = tbe_caller_null<T>(values[k]);
            }
        }
        return;
    default:
        messed_up(who);
    }
}

// The counterpart of row_get. There is no flag array: what a cell receives is decided by values
// alone.
template <TbType T>
void row_put(IRAFPointer tp, const IRAFPointer cp[], const tb_ctype<T>* values, int numcols, int selrow) {
    using F = TbFam<T>;
    const char* who = RP.n[T];
    TbTable* t = tbtptr(tp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    Columns cols(t, cp, numcols, who);
    int n = static_cast<int>(cols.size());
    // Comes after the checks on write access and handles, so a refused call does not lengthen the
    // table.
    int row = tbs_extend_row1(t, selrow);
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        F::xrp(t, cols.data(), values, n, row);
        break;
    case TKIND_COLUMN_ORDERED:
        F::yrp(t, cols.data(), values, n, row);
        break;
    case TKIND_TEXT:
        for (int k = 0; k < n; k++) F::zpt(t, cols[k], row, values[k]);
        break;
    case TKIND_FITS:
        for (int k = 0; k < n; k++) F::fap(t, cols[k], row, &values[k], 1, 1);
        break;
    default:
        messed_up(who);
    }
    // The write cases leave the switch with break to get here, unlike the read cases, which return
    // from inside it.
    t->changed = 1;
}

}  // namespace

// The typed entries, here and for writing, merely fix T. The caller supplies values, and for
// reading nullflag, with room for numcols elements.
void tbrgtd(IRAFPointer tp, const IRAFPointer cp[], double* values, int* nullflag, int numcols, int selrow) {
    row_get<TB_DOUBLE>(tp, cp, values, nullflag, numcols, selrow);
}
void tbrgtr(IRAFPointer tp, const IRAFPointer cp[], float* values, int* nullflag, int numcols, int selrow) {
    row_get<TB_REAL>(tp, cp, values, nullflag, numcols, selrow);
}
void tbrgti(IRAFPointer tp, const IRAFPointer cp[], int* values, int* nullflag, int numcols, int selrow) {
    row_get<TB_INT>(tp, cp, values, nullflag, numcols, selrow);
}
void tbrgts(IRAFPointer tp, const IRAFPointer cp[], short* values, int* nullflag, int numcols, int selrow) {
    row_get<TB_SHORT>(tp, cp, values, nullflag, numcols, selrow);
}
void tbrgtb(IRAFPointer tp, const IRAFPointer cp[], int* values, int* nullflag, int numcols, int selrow) {
    row_get<TB_BOOL>(tp, cp, values, nullflag, numcols, selrow);
}

// Kept apart from row_get because strings need a length. values is one flat block of numcols slots
// of lenstr + 1 characters, the extra one for the terminator.
void tbrgtt(IRAFPointer tp, const IRAFPointer cp[], XCHAR* values, int* nullflag, int lenstr, int numcols,
            int selrow) {
    const char* who = RG.n[TB_TEXT_KIND];
    TbTable* t = tbtptr(tp, who);
    int row = tbs_read_row(t, selrow);
    Columns cols(t, cp, numcols, who);
    int n = static_cast<int>(cols.size());
    // A negative length becomes 0, which still leaves one place per slot for the terminator and
    // keeps the slot offsets from running backwards.
    if (lenstr < 0) lenstr = 0;
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxrgt(t, cols.data(), values, nullflag, lenstr, n, row);
        return;
    case TKIND_COLUMN_ORDERED:
        tbyrgt(t, cols.data(), values, nullflag, lenstr, n, row);
        return;
    case TKIND_TEXT:
    case TKIND_FITS:
        for (int k = 0; k < n; k++) {
            // With lenstr 20, the third column (k = 2) starts at 2 * 21 = 42. The product is
            // formed in size_t so that many long strings can't overflow an int.
            XCHAR* slot = values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
            if (t->table_type == TKIND_TEXT)
                tbzgtt(t, cols[k], row, slot, lenstr);
            else
                tbfagt(t, cols[k], row, slot, lenstr, 1, 1);
            nullflag[k] = text_null(slot);
        }
        return;
    default:
        messed_up(who);
    }
}

void tbrptd(IRAFPointer tp, const IRAFPointer cp[], const double* values, int numcols, int selrow) {
    row_put<TB_DOUBLE>(tp, cp, values, numcols, selrow);
}
void tbrptr(IRAFPointer tp, const IRAFPointer cp[], const float* values, int numcols, int selrow) {
    row_put<TB_REAL>(tp, cp, values, numcols, selrow);
}
void tbrpti(IRAFPointer tp, const IRAFPointer cp[], const int* values, int numcols, int selrow) {
    row_put<TB_INT>(tp, cp, values, numcols, selrow);
}
void tbrpts(IRAFPointer tp, const IRAFPointer cp[], const short* values, int numcols, int selrow) {
    row_put<TB_SHORT>(tp, cp, values, numcols, selrow);
}
void tbrptb(IRAFPointer tp, const IRAFPointer cp[], const int* values, int numcols, int selrow) {
    row_put<TB_BOOL>(tp, cp, values, numcols, selrow);
}

// Uses the slot layout of tbrgtt, so lenstr must be the same length the caller used to lay out the
// block; another value would shift every column after the first.
void tbrptt(IRAFPointer tp, const IRAFPointer cp[], const XCHAR* values, int lenstr, int numcols, int selrow) {
    const char* who = RP.n[TB_TEXT_KIND];
    TbTable* t = tbtptr(tp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    Columns cols(t, cp, numcols, who);
    int n = static_cast<int>(cols.size());
    if (lenstr < 0) lenstr = 0;
    // The handles have been checked by now, so an invalid column does not leave a newly added row
    // behind.
    int row = tbs_extend_row1(t, selrow);
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxrpt(t, cols.data(), values, lenstr, n, row);
        break;
    case TKIND_COLUMN_ORDERED:
        tbyrpt(t, cols.data(), values, lenstr, n, row);
        break;
    case TKIND_TEXT:
        // tbzptt receives no length, so a slot must hold its own terminator; the FITS call below
        // is given lenstr.
        for (int k = 0; k < n; k++) tbzptt(t, cols[k], row, values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1));
        break;
    case TKIND_FITS:
        for (int k = 0; k < n; k++)
            tbfapt(t, cols[k], row, values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1), lenstr, 1, 1);
        break;
    default:
        messed_up(who);
    }
    t->changed = 1;
}

// Sets the named cells of one row to null. A row past the end is created instead, which gives the
// same result without writing the cells.
void tbrudf(IRAFPointer tp, const IRAFPointer cp[], int numcols, int selrow) {
    TbTable* t = tbtptr(tp, "tbrudf");
    if (t->write_protected) tb_error(TERR_READONLY, "tbrudf:  can't delete entries in readonly table");
    if (selrow < 1) tb_error(TERR_GENERAL, "tbrudf:  row number must be > 0");
    Columns cols(t, cp, numcols, "tbrudf");
    int n = static_cast<int>(cols.size());
    // selrow counts selected rows when a selector is in effect, so it is compared with that count
    // and otherwise with nrows. In a plain table of 10 rows, row 10 goes on to the switch and row
    // 12 extends the table.
    if (selrow > (t->has_row_selector ? t->selected_nrows : t->nrows)) {
        // The new rows are null already.
        tbs_extend_row(t, selrow);
        return;
    }
    // Turns the position within the selection into a row of the table, which is what the format
    // routines expect.
    int row = t->has_row_selector ? rstrom(t->selected_rows, selrow) : selrow;
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxudf(t, cols.data(), n, row);
        break;
    case TKIND_COLUMN_ORDERED:
        tbyudf(t, cols.data(), n, row);
        break;
    case TKIND_TEXT:
        tbzudf(t, cols.data(), n, row);
        break;
    case TKIND_FITS:
        tbfudf(t, cols.data(), n, row);
        break;
    default:
        messed_up("tbrudf");
    }
    t->changed = 1;
}

// Sets a range of rows to null in their full width. Unlike tbrudf it does not extend the table: a
// range starting past the end does nothing, and one running over the end is cut there.
void tbrnll(IRAFPointer tp, int firstrow, int lastrow) {
    TbTable* t = tbtptr(tp, "tbrnll");
    if (lastrow < firstrow) tb_error(TERR_GENERAL, "tbrnll:  lastrow is less than firstrow");
    if (firstrow < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    int first, last;
    if (t->has_row_selector) {
        if (firstrow > t->selected_nrows) return;
        first = rstrom(t->selected_rows, firstrow);
        // With rows 2, 5 and 9 selected in a table of 12, firstrow 2 gives first 5, and lastrow 4,
        // being past the selection, gives last 12. The format routines get first and last as one
        // range of table rows.
        last = lastrow > t->selected_nrows ? t->nrows : rstrom(t->selected_rows, lastrow);
    } else {
        if (firstrow > t->nrows) return;
        first = firstrow;
        // Cuts the range at the last existing row: for 10 rows, a request for 8 to 20 covers 8 to
        // 10.
        last = lastrow < t->nrows ? lastrow : t->nrows;
    }
    switch (t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxnll(t, first, last);
        break;
    case TKIND_COLUMN_ORDERED:
        tbynll(t, first, last);
        break;
    case TKIND_TEXT:
        tbznll(t, first, last);
        break;
    case TKIND_FITS:
        tbfnll(t, first, last);
        break;
    default:
        messed_up("tbrnll");
    }
    t->changed = 1;
}
