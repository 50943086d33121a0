// Row set operations. The search (rstfic, rstrom) gallops from the index of
// the previous search before it bisects, so that walking the set in ascending
// order costs a constant amount per call.
#include "lib/tbtables/selector/rowset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A copy of the ranges from some index to the end of a set; it lives only
// inside one insert or delete.
struct RangeTail {
    // Both vectors start at index 0, unlike the set's own arrays, and lo[k] pairs with hi[k].
    std::vector<int> lo;  // first row of each copied range
    std::vector<int> hi;  // last row of each copied range
};

RowSet* rst_new() {
    return new RowSet;
}

// rsttal: ranges index..nranges of the set.
RangeTail rsttal(const RowSet* set, int index) {
    // An index of nranges + 1 is allowed and gives an empty tail. The ranges are copied out
    // because callers next cut the set short and append, and those appends overwrite the same
    // array elements.
    RangeTail tail;
    for (int i = index; i <= set->nranges; i++) {
        tail.lo.push_back(set->range_lo[i]);
        tail.hi.push_back(set->range_hi[i]);
    }
    return tail;
}

// rstcot: append every range of the tail, moved by shift.
void rstcot(RowSet* set, const RangeTail& tail, int shift) {
    // Going through rstade rebuilds the cumulative counts and joins the first tail range to the
    // set when the two have become adjacent.
    for (size_t i = 0; i < tail.lo.size(); i++) rstade(set, tail.lo[i] + shift, tail.hi[i] + shift);
}

// Galloping then bisecting search over a non-decreasing array a[1..n] for the
// first index whose value is >= target; n + 1 when there is none.
int rst_search(const std::vector<int>& a, int n, int hint, int target) {
    // Throughout, a[lo] < target and a[hi] >= target, where 0 and n + 1 stand for ends that are
    // never read. With a = 10, 20, ..., 100, hint 2 and target 75, hi goes 3, 5, 9; bisecting 5..9
    // then gives index 8.
    int lo, hi;
    // A hint of 0 or n + 1 is normal, left by a reset or by a search that found nothing, and means
    // a plain bisection of the whole array.
    if (hint < 1 || hint > n) {
        lo = 0;
        hi = n + 1;
    } else if (a[hint] < target) {
        lo = hint;
        hi = hint + 1;
        int step = 1;
        for (;;) {
            if (hi > n) {
                hi = n + 1;
                break;
            }
            if (a[hi] >= target) break;
            step *= 2;
            lo = hi;
            hi = hi + step;
        }
    } else {
        // The downward gallop mirrors the upward one: from hint 8 with target 25 in the same
        // array, lo goes 7, 5, 1, and bisecting 1..5 gives 3.
        lo = hint - 1;
        hi = hint;
        int step = 1;
        for (;;) {
            if (lo < 1) {
                lo = 0;
                break;
            }
            if (a[lo] < target) break;
            hi = lo;
            lo = lo - 2 * step;
            step *= 2;
        }
    }
    while (lo + 1 < hi) {
        int mid = (lo + hi) / 2;
        if (a[mid] < target)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

}  // namespace

// Ranges must arrive in ascending order, with lo above the last range's hi; this is not checked.
// One that starts right after the last range extends it, which keeps ranges non-adjacent:
// appending 4:6 to {1:3} gives {1:6} with count 6, and 8:9 then starts a second range with count
// 8.
void rstade(RowSet* set, int lo, int hi) {
    int n = set->nranges;
    if (n > 0 && lo == set->range_hi[n] + 1) {
        set->range_hi[n] = hi;
        set->range_count[n] += hi - lo + 1;
        return;
    }
    n = ++set->nranges;
    int count = (n > 1 ? set->range_count[n - 1] : 0) + hi - lo + 1;
    // The arrays hold exactly the ranges ever used: a range past them is
    // appended (the vectors grow by themselves, nothing is zero-filled), one
    // within them, after an insert or delete cut the set short, overwritten.
    if (static_cast<size_t>(n) < set->range_lo.size()) {
        set->range_lo[n] = lo;
        set->range_hi[n] = hi;
        set->range_count[n] = count;
        return;
    }
    // Capacity is only looked at again when a vector had to grow.
    bool grows = set->range_lo.size() == set->range_lo.capacity() ||
                 set->range_hi.size() == set->range_hi.capacity() ||
                 set->range_count.size() == set->range_count.capacity();
    set->range_lo.push_back(lo);
    set->range_hi.push_back(hi);
    set->range_count.push_back(count);
    // One less than the smallest capacity, because element 0 of each array holds no range.
    if (grows)
        set->max_ranges = static_cast<int>(std::min({set->range_lo.capacity(), set->range_hi.capacity(),
                                                     set->range_count.capacity()}) - 1);
}

// Reserves storage without changing nranges or the array sizes, so rstade still appends in the
// usual way.
void rstres(RowSet* set, int nranges) {
    if (nranges <= set->max_ranges) return;
    size_t want = static_cast<size_t>(nranges) + 1;
    set->range_lo.reserve(want);
    set->range_hi.reserve(want);
    set->range_count.reserve(want);
    set->max_ranges = nranges;
}

// The range found need not contain row: in {3:5, 9:9}, row 4 gives 1, row 7 gives 2 although it
// lies in the gap before that range, and row 10 gives 3. Callers must therefore check the index
// against nranges and then compare range_lo.
int rstfic(RowSet* set, int row) {
    int i = rst_search(set->range_hi, set->nranges, set->last_range, row);
    set->last_range = i;
    return i;
}

// The swap is done on the caller's own variables. The test for 0 comes after it, so 5 and 0 also
// give an empty set.
RowSet* rstcre(int& lo, int& hi) {
    if (hi < lo) std::swap(lo, hi);
    RowSet* set = rst_new();
    if (lo != 0) rstade(set, lo, hi);
    return set;
}

RowSet* rstcoy(const RowSet* set) {
    RowSet* copy = new RowSet(*set);
    copy->last_range = 0;
    return copy;
}

void rstfre(RowSet*& set) {
    delete set;
    set = nullptr;
}

// Counts are cumulative, so the last range's count is the total.
int rstnem(const RowSet* set) { return set->nranges > 0 ? set->range_count[set->nranges] : 0; }

bool rstint(RowSet* set, int row) {
    int i = rstfic(set, row);
    return i <= set->nranges && row >= set->range_lo[i];
}

// Searches the counts instead of the rows, but shares the hint with rstfic since both number the
// same ranges. For {3:5, 9:9} the counts are 3 and 4, so n = 2 finds range 1 and gives 5 + 2 - 3 =
// 4.
int rstrom(RowSet* set, int n) {
    int i = rst_search(set->range_count, set->nranges, set->last_range, n);
    if (i > set->nranges) {
        set->last_range = set->nranges + 1;
        return 0;
    }
    int row = set->range_hi[i] + n - set->range_count[i];
    if (row < 1) {
        set->last_range = 0;
        return 0;
    }
    set->last_range = i;
    return row;
}

// A row that is already a member changes nothing. A row in a gap may close it: adding 4 to {1:3,
// 5:8} saves 5:8, cuts the set to {1:3}, extends that to 1:4, and the returning tail makes it 1:8.
void rstadl(RowSet* set, int row) {
    int i = rstfic(set, row);
    if (i > set->nranges) {
        rstade(set, row, row);
    } else if (row < set->range_lo[i]) {
        RangeTail tail = rsttal(set, i);
        set->nranges = i - 1;
        rstade(set, row, row);
        rstcot(set, tail, 0);
    }
}

void rstdel(RowSet* set, int row) {
    int i = rstfic(set, row);
    if (i > set->nranges || row < set->range_lo[i]) return;
    int lo = set->range_lo[i], hi = set->range_hi[i];
    // Must be saved before the set is cut: removing 5 from {1:9} leaves 1:4 and 6:9, one range
    // more than before, which would overwrite the next one.
    RangeTail tail = rsttal(set, i + 1);
    set->nranges = i - 1;
    // A range of one row simply disappears; the cut above has already dropped it.
    if (lo == hi) {
    } else if (row == lo) {
        rstade(set, row + 1, hi);
    } else if (row == hi) {
        rstade(set, lo, row - 1);
    } else {
        rstade(set, lo, row - 1);
        rstade(set, row + 1, hi);
    }
    rstcot(set, tail, 0);
}

// Table rows after row move down by n, so member rows above it are renumbered as well as the new
// ones added. The search is for row + 1, the first row that moves.
void rstadb(RowSet* set, int row, int n) {
    int i = rstfic(set, row + 1);
    if (i > set->nranges) {
        rstade(set, row + 1, row + n);
        return;
    }
    int plo, phi, from;
    // The insertion falls in a gap: the new rows form a range of their own, or extend the previous
    // range if that ends at row, and range i moves with the tail.
    if (row + 1 < set->range_lo[i]) {
        plo = row + 1;
        phi = row + n;
        from = i;
    } else {
        // Range i holds row + 1, so it grows by n in place. For {2:6, 9:9} with row 3 and n 2, it
        // becomes 2:8 and the tail moves to 11:11.
        plo = set->range_lo[i];
        phi = set->range_hi[i] + n;
        from = i + 1;
    }
    RangeTail tail = rsttal(set, from);
    set->nranges = i - 1;
    rstade(set, plo, phi);
    rstcot(set, tail, n);
}

// Keeps what lies before row and what lies from row + n on, the latter moved up by n. Deleting
// rows 4..8 from {2:4, 7:10} leaves the pieces 2:3 and 4:5, which rstade joins into 2:5.
void rstdeb(RowSet* set, int row, int n) {
    int i = rstfic(set, row);
    if (i > set->nranges) return;
    int pieces[2][2];
    int npieces = 0;
    if (set->range_lo[i] < row) {
        pieces[npieces][0] = set->range_lo[i];
        pieces[npieces][1] = row - 1;
        npieces++;
    }
    int e = row + n;
    // This second search has to run while nranges is still whole. It may find the same range again
    // when that range spans the deleted rows; {1:10} less rows 4..5 gives 1:3 and 4:8, joined to
    // 1:8.
    int j = rstfic(set, e);
    int from = j;
    if (j <= set->nranges && set->range_lo[j] < e) {
        pieces[npieces][0] = e - n;
        pieces[npieces][1] = set->range_hi[j] - n;
        npieces++;
        from = j + 1;
    }
    RangeTail tail = rsttal(set, from);
    set->nranges = i - 1;
    for (int k = 0; k < npieces; k++) rstade(set, pieces[k][0], pieces[k][1]);
    rstcot(set, tail, -n);
}

RowSet* rstand(const RowSet* a, const RowSet* b) {
    RowSet* out = rst_new();
    int i = 1, j = 1;
    while (i <= a->nranges && j <= b->nranges) {
        int lo = std::max(a->range_lo[i], b->range_lo[j]);
        int hi = std::min(a->range_hi[i], b->range_hi[j]);
        if (lo <= hi) rstade(out, lo, hi);
        // The range that ends first cannot meet anything later in the other set, so it is the one
        // passed over. With {1:5, 8:12} and {4:9} this yields 4:5 and 8:9.
        if (a->range_hi[i] < b->range_hi[j])
            i++;
        else
            j++;
    }
    return out;
}

// Takes ranges from both sets in order of their first row and holds one back in plo..phi, since a
// later range may still lengthen it.
RowSet* rstor(const RowSet* a, const RowSet* b) {
    RowSet* out = rst_new();
    int i = 1, j = 1;
    bool pending = false;
    int plo = 0, phi = 0;
    while (i <= a->nranges || j <= b->nranges) {
        int lo, hi;
        if (j > b->nranges || (i <= a->nranges && a->range_lo[i] <= b->range_lo[j])) {
            lo = a->range_lo[i];
            hi = a->range_hi[i];
            i++;
        } else {
            lo = b->range_lo[j];
            hi = b->range_hi[j];
            j++;
        }
        // Only overlap is tested here; ranges that merely touch, such as 1:3 and 4:6, are joined
        // by rstade when the second is appended.
        if (pending && lo <= phi) {
            plo = std::min(plo, lo);
            phi = std::max(phi, hi);
        } else {
            if (pending) rstade(out, plo, phi);
            plo = lo;
            phi = hi;
            pending = true;
        }
    }
    if (pending) rstade(out, plo, phi);
    return out;
}

RowSet* rstnot(int maxrow, const RowSet* set) {
    RowSet* out = rst_new();
    // a is the first row not yet decided. With maxrow 10 and {3:4, 8:12} the gaps 1:2 and 5:7 are
    // appended, then a becomes 13 and nothing is left.
    int a = 1;
    for (int i = 1; i <= set->nranges; i++) {
        if (a > maxrow) break;
        if (a < set->range_lo[i]) rstade(out, a, std::min(set->range_lo[i] - 1, maxrow));
        a = set->range_hi[i] + 1;
    }
    if (a <= maxrow) rstade(out, a, maxrow);
    return out;
}

// text needs room for maxch characters and the terminator. Longer output is cut without notice,
// even inside a number.
void rstshw(const RowSet* set, hchar* text, int maxch) {
    int len = 0;
    char piece[32];
    for (int i = 1; i <= set->nranges; i++) {
        int lo = set->range_lo[i], hi = set->range_hi[i];
        if (lo == hi)
            std::snprintf(piece, sizeof piece, "%s%d", i > 1 ? "," : "", lo);
        else
            std::snprintf(piece, sizeof piece, "%s%d:%d", i > 1 ? "," : "", lo, hi);
        for (const char* p = piece; *p != '\0' && len < maxch; p++) text[len++] = static_cast<hchar>(*p);
    }
    if (maxch >= 0) text[len] = 0;
}
