// Array access: a run of consecutive elements of one cell in the caller's
// type. A single first element is a cell and goes through the cell access
// on any table; longer runs go to the row-ordered or FITS format, which
// check the run against the cell and report how many elements they read.
#include <vector>

#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbfamily.h"
#include "lib/tbtables/tbselect.h"

namespace {

// Indexed by the TbType value, so the names must stay in the order of the kinds: bool, short, int,
// real, double, text. They serve only as the routine name in error messages.
constexpr TbNames AG = {{"tbagtb", "tbagts", "tbagti", "tbagtr", "tbagtd", "tbagtt"}};
constexpr TbNames AP = {{"tbaptb", "tbapts", "tbapti", "tbaptr", "tbaptd", "tbaptt"}};

// Tests lower bounds only; the upper limits are left to the row mapping and the format routines.
// Callers run it ahead of the empty-run test, so row 0 raises even when nelem is 0.
void check_args(int selrow, int first, const char* who) {
    if (selrow < 1 || first < 1) tb_errorf(TERR_GENERAL, "%s:  invalid row or element number", who);
}

// T is the caller's type; the column's own type plays no part in the dispatch here. The count from
// the format routine is passed back unchanged, so it can differ from nelem.
template <TbType T>
int array_get(IRAFPointer tp, IRAFPointer cp, int selrow, tb_ctype<T>* values, int first, int nelem) {
    using F = TbFam<T>;
    const char* who = AG.n[T];
    check_args(selrow, first, who);
    // An empty run ends before the handles are looked up, so a call with nelem 0 does not prove
    // that tp and cp are valid.
    if (nelem < 1) return 0;
    // The test looks at the request, not at the length of the cell: first 1 with nelem 1 also
    // takes this way on an array column. On a text or column-ordered table, first 2 or nelem 2
    // ends in the error below.
    if (first == 1 && nelem == 1) {
        F::egt(tp, cp, selrow, values[0]);
        return 1;
    }
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    // The format routines take a table row, so the caller's selected row is mapped before either
    // of them is called.
    int row = tbs_read_row(t, selrow);
    if (t->table_type == TKIND_ROW_ORDERED) return F::xag(t, c, row, values, first, nelem);
    if (t->table_type == TKIND_FITS) return F::fag(t, c, row, values, first, nelem);
    tb_error(TERR_GENERAL, "can't read an array from this type of table");
}

// Unlike array_get it reports no count, and it looks up the table before the single-element case
// because that branch also sets the changed flag.
template <TbType T>
void array_put(IRAFPointer tp, IRAFPointer cp, int selrow, const tb_ctype<T>* values, int first, int nelem) {
    using F = TbFam<T>;
    const char* who = AP.n[T];
    check_args(selrow, first, who);
    if (nelem < 1) return;
    TbTable* t = tbtptr(tp, who);
    if (first == 1 && nelem == 1) {
        F::ept(tp, cp, selrow, values[0]);
        t->changed = 1;
        return;
    }
    TbColumn* c = tbcptr(t, cp, who);
    // Refusing the table kind has to come before the row is extended, or a failed put could leave
    // new rows behind.
    if (t->table_type != TKIND_ROW_ORDERED && t->table_type != TKIND_FITS)
        tb_error(TERR_GENERAL, "can't write an array to this type of table");
    int row = tbs_extend_row1(t, selrow);
    if (t->table_type == TKIND_ROW_ORDERED)
        F::xap(t, c, row, values, first, nelem);
    else
        F::fap(t, c, row, values, first, nelem);
    t->changed = 1;
}

}  // namespace

int tbagtd(IRAFPointer tp, IRAFPointer cp, int selrow, double* values, int first, int nelem) {
    return array_get<TB_DOUBLE>(tp, cp, selrow, values, first, nelem);
}
int tbagtr(IRAFPointer tp, IRAFPointer cp, int selrow, float* values, int first, int nelem) {
    return array_get<TB_REAL>(tp, cp, selrow, values, first, nelem);
}
int tbagti(IRAFPointer tp, IRAFPointer cp, int selrow, int* values, int first, int nelem) {
    return array_get<TB_INT>(tp, cp, selrow, values, first, nelem);
}
int tbagts(IRAFPointer tp, IRAFPointer cp, int selrow, short* values, int first, int nelem) {
    return array_get<TB_SHORT>(tp, cp, selrow, values, first, nelem);
}
// Booleans travel as int, one int per element.
int tbagtb(IRAFPointer tp, IRAFPointer cp, int selrow, int* values, int first, int nelem) {
    return array_get<TB_BOOL>(tp, cp, selrow, values, first, nelem);
}

// Text repeats the steps of array_get by hand because its calls also carry maxch.
int tbagtt(IRAFPointer tp, IRAFPointer cp, int selrow, XCHAR* values, int maxch, int first, int nelem) {
    const char* who = AG.n[TB_TEXT_KIND];
    check_args(selrow, first, who);
    if (nelem < 1) return 0;
    if (maxch < 0) maxch = 0;
    // selrow goes on unmapped, since tbegtt maps it itself; mapping it here too would apply a row
    // selector twice.
    if (first == 1 && nelem == 1) {
        tbegtt(tp, cp, selrow, values, maxch);
        return 1;
    }
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    int row = tbs_read_row(t, selrow);
    if (t->table_type == TKIND_ROW_ORDERED) return tbxagt(t, c, row, values, maxch, first, nelem);
    if (t->table_type == TKIND_FITS) return tbfagt(t, c, row, values, maxch, first, nelem);
    tb_error(TERR_GENERAL, "can't read an array from this type of table");
}

void tbaptd(IRAFPointer tp, IRAFPointer cp, int selrow, const double* values, int first, int nelem) {
    array_put<TB_DOUBLE>(tp, cp, selrow, values, first, nelem);
}
void tbaptr(IRAFPointer tp, IRAFPointer cp, int selrow, const float* values, int first, int nelem) {
    array_put<TB_REAL>(tp, cp, selrow, values, first, nelem);
}
void tbapti(IRAFPointer tp, IRAFPointer cp, int selrow, const int* values, int first, int nelem) {
    array_put<TB_INT>(tp, cp, selrow, values, first, nelem);
}
void tbapts(IRAFPointer tp, IRAFPointer cp, int selrow, const short* values, int first, int nelem) {
    array_put<TB_SHORT>(tp, cp, selrow, values, first, nelem);
}
void tbaptb(IRAFPointer tp, IRAFPointer cp, int selrow, const int* values, int first, int nelem) {
    array_put<TB_BOOL>(tp, cp, selrow, values, first, nelem);
}

void tbaptt(IRAFPointer tp, IRAFPointer cp, int selrow, const XCHAR* values, int maxch, int first, int nelem) {
    const char* who = AP.n[TB_TEXT_KIND];
    check_args(selrow, first, who);
    if (nelem < 1) return;
    // Must precede the copy below, where a negative maxch would put the end of the range before
    // its start.
    if (maxch < 0) maxch = 0;
    TbTable* t = tbtptr(tp, who);
    if (first == 1 && nelem == 1) {
        // The cell put takes a terminated text: at most maxch characters of the slot.
        std::vector<XCHAR> one(values, values + maxch);
        // tbeptt gets no length, so this zero ends a text that fills its slot: with maxch 3, "abc"
        // becomes a, b, c, 0. With maxch 0 the copy is just the zero, an empty text.
        one.push_back(0);
        tbeptt(tp, cp, selrow, one.data());
        t->changed = 1;
        return;
    }
    TbColumn* c = tbcptr(t, cp, who);
    if (t->table_type != TKIND_ROW_ORDERED && t->table_type != TKIND_FITS)
        tb_error(TERR_GENERAL, "can't write an array to this type of table");
    // Reached only for the two kinds accepted above, so the else branch below can only mean FITS.
    int row = tbs_extend_row1(t, selrow);
    if (t->table_type == TKIND_ROW_ORDERED)
        tbxapt(t, c, row, values, maxch, first, nelem);
    else
        tbfapt(t, c, row, values, maxch, first, nelem);
    t->changed = 1;
}
