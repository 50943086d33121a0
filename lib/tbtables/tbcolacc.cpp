// Column access: one column over a range of rows in one call, in the
// caller's type. The range is given in selected rows and mapped through the
// row selector; the storage format moves every table row from the first
// mapped row to the last, so the mapped rows must be consecutive (a range
// across rows that the selector leaves out is refused, because the caller's
// arrays hold one value per selected row). FITS tables are served in runs
// of rows, one CFITSIO call per run (fits/runs.h), and cell by cell for
// what a run cannot serve.
#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/fits/runs.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbfamily.h"
#include "lib/tbtables/tbselect.h"
#include "lib/tbtables/tbstr.h"

namespace {

constexpr TbNames CG = {{"tbcgtb", "tbcgts", "tbcgti", "tbcgtr", "tbcgtd", "tbcgtt"}};
constexpr TbNames CP = {{"tbcptb", "tbcpts", "tbcpti", "tbcptr", "tbcptd", "tbcptt"}};

[[noreturn]] void messed_up(const char* who) { tb_errorf(TERR_BAD_TABLE_TYPE, "%s:  table type is messed up", who); }

// Refuses a range of selected rows whose table rows are not consecutive;
// rows beyond the selection are appended after the last table row.
void check_span(const TbTable* t, int firstrow, int lastrow, const char* who) {
    if (!t->has_row_selector || firstrow < 1 || firstrow > t->selected_nrows) return;
    int lim = lastrow < t->selected_nrows ? lastrow : t->selected_nrows;
    bool gap = rstrom(t->selected_rows, lim) - rstrom(t->selected_rows, firstrow) != lim - firstrow;
    if (lastrow > t->selected_nrows && rstrom(t->selected_rows, t->selected_nrows) != t->nrows) gap = true;
    if (gap) tb_errorf(TERR_GENERAL, "%s:  the rows include rows that the row selector leaves out", who);
}

struct Range {
    TbTable* t;   // the table
    TbColumn* c;  // the column
    int first;    // first table row
    int last;     // last table row
};

Range get_range(const char* who, IRAFPointer tp, IRAFPointer cp, int firstrow, int lastrow) {
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    int first = tbs_read_row(t, firstrow);
    int last = tbs_read_row(t, lastrow);
    check_span(t, firstrow, lastrow, who);
    return {t, c, first, last};
}

Range put_range(const char* who, IRAFPointer tp, IRAFPointer cp, int firstrow, int lastrow) {
    TbTable* t = tbtptr(tp, who);
    TbColumn* c = tbcptr(t, cp, who);
    if (t->write_protected) tb_error(TERR_READONLY, "can't write to table; it's readonly");
    if (lastrow < firstrow) tb_errorf(TERR_GENERAL, "%s:  lastrow is less than firstrow", who);
    if (firstrow < 1) tb_error(TERR_GENERAL, "row number less than one is invalid");
    check_span(t, firstrow, lastrow, who);
    // The last row first: the table is extended to the end of the range at once.
    int last = tbs_extend_row(t, lastrow);
    int first = tbs_extend_row(t, firstrow);
    return {t, c, first, last};
}

// The null flag of a value read cell by cell.
template <TbType T>
int value_null(tb_ctype<T> v) {
    return tbe_caller_null<T>(v) ? 1 : 0;
}

int text_null(const XCHAR* s) { return s[0] == 0 || tbstreq8(s, "INDEF") ? 1 : 0; }

// A FITS Boolean is read through the int get: INDEF_INT is a null false,
// else true exactly for 1.
void fits_bool(TbTable* t, TbColumn* c, int row, int& value, int& null) {
    int v = 0;
    tbfagi(t, c, row, &v, 1, 1);
    null = v == INDEF_INT ? 1 : 0;
    value = v == 1 ? 1 : 0;
}

template <TbType T>
void col_get(IRAFPointer tp, IRAFPointer cp, tb_ctype<T>* values, int* nullflag, int firstrow, int lastrow) {
    using F = TbFam<T>;
    Range r = get_range(CG.n[T], tp, cp, firstrow, lastrow);
    if (r.last < r.first) return;
    switch (r.t->table_type) {
    case TKIND_ROW_ORDERED:
        F::xcg(r.t, r.c, values, nullflag, r.first, r.last);
        return;
    case TKIND_COLUMN_ORDERED:
        F::ycg(r.t, r.c, values, nullflag, r.first, r.last);
        return;
    case TKIND_TEXT:
        F::zcg(r.t, r.c, values, nullflag, r.first, r.last);
        return;
    case TKIND_FITS: {
        int done;
        if constexpr (T == TB_BOOL) {
            done = tbf_run_get<TB_INT>(r.t, r.c, values, r.first, r.last);
            for (int k = 0; k < done; k++) {
                nullflag[k] = values[k] == INDEF_INT ? 1 : 0;
                values[k] = values[k] == 1 ? 1 : 0;
            }
        } else {
            done = tbf_run_get<T>(r.t, r.c, values, r.first, r.last);
            for (int k = 0; k < done; k++) nullflag[k] = value_null<T>(values[k]);
        }
        for (int row = r.first + done, k = done; row <= r.last; row++, k++) {
            if constexpr (T == TB_BOOL) {
                fits_bool(r.t, r.c, row, values[k], nullflag[k]);
            } else {
                F::fag(r.t, r.c, row, &values[k], 1, 1);
                nullflag[k] = value_null<T>(values[k]);
            }
        }
        return;
    }
    default:
        messed_up(CG.n[T]);
    }
}

template <TbType T>
void col_put(IRAFPointer tp, IRAFPointer cp, const tb_ctype<T>* values, int firstrow, int lastrow) {
    using F = TbFam<T>;
    Range r = put_range(CP.n[T], tp, cp, firstrow, lastrow);
    switch (r.t->table_type) {
    case TKIND_ROW_ORDERED:
        F::xcp(r.t, r.c, values, r.first, r.last);
        break;
    case TKIND_COLUMN_ORDERED:
        F::ycp(r.t, r.c, values, r.first, r.last);
        break;
    case TKIND_TEXT:
        F::zcp(r.t, r.c, values, r.first, r.last);
        break;
    case TKIND_FITS: {
        int done = tbf_run_put<T>(r.t, r.c, values, r.first, r.last);
        for (int row = r.first + done, k = done; row <= r.last; row++, k++) F::fap(r.t, r.c, row, &values[k], 1, 1);
        break;
    }
    default:
        messed_up(CP.n[T]);
    }
    r.t->changed = 1;
}

}  // namespace

void tbcgtd(IRAFPointer tp, IRAFPointer cp, double* values, int* nullflag, int firstrow, int lastrow) {
    col_get<TB_DOUBLE>(tp, cp, values, nullflag, firstrow, lastrow);
}
void tbcgtr(IRAFPointer tp, IRAFPointer cp, float* values, int* nullflag, int firstrow, int lastrow) {
    col_get<TB_REAL>(tp, cp, values, nullflag, firstrow, lastrow);
}
void tbcgti(IRAFPointer tp, IRAFPointer cp, int* values, int* nullflag, int firstrow, int lastrow) {
    col_get<TB_INT>(tp, cp, values, nullflag, firstrow, lastrow);
}
void tbcgts(IRAFPointer tp, IRAFPointer cp, short* values, int* nullflag, int firstrow, int lastrow) {
    col_get<TB_SHORT>(tp, cp, values, nullflag, firstrow, lastrow);
}
void tbcgtb(IRAFPointer tp, IRAFPointer cp, int* values, int* nullflag, int firstrow, int lastrow) {
    col_get<TB_BOOL>(tp, cp, values, nullflag, firstrow, lastrow);
}

void tbcgtt(IRAFPointer tp, IRAFPointer cp, XCHAR* values, int* nullflag, int lenstr, int firstrow, int lastrow) {
    const char* who = CG.n[TB_TEXT_KIND];
    Range r = get_range(who, tp, cp, firstrow, lastrow);
    if (r.last < r.first) return;
    if (lenstr < 0) lenstr = 0;
    switch (r.t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxcgt(r.t, r.c, values, nullflag, lenstr, r.first, r.last);
        return;
    case TKIND_COLUMN_ORDERED:
        tbycgt(r.t, r.c, values, nullflag, lenstr, r.first, r.last);
        return;
    case TKIND_TEXT:
        tbzcgt(r.t, r.c, values, nullflag, lenstr, r.first, r.last);
        return;
    case TKIND_FITS: {
        int done = tbf_run_gett(r.t, r.c, values, lenstr, r.first, r.last);
        for (int k = 0; k < done; k++) nullflag[k] = text_null(values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1));
        for (int row = r.first + done, k = done; row <= r.last; row++, k++) {
            XCHAR* slot = values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1);
            tbfagt(r.t, r.c, row, slot, lenstr, 1, 1);
            nullflag[k] = text_null(slot);
        }
        return;
    }
    default:
        messed_up(who);
    }
}

void tbcptd(IRAFPointer tp, IRAFPointer cp, const double* values, int firstrow, int lastrow) {
    col_put<TB_DOUBLE>(tp, cp, values, firstrow, lastrow);
}
void tbcptr(IRAFPointer tp, IRAFPointer cp, const float* values, int firstrow, int lastrow) {
    col_put<TB_REAL>(tp, cp, values, firstrow, lastrow);
}
void tbcpti(IRAFPointer tp, IRAFPointer cp, const int* values, int firstrow, int lastrow) {
    col_put<TB_INT>(tp, cp, values, firstrow, lastrow);
}
void tbcpts(IRAFPointer tp, IRAFPointer cp, const short* values, int firstrow, int lastrow) {
    col_put<TB_SHORT>(tp, cp, values, firstrow, lastrow);
}
void tbcptb(IRAFPointer tp, IRAFPointer cp, const int* values, int firstrow, int lastrow) {
    col_put<TB_BOOL>(tp, cp, values, firstrow, lastrow);
}

void tbcptt(IRAFPointer tp, IRAFPointer cp, const XCHAR* values, int lenstr, int firstrow, int lastrow) {
    const char* who = CP.n[TB_TEXT_KIND];
    Range r = put_range(who, tp, cp, firstrow, lastrow);
    if (lenstr < 0) lenstr = 0;
    switch (r.t->table_type) {
    case TKIND_ROW_ORDERED:
        tbxcpt(r.t, r.c, values, lenstr, r.first, r.last);
        break;
    case TKIND_COLUMN_ORDERED:
        tbycpt(r.t, r.c, values, lenstr, r.first, r.last);
        break;
    case TKIND_TEXT:
        tbzcpt(r.t, r.c, values, lenstr, r.first, r.last);
        break;
    case TKIND_FITS: {
        int done = tbf_run_putt(r.t, r.c, values, lenstr, r.first, r.last);
        for (int row = r.first + done, k = done; row <= r.last; row++, k++)
            tbfapt(r.t, r.c, row, values + static_cast<size_t>(k) * (static_cast<size_t>(lenstr) + 1), lenstr, 1, 1);
        break;
    }
    default:
        messed_up(who);
    }
    r.t->changed = 1;
}
