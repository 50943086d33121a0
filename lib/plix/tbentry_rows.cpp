// Entry points of the table library: arrays, columns and rows of cells,
// and whole-row operations. Arrays of values and null flags are the
// caller's, passed through; arrays of strings go through conversion buffer 1.
#include <climits>

#include "lib/plix/plix_entry.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbtables.h"

namespace {

// Used to size string arrays only: -3 gives 0. The core still receives the caller's own count and
// can judge a bad one itself.
int slots(int n) { return n > 0 ? n : 0; }

// Strings in a row range: none for a range that cannot be served (the core
// then reports the bad rows), without overflowing at the ends of int.
int span(int firstrow, int lastrow) {
    // Both ends count: rows 5 to 7 give 3, rows 7 to 5 give -1 and so 0. The widest range, INT_MIN
    // to INT_MAX, gives 4294967296, which is above INT_MAX and also becomes 0.
    long long n = static_cast<long long>(lastrow) - firstrow + 1;
    return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

// No string the table library returns is longer than this; a caller's
// wider buffer is filled as if it were this wide, so that the conversion
// buffer stays the size of what can come back.
constexpr int WIDEST_TEXT = 1 << 20;
// Only the upper side is limited: 2000000 becomes 1048576, 80 stays 80, and a negative value
// passes unchanged.
int width(int maxch) { return maxch < WIDEST_TEXT ? maxch : WIDEST_TEXT; }

}  // namespace

// In the array calls for numbers and Bool the core works directly on the caller's buffer. Neither
// first nor nelem is checked here, so buffer must have room for the nelem values asked for.
int c_tbagtb(IRAFPointer tp, IRAFPointer cp, int row, Bool* buffer, int first, int nelem) {
    return plix_call({}, [&] { return tbagtb(tp, cp, row, buffer, first, nelem); });
}
int c_tbagtd(IRAFPointer tp, IRAFPointer cp, int row, double* buffer, int first, int nelem) {
    return plix_call({}, [&] { return tbagtd(tp, cp, row, buffer, first, nelem); });
}
int c_tbagtr(IRAFPointer tp, IRAFPointer cp, int row, float* buffer, int first, int nelem) {
    return plix_call({}, [&] { return tbagtr(tp, cp, row, buffer, first, nelem); });
}
int c_tbagti(IRAFPointer tp, IRAFPointer cp, int row, int* buffer, int first, int nelem) {
    return plix_call({}, [&] { return tbagti(tp, cp, row, buffer, first, nelem); });
}
int c_tbagts(IRAFPointer tp, IRAFPointer cp, int row, short* buffer, int first, int nelem) {
    return plix_call({}, [&] { return tbagts(tp, cp, row, buffer, first, nelem); });
}
// The same width(maxch) must go to plix_outarr and to the core, since both have to agree on where
// each string's slot begins. With the raw maxch in one place and a limited one in the other, the
// strings after the first would be looked for at the wrong offsets. The slot count comes from
// nelem alone; first does not shift the slots.
int c_tbagtt(IRAFPointer tp, IRAFPointer cp, int row, char** cbuf, int maxch, int first, int nelem) {
    return plix_call({plix_outarr(1, cbuf, width(maxch), slots(nelem))},
                     [&] { return tbagtt(tp, cp, row, CH2I_buffer[1], width(maxch), first, nelem); });
}
// The array writers take const pointers and pass them straight on, so no copy of the values is
// made in this layer.
void c_tbaptb(IRAFPointer tp, IRAFPointer cp, int row, const Bool* buffer, int first, int nelem) {
    plix_call({}, [&] { tbaptb(tp, cp, row, buffer, first, nelem); });
}
void c_tbaptd(IRAFPointer tp, IRAFPointer cp, int row, const double* buffer, int first, int nelem) {
    plix_call({}, [&] { tbaptd(tp, cp, row, buffer, first, nelem); });
}
void c_tbaptr(IRAFPointer tp, IRAFPointer cp, int row, const float* buffer, int first, int nelem) {
    plix_call({}, [&] { tbaptr(tp, cp, row, buffer, first, nelem); });
}
void c_tbapti(IRAFPointer tp, IRAFPointer cp, int row, const int* buffer, int first, int nelem) {
    plix_call({}, [&] { tbapti(tp, cp, row, buffer, first, nelem); });
}
void c_tbapts(IRAFPointer tp, IRAFPointer cp, int row, const short* buffer, int first, int nelem) {
    plix_call({}, [&] { tbapts(tp, cp, row, buffer, first, nelem); });
}
// The strings are copied into buffer 1 before the core runs: maxch 9 and nelem 4 give slots at
// characters 0, 10, 20 and 30, each string cut to 9. maxch is not limited by width() here; a total
// too large for CH2I_chk_buffer raises HRT_ERR_NOMEM inside the lambda instead.
void c_tbaptt(IRAFPointer tp, IRAFPointer cp, int row, char* const* cbuf, int maxch, int first, int nelem) {
    plix_call({}, [&] {
        tbaptt(tp, cp, row, twodchar2iraf(cbuf, maxch, slots(nelem), 1), maxch, first, nelem);
    });
}
// In the row calls cp, buffer and nullflag run in parallel, one element for each of numcols
// columns. All three are the caller's own arrays, so each must be that long.
void c_tbrgtb(IRAFPointer tp, const IRAFPointer* cp, Bool* buffer, Bool* nullflag, int numcols, int row) {
    plix_call({}, [&] { tbrgtb(tp, cp, buffer, nullflag, numcols, row); });
}
void c_tbrgtd(IRAFPointer tp, const IRAFPointer* cp, double* buffer, Bool* nullflag, int numcols, int row) {
    plix_call({}, [&] { tbrgtd(tp, cp, buffer, nullflag, numcols, row); });
}
void c_tbrgtr(IRAFPointer tp, const IRAFPointer* cp, float* buffer, Bool* nullflag, int numcols, int row) {
    plix_call({}, [&] { tbrgtr(tp, cp, buffer, nullflag, numcols, row); });
}
void c_tbrgti(IRAFPointer tp, const IRAFPointer* cp, int* buffer, Bool* nullflag, int numcols, int row) {
    plix_call({}, [&] { tbrgti(tp, cp, buffer, nullflag, numcols, row); });
}
void c_tbrgts(IRAFPointer tp, const IRAFPointer* cp, short* buffer, Bool* nullflag, int numcols, int row) {
    plix_call({}, [&] { tbrgts(tp, cp, buffer, nullflag, numcols, row); });
}
// One string per column: lenstr 19 and numcols 3 ask for three slots of 20 characters in buffer 1.
// nullflag does not pass through a buffer; the core gets the caller's array itself.
void c_tbrgtt(IRAFPointer tp, const IRAFPointer* cp, char** buffer, Bool* nullflag, int lenstr, int numcols,
              int row) {
    plix_call({plix_outarr(1, buffer, width(lenstr), slots(numcols))},
              [&] { tbrgtt(tp, cp, CH2I_buffer[1], nullflag, width(lenstr), numcols, row); });
}
// The row writers have no nullflag argument; c_tbrudf is the separate call that takes the same
// list of columns without values.
void c_tbrptb(IRAFPointer tp, const IRAFPointer* cp, const Bool* buffer, int numcols, int row) {
    plix_call({}, [&] { tbrptb(tp, cp, buffer, numcols, row); });
}
void c_tbrptd(IRAFPointer tp, const IRAFPointer* cp, const double* buffer, int numcols, int row) {
    plix_call({}, [&] { tbrptd(tp, cp, buffer, numcols, row); });
}
void c_tbrptr(IRAFPointer tp, const IRAFPointer* cp, const float* buffer, int numcols, int row) {
    plix_call({}, [&] { tbrptr(tp, cp, buffer, numcols, row); });
}
void c_tbrpti(IRAFPointer tp, const IRAFPointer* cp, const int* buffer, int numcols, int row) {
    plix_call({}, [&] { tbrpti(tp, cp, buffer, numcols, row); });
}
void c_tbrpts(IRAFPointer tp, const IRAFPointer* cp, const short* buffer, int numcols, int row) {
    plix_call({}, [&] { tbrpts(tp, cp, buffer, numcols, row); });
}
// slots() guards only the conversion against a negative numcols; the core is given numcols as it
// came.
void c_tbrptt(IRAFPointer tp, const IRAFPointer* cp, char* const* buffer, int lenstr, int numcols, int row) {
    plix_call({}, [&] { tbrptt(tp, cp, twodchar2iraf(buffer, lenstr, slots(numcols), 1), lenstr, numcols, row); });
}
// In the column calls the row range sets the length, both ends included: rows 5 to 7 need 3
// elements in buffer and in nullflag.
void c_tbcgtb(IRAFPointer tp, IRAFPointer cp, Bool* buffer, Bool* nullflag, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcgtb(tp, cp, buffer, nullflag, firstrow, lastrow); });
}
void c_tbcgtd(IRAFPointer tp, IRAFPointer cp, double* buffer, Bool* nullflag, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcgtd(tp, cp, buffer, nullflag, firstrow, lastrow); });
}
void c_tbcgtr(IRAFPointer tp, IRAFPointer cp, float* buffer, Bool* nullflag, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcgtr(tp, cp, buffer, nullflag, firstrow, lastrow); });
}
void c_tbcgti(IRAFPointer tp, IRAFPointer cp, int* buffer, Bool* nullflag, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcgti(tp, cp, buffer, nullflag, firstrow, lastrow); });
}
void c_tbcgts(IRAFPointer tp, IRAFPointer cp, short* buffer, Bool* nullflag, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcgts(tp, cp, buffer, nullflag, firstrow, lastrow); });
}
// The number of strings follows from the row range. For a reversed or oversized range span() gives
// 0, so no slots are asked for, yet the core is still called with the original rows and can report
// them.
void c_tbcgtt(IRAFPointer tp, IRAFPointer cp, char** buffer, Bool* nullflag, int lenstr, int firstrow, int lastrow) {
    plix_call({plix_outarr(1, buffer, width(lenstr), span(firstrow, lastrow))},
              [&] { tbcgtt(tp, cp, CH2I_buffer[1], nullflag, width(lenstr), firstrow, lastrow); });
}
// The length of buffer is nowhere stated in the call; it follows from firstrow and lastrow alone,
// so the caller must keep the three in step.
void c_tbcptb(IRAFPointer tp, IRAFPointer cp, const Bool* buffer, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcptb(tp, cp, buffer, firstrow, lastrow); });
}
void c_tbcptd(IRAFPointer tp, IRAFPointer cp, const double* buffer, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcptd(tp, cp, buffer, firstrow, lastrow); });
}
void c_tbcptr(IRAFPointer tp, IRAFPointer cp, const float* buffer, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcptr(tp, cp, buffer, firstrow, lastrow); });
}
void c_tbcpti(IRAFPointer tp, IRAFPointer cp, const int* buffer, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcpti(tp, cp, buffer, firstrow, lastrow); });
}
void c_tbcpts(IRAFPointer tp, IRAFPointer cp, const short* buffer, int firstrow, int lastrow) {
    plix_call({}, [&] { tbcpts(tp, cp, buffer, firstrow, lastrow); });
}
// The first string belongs to firstrow: buffer[0] goes into slot 0 whatever the row number is. A
// null entry is converted as an empty string, not left out, so the later strings keep their
// places.
void c_tbcptt(IRAFPointer tp, IRAFPointer cp, char* const* buffer, int lenstr, int firstrow, int lastrow) {
    plix_call({}, [&] {
        tbcptt(tp, cp, twodchar2iraf(buffer, lenstr, span(firstrow, lastrow), 1), lenstr, firstrow, lastrow);
    });
}

// Takes a list of numcols column handles and one row, in the argument order of the row writers but
// with no buffer.
void c_tbrudf(IRAFPointer tp, const IRAFPointer* cp, int numcols, int row) {
    plix_call({}, [&] { tbrudf(tp, cp, numcols, row); });
}
void c_tbrnll(IRAFPointer tp, int firstrow, int lastrow) {
    plix_call({}, [&] { tbrnll(tp, firstrow, lastrow); });
}
void c_tbrdel(IRAFPointer tp, int firstrow, int lastrow) {
    plix_call({}, [&] { tbrdel(tp, firstrow, lastrow); });
}
// Both handles come first and both rows after them, input before output in each pair.
void c_tbrcpy(IRAFPointer itp, IRAFPointer otp, int irow, int orow) {
    plix_call({}, [&] { tbrcpy(itp, otp, irow, orow); });
}
// icp and ocp are parallel lists of ncols handles each, icp for columns of itp and ocp for columns
// of otp.
void c_tbrcsc(IRAFPointer itp, IRAFPointer otp, const IRAFPointer* icp, const IRAFPointer* ocp, int irow, int orow,
              int ncols) {
    plix_call({}, [&] { tbrcsc(itp, otp, icp, ocp, irow, orow, ncols); });
}
void c_tbrswp(IRAFPointer tp, int row1, int row2) {
    plix_call({}, [&] { tbrswp(tp, row1, row2); });
}
