// Column lookup by name or number, column information by parameter code,
// and the three attributes that may change after definition.
#include <string>

#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Folded copy of a name, at most 79 characters.
void fold(const XCHAR* in, XCHAR* out) {
    // The output must hold TB_COLTEXT_CHARS characters and the terminator.
    int n = tbstrcpy(out, in, TB_COLTEXT_CHARS);
    for (int i = 0; i < n; i++) out[i] = hrt_hlower(out[i]);
}

// The first argument must be folded already; only the second is folded here. A shorter second name
// fails at its terminator, before anything past it is read, and a longer one fails the last test.
bool folded_equal(const XCHAR* folded, const XCHAR* name) {
    int i = 0;
    for (; folded[i] != 0 && i < TB_COLTEXT_CHARS; i++)
        if (folded[i] != hrt_hlower(name[i])) return false;
    return name[i] == 0;
}

// The whole text read as a decimal integer with nothing after it.
bool whole_int(const XCHAR* s, int& n) {
    // The index stops at the first character not used, so 12 is accepted, while 12a and an empty
    // string are not.
    size_t ip = 0;
    if (hrt_ctoi(s, &ip, &n) == 0) return false;
    return s[ip] == 0;
}

}  // namespace

// Puts a handle or 0 in cp for each name; neither an unknown name nor an unknown table raises an
// error.
void tbcfnd(IRAFPointer tp, const XCHAR* colname, IRAFPointer cp[], int numcols) {
    TbTable* t = tb_table_or_null(tp);
    // The position is kept from one name to the next, so names asked for in table order are found
    // in few steps. After a match at column 3 of 5, the next search tries 3, 4, 5, 1 and 2.
    int p = 1;
    for (int i = 0; i < numcols; i++) {
        cp[i] = 0;
        if (t == nullptr) continue;
        XCHAR name[TB_COLTEXT_CHARS + 1];
        fold(colname + static_cast<size_t>(i) * TB_NAME_SLOT, name);
        int n;
        // In a text table a name that is a plain integer is a column number. It counts all
        // columns, even under a selector, and one out of range finds nothing: it is not tried as a
        // name afterwards.
        if (t->table_type == TKIND_TEXT && whole_int(name, n)) {
            if (n >= 1 && n <= t->ncols) cp[i] = t->colptr[n - 1];
            continue;
        }
        int start = p;
        for (int k = 0; k < t->ncols; k++) {
            if (p > t->ncols) p = 1;
            if (folded_equal(name, tb_column_of(t, p)->cname)) {
                cp[i] = t->colptr[p - 1];
                break;
            }
            p++;
        }
        if (cp[i] == 0) p = start;
    }
}

void tbcfnd1(IRAFPointer tp, const XCHAR* colname, IRAFPointer& cp) {
    XCHAR name[TB_NAME_SLOT];
    tbstrcpy(name, colname, TB_COLTEXT_CHARS);
    tbcfnd(tp, name, &cp, 1);
}

// Under a column selector, column numbers count the selected columns.
IRAFPointer tbcnum(IRAFPointer tp, int colnum) {
    TbTable* t = tb_table_or_null(tp);
    // A number out of range gives a zero handle and not an error.
    if (t == nullptr || colnum < 1) return 0;
    if (t->has_col_selector)
        return colnum <= t->selected_ncols ? tcscolumn(t->selected_cols[static_cast<size_t>(colnum) - 1]) : 0;
    return colnum <= t->ncols ? t->colptr[colnum - 1] : 0;
}

// The way back from a column to its selector descriptor, by a search through the selected columns.
// The result is 0 without a selector or when the column is not selected.
int tbcdes(IRAFPointer tp, IRAFPointer cp) {
    TbTable* t = tb_table_or_null(tp);
    if (t == nullptr || !t->has_col_selector || t->selected_ncols < 1) return 0;
    for (int i = 0; i < t->selected_ncols; i++)
        if (tcscolumn(t->selected_cols[static_cast<size_t>(i)]) == cp) return t->selected_cols[static_cast<size_t>(i)];
    return 0;
}

int tbcigi(IRAFPointer cp, int param) {
    TbColumn* c = tbcptr(cp, "tbcigi");
    switch (param) {
    case CPAR_DATATYPE:
        // This type is reported as a negative string length, two characters to a unit: a cell of 3
        // units gives -6.
        return c->datatype == DTYPE_CHAR ? -2 * c->cell_length : c->datatype;
    case CPAR_NUMBER:
        return c->colnum;
    // Takes the digits after the percent sign and an optional minus: %-12s gives 12 and %15.7g
    // gives 15.
    case CPAR_FORMAT_WIDTH: {
        const XCHAR* f = c->print_format;
        size_t ip = 0;
        if (f[ip] == '%') ip++;
        if (f[ip] == '-') ip++;
        // Only the digits right here count: the decoder would skip blanks.
        int width = 0;
        if (f[ip] >= '0' && f[ip] <= '9' && hrt_ctoi(f, &ip, &width) > 0) return width;
        // A format without a width falls back to the characters of the whole cell for strings,
        // else to 25, the widest of the numeric defaults in tbbadf.
        return c->datatype < 0 ? 2 * c->cell_length : 25;
    }
    case CPAR_NELEM:
        return c->nelem;
    default:
        tb_error(TERR_UNKNOWN_PARAM, "tbcigi:  unknown parameter");
    }
}

// The output needs room for maxch characters and the terminator; longer text is cut.
void tbcigt(IRAFPointer cp, int param, XCHAR* outstr, int maxch) {
    TbColumn* c = tbcptr(cp, "tbcigt");
    switch (param) {
    case CPAR_NAME:
        tbstrcpy(outstr, c->cname, maxch);
        return;
    case CPAR_UNITS:
        tbstrcpy(outstr, c->units, maxch);
        return;
    case CPAR_FORMAT:
        tbstrcpy(outstr, c->print_format, maxch);
        return;
    default:
        tb_error(TERR_UNKNOWN_PARAM, "tbcigt:  unknown parameter");
    }
}

// The three strings have no length argument, so each must hold TB_COLTEXT_CHARS characters and the
// terminator.
void tbcinf(IRAFPointer cp, int& colnum, XCHAR* colname, XCHAR* colunits, XCHAR* colfmt, int& datatype, int& nelem,
            int& lenfmt) {
    colnum = tbcigi(cp, CPAR_NUMBER);
    tbcigt(cp, CPAR_NAME, colname, TB_COLTEXT_CHARS);
    tbcigt(cp, CPAR_UNITS, colunits, TB_COLTEXT_CHARS);
    tbcigt(cp, CPAR_FORMAT, colfmt, TB_COLTEXT_CHARS);
    datatype = tbcigi(cp, CPAR_DATATYPE);
    nelem = tbcigi(cp, CPAR_NELEM);
    lenfmt = tbcigi(cp, CPAR_FORMAT_WIDTH);
}

namespace {

// Writes a changed column description to the table's file; a FITS table
// rewrites the one keyword that changed.
void write_column(TbTable* t, TbColumn* c, void (*fits_keyword)(TbTable*, TbColumn*)) {
    // In a read-only table the change stays in the descriptor in memory, without an error. Callers
    // must update the descriptor first, as the writers are given nothing else to take the new
    // value from.
    if (t->write_protected) return;
    if (t->table_type == TKIND_FITS)
        fits_keyword(t, c);
    else
        tbcwcd(t, c);
    t->changed = 1;
}

}  // namespace

void tbcnam(IRAFPointer tp, IRAFPointer cp, const XCHAR* colname) {
    TbTable* t = tbtptr(tp, "tbcnam");
    TbColumn* c = tbcptr(t, cp, "tbcnam");
    // Comes before the copy, so a refused name leaves the old one in place.
    tbcrnk(tp, cp, colname);
    tbstrcpy(c->cname, colname, TB_COLTEXT_CHARS);
    write_column(t, c, tbfnam);
}

void tbcnit(IRAFPointer tp, IRAFPointer cp, const XCHAR* colunits) {
    TbTable* t = tbtptr(tp, "tbcnit");
    TbColumn* c = tbcptr(t, cp, "tbcnit");
    tbstrcpy(c->units, colunits, TB_COLTEXT_CHARS);
    write_column(t, c, tbfnit);
}

void tbcfmt(IRAFPointer tp, IRAFPointer cp, const XCHAR* colfmt) {
    TbTable* t = tbtptr(tp, "tbcfmt");
    TbColumn* c = tbcptr(t, cp, "tbcfmt");
    // A text that does not begin with a percent sign restores the default, so an empty one gives
    // an int column %11d again.
    tbbadf(colfmt, c->datatype, c->cell_length, c->print_format, TB_COLTEXT_CHARS);
    write_column(t, c, tbffmt);
}
