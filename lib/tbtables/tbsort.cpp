// Row sorting: a list of row numbers put in the order of the values of one
// or more key columns, without moving any row. Values are read through the
// single-cell and array gets, so every table kind and column type sorts.
//
// Order of one key, ascending: numbers in numeric order with the null after
// every value (two nulls equal; a NaN equal to anything); Booleans as
// shorts (false first); texts (at most 1023 characters, lower-cased when
// folding) in character-code order with the empty text last.
#include <algorithm>
#include <vector>

#include "lib/hostrt/hrt_char.h"
#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int TEXT_CHARS = 1023;  // characters read of one text cell or element

// The context of the sort in progress, for tbqcmp, which gets only the two
// row numbers. One sort at a time: a comparison must not start another sort.
struct SortContext {
    IRAFPointer tp;                // table being sorted
    std::vector<IRAFPointer> cp;   // copy of the key column handles, in priority order
    bool fold;                     // compare texts case-insensitively
};
SortContext savcmp{0, {}, false};

template <class T>
int order_of(T a, T b, bool a_null, bool b_null) {
    if (a == b) return 0;
    if (a_null) return 1;
    if (b_null) return -1;
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;  // unordered (NaN)
}

int order_text(XCHAR* a, XCHAR* b, bool fold) {
    if (fold) {
        hrt_hlower(a);
        hrt_hlower(b);
    }
    if (a[0] == b[0]) {
        int c = hrt_hcmp(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a[0] == 0) return 1;
    if (b[0] == 0) return -1;
    return a[0] < b[0] ? -1 : 1;
}

// Comparison of element (or cell) values of one key column.
int compare_scalar(IRAFPointer tp, IRAFPointer cp, int datatype, bool fold, int row1, int row2) {
    switch (datatype) {
    case DTYPE_INT:
    case DTYPE_LONG: {
        int a, b;
        tbegti(tp, cp, row1, a);
        tbegti(tp, cp, row2, b);
        return order_of(a, b, a == HRT_INDEFI, b == HRT_INDEFI);
    }
    case DTYPE_SHORT:
    case DTYPE_BOOL: {
        short a, b;
        tbegts(tp, cp, row1, a);
        tbegts(tp, cp, row2, b);
        return order_of(a, b, a == HRT_INDEFS, b == HRT_INDEFS);
    }
    case DTYPE_REAL: {
        float a, b;
        tbegtr(tp, cp, row1, a);
        tbegtr(tp, cp, row2, b);
        return order_of(a, b, hrt_isindefr(a), hrt_isindefr(b));
    }
    case DTYPE_DOUBLE: {
        double a, b;
        tbegtd(tp, cp, row1, a);
        tbegtd(tp, cp, row2, b);
        return order_of(a, b, hrt_isindefd(a), hrt_isindefd(b));
    }
    default: {
        XCHAR a[TEXT_CHARS + 1], b[TEXT_CHARS + 1];
        tbegtt(tp, cp, row1, a, TEXT_CHARS);
        tbegtt(tp, cp, row2, b, TEXT_CHARS);
        return order_text(a, b, fold);
    }
    }
}

// Both cells of an array column read whole, then compared element by element.
template <class T, class Get, class IsNull>
int compare_arrays(IRAFPointer tp, IRAFPointer cp, int nelem, int row1, int row2, Get get, IsNull is_null) {
    std::vector<T> a(static_cast<size_t>(nelem)), b(static_cast<size_t>(nelem));
    get(tp, cp, row1, a.data(), 1, nelem);
    get(tp, cp, row2, b.data(), 1, nelem);
    for (size_t i = 0; i < a.size(); i++) {
        int o = order_of(a[i], b[i], is_null(a[i]), is_null(b[i]));
        if (o != 0) return o;
    }
    return 0;
}

int compare_array(IRAFPointer tp, IRAFPointer cp, int datatype, int nelem, bool fold, int row1, int row2) {
    switch (datatype) {
    case DTYPE_INT:
    case DTYPE_LONG:
        return compare_arrays<int>(tp, cp, nelem, row1, row2, tbagti, [](int v) { return v == HRT_INDEFI; });
    case DTYPE_SHORT:
    case DTYPE_BOOL:
        return compare_arrays<short>(tp, cp, nelem, row1, row2, tbagts, [](short v) { return v == HRT_INDEFS; });
    case DTYPE_REAL:
        return compare_arrays<float>(tp, cp, nelem, row1, row2, tbagtr, [](float v) { return hrt_isindefr(v); });
    case DTYPE_DOUBLE:
        return compare_arrays<double>(tp, cp, nelem, row1, row2, tbagtd,
                                      [](double v) { return hrt_isindefd(v); });
    default: {
        XCHAR a[TEXT_CHARS + 1], b[TEXT_CHARS + 1];
        for (int i = 1; i <= nelem; i++) {
            a[0] = b[0] = 0;
            tbagtt(tp, cp, row1, a, TEXT_CHARS, i, 1);
            tbagtt(tp, cp, row2, b, TEXT_CHARS, i, 1);
            int o = order_text(a, b, fold);
            if (o != 0) return o;
        }
        return 0;
    }
    }
}

}  // namespace

int tbrcmp(IRAFPointer tp, int numcols, const IRAFPointer cp[], bool fold, int row1, int row2) {
    int order = 0;
    for (int k = 0; k < numcols && order == 0; k++) {
        int datatype = tbcigi(cp[k], CPAR_DATATYPE);
        int nelem = tbcigi(cp[k], CPAR_NELEM);
        order = nelem > 1 ? compare_array(tp, cp[k], datatype, nelem, fold, row1, row2)
                          : compare_scalar(tp, cp[k], datatype, fold, row1, row2);
    }
    return order;
}

int tbqcmp(const int* row1, const int* row2) {
    return tbrcmp(savcmp.tp, static_cast<int>(savcmp.cp.size()), savcmp.cp.data(), savcmp.fold, *row1, *row2);
}

// A merge sort rather than the C library's quicksort: errors of the gets
// travel as exceptions, which must not cross C frames, and a merge sort
// stays within the array even when NaNs make the order inconsistent. Rows
// equal on every key keep their order.
void tbtsrt(IRAFPointer tp, int numcols, const IRAFPointer cp[], bool fold, int nindex, int index[]) {
    if (nindex <= 1) return;
    savcmp.tp = tp;
    savcmp.cp.assign(cp, cp + std::max(numcols, 0));
    savcmp.fold = fold;
    struct Clear {
        ~Clear() { savcmp = {0, {}, false}; }
    } clear;
    std::stable_sort(index, index + nindex, [](const int& a, const int& b) { return tbqcmp(&a, &b) < 0; });
}
