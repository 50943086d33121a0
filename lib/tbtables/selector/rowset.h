// Row set: a set of table row numbers held as a sorted list of disjoint,
// non-adjacent row ranges with cumulative counts, so that membership, the
// count and the n-th row are found by search rather than by a scan.
#pragma once

#include <vector>

#include "lib/hostrt/hrt_char.h"

// One row set. Ranges are numbered from 1; element 0 of each array is unused
// so that the arrays read like the 1-based ranges they hold.
struct RowSet {
    int nranges = 0;               // ranges in use (0 = empty set)
    int max_ranges = 0;            // ranges the arrays hold without growing
    int last_range = 0;            // search hint: index found by the last search; may be out of range
    std::vector<int> range_lo = std::vector<int>(1, 0);     // first row of each range, 1..nranges (and perhaps more, unused)
    std::vector<int> range_hi = std::vector<int>(1, 0);     // last row of each range, 1..nranges (and perhaps more, unused)
    std::vector<int> range_count = std::vector<int>(1, 0);  // rows in ranges 1..i, for each i
};

// Public operations. Every set returned is owned by the caller and released
// with rstfre.
RowSet* rstcre(int& lo, int& hi);         // new set lo..hi (swapped when hi < lo; empty when lo is 0)
RowSet* rstcoy(const RowSet* set);        // independent copy
void rstfre(RowSet*& set);                // free; the caller's pointer becomes null
int rstnem(const RowSet* set);            // number of rows
bool rstint(RowSet* set, int row);        // row is a member
int rstrom(RowSet* set, int n);           // n-th smallest row, 0 when fewer than n rows
void rstadl(RowSet* set, int row);        // add one row
void rstdel(RowSet* set, int row);        // remove one row
void rstadb(RowSet* set, int row, int n); // insert n new member rows after table row `row`
void rstdeb(RowSet* set, int row, int n); // delete table rows row..row+n-1
RowSet* rstand(const RowSet* a, const RowSet* b);  // intersection
RowSet* rstor(const RowSet* a, const RowSet* b);   // union
RowSet* rstnot(int maxrow, const RowSet* set);     // rows 1..maxrow not in the set
void rstshw(const RowSet* set, hchar* text, int maxch);  // "lo:hi,n,..." as a 16-bit string

// Internal operations, exposed for the selectors that build sets range by range.
void rstade(RowSet* set, int lo, int hi); // append a range above the last one
int rstfic(RowSet* set, int row);         // first range whose hi >= row; nranges + 1 when none
void rstres(RowSet* set, int nranges);    // room for nranges ranges, for a builder that knows how many
