// Column definition: new columns of a new or open table, element lengths
// and default print formats, the copy of a template's columns, row-length
// changes and array dimensions.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Stands in a tbtchs call for a size that is not to change, such as the column slots when those
// allocated are enough.
constexpr int KEEP = -1;
constexpr int TB_FITS_NAME_CHARS = 68;  // characters of a string value in one FITS card

// Names, units and formats arrive as one flat array with TB_NAME_SLOT characters to an entry. The
// index is widened before the product, so the offset is not computed in int.
const XCHAR* slot(const XCHAR* array, int i) { return array + static_cast<size_t>(i) * TB_NAME_SLOT; }

// Characters of a column name a table of the kind keeps: a binary table's
// column record holds 20, a FITS TTYPEn string 68, a text table's column
// line all that the descriptor holds.
int name_room(int kind) {
    switch (kind) {
    case TKIND_ROW_ORDERED:
    case TKIND_COLUMN_ORDERED:
        return TB_REC_NAME_BYTES;
    case TKIND_FITS:
        return TB_FITS_NAME_CHARS;
    default:
        return TB_COLTEXT_CHARS;
    }
}

// Counts to the terminating zero without a limit, so the string must be terminated. The full
// length is what refuse_long_name needs; a cut copy would hide the excess.
int name_length(const XCHAR* s) {
    int n = 0;
    while (s[n] != 0) n++;
    return n;
}

// Whether two names are one once both are cut to room characters; names
// are compared without regard to case, as lookups find them.
bool same_name(const XCHAR* a, const XCHAR* b, int room) {
    // Reaching the end of the loop means the first room characters agree, whatever follows them:
    // with room 20, two names of 24 characters that differ only in the last one are the same name.
    // The zero test comes after the comparison, so it is met only when both names end at that
    // place.
    for (int i = 0; i < room; i++) {
        if (hrt_hlower(a[i]) != hrt_hlower(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// A second column of one name would be found by no lookup: the table's
// columns and the new ones must all differ.
void refuse_repeated_names(TbTable* t, const XCHAR* colname, int numcols, const char* who) {
    // Compared at the length the descriptor holds, not at what the table kind keeps; the narrower
    // comparison is made in tbcnck.
    int room = TB_COLTEXT_CHARS;
    for (int i = 0; i < numcols; i++) {
        const XCHAR* name = slot(colname, i);
        for (int j = 1; j <= t->ncols; j++)
            if (same_name(name, tb_column_of(t, j)->cname, room))
                tb_errorf(TERR_GENERAL, "%s:  column `%s' already exists", who, tbstrto8(name).c_str());
        // Only the earlier names of the list are looked at, so a name never meets itself and each
        // pair is compared once.
        for (int k = 0; k < i; k++)
            if (same_name(name, slot(colname, k), room))
                tb_errorf(TERR_GENERAL, "%s:  column `%s' is given twice", who, tbstrto8(name).c_str());
    }
}

void refuse_long_name(const TbTable* t, const XCHAR* name, const char* who) {
    // The limit itself is allowed: a row-ordered table takes a name of 20 characters and refuses
    // one of 21.
    int room = name_room(t->table_type);
    if (name_length(name) > room)
        tb_errorf(TERR_GENERAL, "%s:  column name `%s' is too long; this table keeps at most %d characters", who,
                  tbstrto8(name).c_str(), room);
}

// Row-ordered tables and FITS binary tables hold arrays; a FITS ASCII
// table, like the other kinds, holds one value a cell.
bool holds_arrays(const TbTable* t) {
    return t->table_type == TKIND_ROW_ORDERED ||
           (t->table_type == TKIND_FITS && t->table_subtype != TSUB_FITS_ASCII);
}

}  // namespace

// Checks the columns against the kind the table has now and changes nothing; the first column that
// does not fit raises an error.
void tbcnck(IRAFPointer tp) {
    TbTable* t = tbtptr(tp, "tbcnck");
    // Columns may reach a table before its kind is final (a template of
    // another kind, a kind set after tbcdef): a kind without arrays would
    // keep only the first element of each.
    if (!holds_arrays(t))
        for (int i = 1; i <= t->ncols; i++)
            if (tb_column_of(t, i)->nelem > 1) tb_error(TERR_GENERAL, "This table type doesn't support arrays.");
    // Names that differed when they were defined can fall together here. Two names of 25
    // characters that differ only in the last pass refuse_repeated_names, but are one name in a
    // binary table, which keeps 20.
    int room = name_room(t->table_type);
    for (int i = 1; i <= t->ncols; i++)
        for (int j = 1; j < i; j++) {
            const XCHAR* a = tb_column_of(t, j)->cname;
            const XCHAR* b = tb_column_of(t, i)->cname;
            if (same_name(a, b, room))
                tb_errorf(TERR_GENERAL,
                          "columns `%s' and `%s' would have one name: this table keeps %d characters of a name",
                          tbstrto8(a).c_str(), tbstrto8(b).c_str(), room);
        }
}

// The checks for a rename, made before tbcnam touches the descriptor, so the messages carry that
// name. The column itself is skipped in the comparison, which lets a rename change only the case
// of its letters.
void tbcrnk(IRAFPointer tp, IRAFPointer cp, const XCHAR* colname) {
    TbTable* t = tbtptr(tp, "tbcnam");
    refuse_long_name(t, colname, "tbcnam");
    for (int j = 1; j <= t->ncols; j++)
        if (t->colptr[j - 1] != cp && same_name(colname, tb_column_of(t, j)->cname, TB_COLTEXT_CHARS))
            tb_errorf(TERR_GENERAL, "tbcnam:  column `%s' already exists", tbstrto8(colname).c_str());
}

// Gives the length of one element in units of two bytes: 1 for a short, 2 for an int, a real or a
// Boolean, 4 for a double. An unknown type raises an error, so callers need not test the result.
void tbbaln(int datatype, int& stored, int& length) {
    stored = datatype;
    switch (datatype) {
    case DTYPE_BOOL:
    case DTYPE_INT:
    case DTYPE_REAL:
        length = 2;
        return;
    case DTYPE_SHORT:
        length = 1;
        return;
    case DTYPE_DOUBLE:
        length = 4;
        return;
    default:
        if (datatype < 0) {
            if (-datatype > DTYPE_STRING_MAX) tb_error(TERR_BAD_DATATYPE, "char string column can't be that wide");
            // A negative type is a string of that many characters, packed two to a unit and
            // rounded up: -5 gives (1 + 5) / 2 = 3 units, and -4 gives 5 / 2 = 2.
            length = (1 - datatype) / 2;
            return;
        }
        tb_error(TERR_BAD_DATATYPE, "invalid data type for a table column");
    }
}

// A format that begins with a percent sign is taken as given, cut to maxch characters; its
// remainder is not checked. Anything else, a null pointer or an empty string included, selects the
// default for the type.
void tbbadf(const XCHAR* colfmt, int datatype, int length, XCHAR* format, int maxch) {
    if (colfmt != nullptr && colfmt[0] == '%') {
        tbstrcpy(format, colfmt, maxch);
        return;
    }
    std::string f;
    switch (datatype) {
    case DTYPE_BOOL:
        f = "%6b";
        break;
    case DTYPE_SHORT:
    case DTYPE_INT:
        f = "%11d";
        break;
    case DTYPE_REAL:
        f = "%15.7g";
        break;
    case DTYPE_DOUBLE:
        f = "%25.16g";
        break;
    case DTYPE_CHAR:
        // This type does not carry its width, so the width comes from the cell: 3 units give a
        // field of 6 characters.
        f = "%-" + std::to_string(2 * length) + "s";
        break;
    default:
        // The width is the declared one, not the rounded cell: type -5 prints in 5 characters
        // although its cell has room for 6.
        f = datatype < 0 ? "%-" + std::to_string(-datatype) + "s" : "";
    }
    tbstrfrom8(format, f.c_str(), maxch);
}

// Appends column descriptors to the table in memory and returns their handles in cp. Write
// protection, array support and the writing of new columns to an open binary or FITS file are the
// business of tbcdef.
void tbcadd(IRAFPointer tp, IRAFPointer cp[], const XCHAR* colname, const XCHAR* colunits, const XCHAR* colfmt,
            const int datatype[], const int nelem[], int numcols) {
    TbTable* t = tbtptr(tp, "tbcadd");
    // Five slots are added beyond the need, so that a few more columns fit without another resize:
    // 3 columns and 4 new ones with 5 slots allocated give 12. Unused slots hold 0.
    if (t->ncols + numcols > t->alloc_cols) {
        t->alloc_cols = t->ncols + numcols + 5;
        t->colptr.resize(t->alloc_cols, 0);
    }
    refuse_repeated_names(t, colname, numcols, "tbcadd");
    for (int i = 0; i < numcols; i++) {
        int stored, length;
        // The type is checked before the descriptor is made, so a bad type leaves no descriptor
        // behind for its entry. Entries before it have been added by then.
        tbbaln(datatype[i], stored, length);
        XCHAR format[TB_COLTEXT_CHARS + 1];
        tbbadf(slot(colfmt, i), datatype[i], length, format, TB_COLTEXT_CHARS);
        IRAFPointer h = tb_new_column(tp);
        TbColumn* c = tb_column_or_null(h);
        // The end of the last column, where the new one begins: offset 6 and length 4 give 10. It
        // must be taken before ncols is raised, since the last column would then be the new one.
        int prev_end = t->ncols > 0 ? tb_column_of(t, t->ncols)->row_offset + tb_column_of(t, t->ncols)->cell_length : 0;
        t->ncols++;
        if (static_cast<int>(t->colptr.size()) < t->ncols) t->colptr.resize(t->ncols, 0);
        // A slot beyond the counted columns may still own a descriptor, left there when tbcdef
        // took back a failed definition. It is freed here before its handle is overwritten.
        if (t->colptr[t->ncols - 1] != 0) tb_free_column(t->colptr[t->ncols - 1]);
        t->colptr[t->ncols - 1] = h;
        c->colnum = t->ncols;
        c->datatype = stored;
        // A count below one means a single value. An array of 3 doubles takes 4 * 3 = 12 units.
        c->nelem = std::max(nelem[i], 1);
        c->cell_length = length * c->nelem;
        // A new column is stored in its own type, with a scale and zero that leave values as they
        // are.
        c->file_datatype = c->datatype;
        c->tscal = 1.0;
        c->tzero = 0.0;
        tbstrcpy(c->cname, slot(colname, i), TB_COLTEXT_CHARS);
        tbstrcpy(c->units, slot(colunits, i), TB_COLTEXT_CHARS);
        tbstrcpy(c->print_format, format, TB_COLTEXT_CHARS);
        // In an open text table tbzadd places the column, and the used length follows the row
        // length it leaves. A text table not yet open is laid out like the other kinds, each
        // column directly after the one before.
        if (t->table_type == TKIND_TEXT && t->file_open) {
            tbzadd(t, c);
            t->used_rowlen = t->rowlen;
        } else {
            c->row_offset = prev_end;
            t->used_rowlen = c->row_offset + c->cell_length;
        }
        cp[i] = h;
    }
}

void tbcdef(IRAFPointer tp, IRAFPointer cp[], const XCHAR* colname, const XCHAR* colunits, const XCHAR* colfmt,
            const int datatype[], const int nelem[], int numcols) {
    TbTable* t = tbtptr(tp, "tbcdef");
    if (t->write_protected) tb_error(TERR_READONLY, "can't define new columns in readonly table");
    // Kept to take the definition back after a failure; the old used length also tells tbxwnc
    // where the earlier columns end in a row.
    int old_ncols = t->ncols, old_used = t->used_rowlen;
    // A name the table cannot keep, or one it already has, is refused
    // before anything changes: cut or repeated, it would find another
    // column or none.
    for (int i = 0; i < numcols; i++) {
        cp[i] = 0;
        refuse_long_name(t, slot(colname, i), "tbcdef");
    }
    // Done here although tbcadd does it too, because by then tbtchs would already have resized the
    // table.
    refuse_repeated_names(t, colname, numcols, "tbcdef");
    if (!holds_arrays(t))
        for (int i = 0; i < numcols; i++)
            if (nelem[i] > 1) tb_error(TERR_GENERAL, "This table type doesn't support arrays.");
    int slots = t->ncols + numcols > t->alloc_cols ? t->ncols + numcols + 5 : KEEP;
    // Summed in 64 bits, so that a large element count reaches the limit test instead of wrapping:
    // 1000000000 doubles make 4000000000 units, which an int cannot hold. The loop also refuses a
    // bad type before the table is touched.
    int64_t rowlen = t->used_rowlen;
    for (int i = 0; i < numcols; i++) {
        int stored, length;
        tbbaln(datatype[i], stored, length);
        rowlen += int64_t{length} * std::max(nelem[i], 1);
    }
    if (rowlen > INT32_MAX / 4) tb_error(TERR_GENERAL, "tbcdef:  row length is too large");
    // The row length only grows. With 10 units used, 4 new ones and rows of 20, it stays 20 and
    // the columns go into the spare room.
    tbtchs(tp, KEEP, slots, rowlen < t->rowlen ? t->rowlen : static_cast<int>(rowlen), KEEP);
    tbcadd(tp, cp, colname, colunits, colfmt, datatype, nelem, numcols);
    // A table not yet open needs only the descriptors; the rest concerns the file.
    if (t->file_open) {
        std::vector<TbColumn*> cols(numcols);
        for (int i = 0; i < numcols; i++) cols[i] = tb_column_or_null(cp[i]);
        hrt_errrec err{};
        bool failed = hrt_iferr(
            [&] {
                // While a column selector is active, tbcnum counts selected columns only, so the
                // new ones are handed to the selector as well.
                if (t->has_col_selector)
                    for (TbColumn* c : cols) tbscol(t, c);
                switch (t->table_type) {
                case TKIND_ROW_ORDERED:
                    tbxwnc(t, cols.data(), numcols, old_used);
                    break;
                case TKIND_COLUMN_ORDERED:
                    tbywnc(t, cols.data(), numcols);
                    break;
                // The work for a text table was done in tbcadd, through tbzadd.
                case TKIND_TEXT:
                    break;
                case TKIND_FITS:
                    for (TbColumn* c : cols) tbfdef(t, c);
                    break;
                default:
                    tb_error(TERR_BAD_TABLE_TYPE, "tbcdef:  table type is messed up");
                }
                // The new columns count only once their data is in the file.
                tbtflu(tp);
            },
            &err);
        if (failed) {
            // Only the counts go back. The new descriptors stay in colptr past the last counted
            // column, out of reach of loops over ncols, and the caught error is then raised again.
            t->ncols = old_ncols;
            t->used_rowlen = old_used;
            hrt_error(err);
        }
    }
    t->changed = 1;
    // A null row prepared for the earlier columns does not cover the new ones.
    t->null_row_valid = 0;
}

// Passes one column to tbcdef as arrays of one entry, each string copied into a buffer of one
// slot. The caller's handle is set only after tbcdef returns, so an error leaves it as it was.
void tbcdef1(IRAFPointer tp, IRAFPointer& cp, const XCHAR* colname, const XCHAR* colunits, const XCHAR* colfmt,
             int datatype, int nelem) {
    XCHAR name[TB_NAME_SLOT], units[TB_NAME_SLOT], fmt[TB_NAME_SLOT];
    // The working buffer would cut a longer name without a word.
    if (name_length(colname) > TB_COLTEXT_CHARS) refuse_long_name(tbtptr(tp, "tbcdef"), colname, "tbcdef");
    tbstrcpy(name, colname, TB_COLTEXT_CHARS);
    tbstrcpy(units, colunits, TB_COLTEXT_CHARS);
    tbstrcpy(fmt, colfmt, TB_COLTEXT_CHARS);
    IRAFPointer h[1] = {0};
    tbcdef(tp, h, name, units, fmt, &datatype, &nelem, 1);
    cp = h[0];
}

void tbctpe(IRAFPointer tp, IRAFPointer template_tp) {
    TbTable* t = tbtptr(tp, "tbctpe");
    TbTable* tt = tbtptr(template_tp, "tbctpe");
    // The template's kind is taken over only when neither table is FITS; otherwise the new table
    // keeps its own.
    if (t->table_type != TKIND_FITS && tt->table_type != TKIND_FITS) t->table_type = tt->table_type;
    if (tt->table_type == TKIND_TEXT) t->table_subtype = tt->table_subtype;
    // The columns below are fetched through tbcnum, which counts selected columns under a
    // selector, so the count is asked for and not read from the template's ncols.
    int n = tbpsta(template_tp, TPAR_NCOLS);
    t->maxpar = tt->maxpar;
    t->alloc_rows = tt->alloc_rows;
    t->used_rowlen = tbpsta(template_tp, TPAR_USED_ROWLEN_CHARS);
    t->rowlen = tbpsta(template_tp, TPAR_ROWLEN_CHARS);
    t->data_start = tbtbod(t->maxpar, t->alloc_cols);
    if (static_cast<int>(t->colptr.size()) < n) t->colptr.resize(n, 0);
    if (t->alloc_cols < n) t->alloc_cols = n;
    int offset = 0;
    for (int j = 1; j <= n; j++) {
        TbColumn* from = tb_column_or_null(tbcnum(template_tp, j));
        IRAFPointer h = tb_new_column(tp);
        TbColumn* c = tb_column_or_null(h);
        *c = *from;
        // The assignment copied the whole descriptor, including the template's own handle and
        // table; both must be set again, or the copy would refer to the template.
        c->handle = h;
        c->table = tp;
        t->colptr[j - 1] = h;
        t->ncols = j;
        // Selected columns are numbered afresh and closed up: columns 1 and 3 with lengths 2 and 4
        // become 1 and 2 at offsets 0 and 2. Without a selector the numbers and offsets are the
        // template's.
        if (tt->has_col_selector) {
            c->colnum = j;
            c->row_offset = offset;
        }
        offset += c->cell_length;
    }
    t->ncols = n;
    // For these templates the offsets and the row length are computed from the cell lengths:
    // lengths 2, 4 and 1 give offsets 0, 2 and 6 and a row of 7.
    if (tt->table_type == TKIND_TEXT || tt->table_type == TKIND_FITS) {
        int sum = 0;
        for (int j = 1; j <= n; j++) {
            TbColumn* c = tb_column_of(t, j);
            c->row_offset = sum;
            sum += c->cell_length;
        }
        t->rowlen = sum;
        t->used_rowlen = sum;
    }
}

// Only row-ordered tables have their row length changed. The read-only test comes before that of
// the kind, so an open read-only column-ordered table raises an error, while text and FITS tables
// return quietly.
void tbcchg(IRAFPointer tp, int rowlen) {
    TbTable* t = tbtptr(tp, "tbcchg");
    if (t->file_open && t->write_protected &&
        (t->table_type == TKIND_ROW_ORDERED || t->table_type == TKIND_COLUMN_ORDERED))
        tb_error(TERR_READONLY, "tbcchg:  can't change the size of a readonly table");
    if (t->table_type != TKIND_ROW_ORDERED) return;
    if (!t->file_open) {
        if (rowlen > TB_MAX_ROW_UNITS) tb_error(TERR_GENERAL, "tbcchg:  row length is too large");
        t->rowlen = rowlen;
        return;
    }
    // Allows one more column for every 2 units of unused row, the length of an int or a real: 5
    // columns, 20 units used and rows of 30 ask for 10 slots. Slots are added only if fewer are
    // allocated.
    int slots = t->ncols + (rowlen - t->used_rowlen) / 2;
    tbtchs(tp, KEEP, slots > t->alloc_cols ? slots : KEEP, rowlen, KEEP);
}

void tbciga(IRAFPointer tp, IRAFPointer cp, int& ndim, int axlen[], int maxdim) {
    TbTable* t = tbtptr(tp, "tbciga");
    TbColumn* c = tbcptr(t, cp, "tbciga");
    if (t->table_type == TKIND_FITS) {
        tbfiga(t, c, ndim, axlen, maxdim);
        return;
    }
    // Outside FITS an array has no stored shape and counts as one axis. The dimension is reported
    // even when maxdim leaves no room for its length.
    ndim = 1;
    if (maxdim >= 1) axlen[0] = c->nelem;
}

void tbcisa(IRAFPointer tp, IRAFPointer cp, int ndim, const int axlen[]) {
    TbTable* t = tbtptr(tp, "tbcisa");
    TbColumn* c = tbcptr(t, cp, "tbcisa");
    // The product starts at 1, so no axes at all match a column of single values, and 3 by 4
    // matches 12 elements. With positive lengths, stopping once the product passes the int range
    // keeps it within 64 bits.
    int64_t product = 1;
    for (int i = 0; i < ndim && product <= INT32_MAX; i++) product *= axlen[i];
    if (product != c->nelem)
        tb_errorf(TERR_GENERAL, "tbcisa:  column `%s', actual array size=%d, specified size=%lld",
                  tbstrto8(c->cname).c_str(), c->nelem, static_cast<long long>(product));
    if (ndim > 7)
        tb_errorf(TERR_GENERAL, "tbcisa:  column `%s', dimension %d is too large", tbstrto8(c->cname).c_str(), ndim);
    // Only a FITS table records the shape; for the other kinds the call is a check of the sizes.
    if (t->table_type == TKIND_FITS) tbfisa(t, c, ndim, axlen);
}
