// Column-ordered element, column and row access: the per-cell conversions
// with their null flags, and the transfers. A column's cells over a range of
// rows are contiguous in its block, so the column routines move them in
// runs (one seek and one read or write per run of up to RUN_UNITS units)
// and convert in memory; the row routines move one cell per column.
#include "lib/tbtables/colfile/access.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/binary/element.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbstr.h"
#include "lib/tbtables/colfile/file.h"

namespace {

// Buffers of this size are declared with one character more, for the terminator.
constexpr int WORK_CHARS = 1023;   // text of one conversion, characters
// A unit is two bytes, so a full run is 65536 bytes. A single cell longer than this still moves
// whole, because the column routines take at least one cell per run.
constexpr long RUN_UNITS = 32768;  // most units moved by one read or write

// How a cell is decoded or encoded, chosen at run time from the column's datatype. The transfer
// templates reject K_BAD before a conversion runs, so the conversion switches can let their
// default case mean K_TEXT.
enum Kind { K_BOOL, K_SHORT, K_INT, K_REAL, K_DOUBLE, K_TEXT, K_BAD };

Kind kind_of(const TbColumn* c) {
    switch (c->datatype) {
    case DTYPE_BOOL:
        return K_BOOL;
    case DTYPE_SHORT:
        return K_SHORT;
    case DTYPE_INT:
        return K_INT;
    case DTYPE_REAL:
        return K_REAL;
    case DTYPE_DOUBLE:
        return K_DOUBLE;
    case DTYPE_CHAR:
        return K_TEXT;
    default:
        // A negative datatype is a string whose length in characters is the negated code; zero or
        // an unlisted positive code has no conversion and ends as K_BAD.
        return c->datatype < 0 ? K_TEXT : K_BAD;
    }
}

// Units of the first element of a cell, the one these routines transfer;
// never more than the cell.
int elem_units(const TbColumn* c, Kind k) {
    int n;
    switch (k) {
    case K_SHORT:
        n = 1;
        break;
    case K_DOUBLE:
        n = 4;
        break;
    case K_TEXT:
        // With DTYPE_CHAR in either field, one string fills the whole cell. Otherwise the negated
        // datatype counts characters, rounded up to whole units: -5 gives (1 + 5) / 2 = 3 units,
        // room for six bytes.
        n = (c->datatype == DTYPE_CHAR || c->file_datatype == DTYPE_CHAR) ? c->cell_length : (1 - c->datatype) / 2;
        break;
    // Boolean, int and real elements take four bytes each. K_BAD would land here too, but callers
    // raise the type error before asking for a size.
    default:
        n = 2;
    }
    return std::min(n, c->cell_length);
}

// The routine's name for its messages: the core routine served. Only the
// family and the letter are kept per call; the name itself is made when an
// error needs it.
struct Who {
    const char* family;
    char letter;
    struct Name {
        char text[16];
    };
    // Returned by value, so the text lives in a temporary that lasts to the end of the full
    // expression. Using name().text as a call argument is fine; keeping the pointer for a later
    // statement is not.
    Name name() const {
        Name n{};
        // The cap leaves room for the letter and the terminator: "tbcgt" with 'd' gives "tbcgtd",
        // and a family longer than 14 characters would be cut.
        size_t len = std::min(std::strlen(family), sizeof n.text - 2);
        std::memcpy(n.text, family, len);
        n.text[len] = letter;
        n.text[len + 1] = 0;
        return n;
    }
};

// Must not return: the callers go straight on to size and convert the element as if the kind were
// known.
[[noreturn]] void bad_type(const Who& who) {
    tb_errorf(TERR_BAD_COLUMN_TYPE, "%s:  invalid data type", who.name().text);
}

// The table's file handle; the name is made only for the error of a closed table.
int fd_of(const TbTable* tp, const Who& who) {
    return tp->fd >= HRT_FIRST_FILE ? tp->fd : tbx_fd(tp, who.name().text);
}

// A string element's text, up to its first zero byte, at most maxch characters.
int cell_text(const uint8_t* cell, int units, XCHAR* out, int maxch) {
    int n = 0;
    // A string that fills its element has no zero byte, so the element size is a stop of its own.
    // The cast through signed char makes a byte such as 0xE9 arrive as -23; the mask in pack_text
    // turns it back into 0xE9. The output needs room for maxch + 1 characters.
    for (int limit = std::min(2 * units, maxch); n < limit && cell[n] != 0; n++)
        out[n] = static_cast<XCHAR>(static_cast<signed char>(cell[n]));
    out[n] = 0;
    return n;
}

// A text into a string element: its low bytes, cut to the element, zeros after.
void pack_text(uint8_t* cell, int units, const XCHAR* text, int maxch) {
    // Clearing first gives a shorter text the zero bytes at which cell_text stops, and leaves
    // nothing of an earlier value behind it.
    std::memset(cell, 0, 2 * static_cast<size_t>(units));
    // A text as long as the element is stored without a zero byte: eight characters into three
    // units keep the first six and fill all six bytes.
    for (int i = 0; i < 2 * units && i < maxch && text[i] != 0; i++) cell[i] = static_cast<uint8_t>(text[i] & 0xFF);
}

// A caller's text slot as a terminated string of at most WORK_CHARS characters.
void slot_copy(const XCHAR* slot, int lenstring, XCHAR work[WORK_CHARS + 1]) {
    int n = 0;
    // The slot may run its full lenstring without a terminator, so the count is tested before the
    // character is read. Characters past WORK_CHARS are dropped.
    for (int limit = std::min(lenstring, WORK_CHARS); n < limit && slot[n] != 0; n++) work[n] = slot[n];
    work[n] = 0;
}

// The one decoding of both binary formats (NaNs read as nulls).
template <TbType K>
tb_ctype<K> load(const uint8_t* p) {
    return tbe_decode<K>(p);
}

// Writes a value in the file's big-endian order. Booleans and ints share the last branch, both as
// four bytes; the widths written must agree with elem_units, which decides how much of the buffer
// reaches the file.
template <TbType K>
void store(uint8_t* p, tb_ctype<K> v) {
    if constexpr (K == TB_SHORT)
        hrt_put_be16(p, v);
    else if constexpr (K == TB_REAL)
        hrt_put_bef(p, v);
    else if constexpr (K == TB_DOUBLE)
        hrt_put_bed(p, v);
    else
        hrt_put_be32(p, v);
}

// A double to single precision without the 9.9e36 bound; a value beyond the
// float range, which has no float, becomes INDEF_REAL.
float narrow(double d) {
    // The range is tested before the cast, since converting a double outside the float range is
    // undefined in C++. 1e37 is kept as a float, while 1e39 becomes INDEF_REAL.
    if (tb_is_null<TB_DOUBLE, false>(d) || std::fabs(d) > FLT_MAX) return INDEF_REAL;
    return static_cast<float>(d);
}

// A stored number beyond the range of the caller's type (which the kernel
// then turns into the type's null).
template <TbType K, TbType T>
bool beyond(tb_ctype<K> v) {
    if constexpr (T == TB_INT && (K == TB_REAL || K == TB_DOUBLE)) {
        double d = v;
        // A float cannot hold 2147483647, its nearest neighbour above being 2147483648, so the
        // real case needs the rounder bound. With the double bound, 2147483647.5 is already
        // beyond.
        constexpr double bound = K == TB_REAL ? 2147483648.0 : 2147483647.0;
        // The second test matters for reals: +2147483648 equals the bound and passes the first
        // test, yet does not fit an int, whereas -2147483648 does fit and is accepted. For doubles
        // the first test rejects both.
        return std::fabs(d) > bound || d >= 2147483648.0;
    } else if constexpr (T == TB_SHORT && K == TB_INT) {
        // The accepted range is symmetric, so -32768 counts as beyond although a short could hold
        // it.
        return v < -32767 || v > 32767;
    } else if constexpr (T == TB_SHORT && (K == TB_REAL || K == TB_DOUBLE)) {
        // The fraction counts: 32767.4 is beyond even though dropping it would leave a value that
        // fits.
        return std::fabs(static_cast<double>(v)) > 32767.0;
    } else {
        // Double to real also ends here, but get_number tests that pair itself and does not ask.
        return false;
    }
}

// ---- Get: one stored element to the caller's type, with its null flag ----

template <TbType K, TbType T>
void get_number(const uint8_t* p, tb_ctype<T>& v, int& flag) {
    tb_ctype<K> raw = load<K>(p);
    if constexpr (K == TB_BOOL) {
        // A stored Boolean has no null pattern, so its flag is 0 whatever the cell holds.
        v = tb_conv<TB_GET, TB_BOOL, T>(raw);
        flag = 0;
    } else if constexpr (K == TB_DOUBLE && T == TB_REAL) {
        // This pair bypasses tb_conv to avoid its 9.9e36 bound: a stored 1e37 is returned with
        // flag 0, a stored 1e39 as INDEF_REAL with flag 1. The flag is set first because the cast
        // depends on it.
        flag = tb_is_null<TB_DOUBLE, true>(raw) || std::fabs(raw) > FLT_MAX;
        v = flag ? INDEF_REAL : static_cast<float>(raw);
    } else {
        v = tb_conv<TB_GET, K, T>(raw);
        // The flag is judged on the stored value, not on the converted one: an int cell of 40000
        // read as short is flagged because it is beyond the range. For a Boolean result, which has
        // no null value, the flag is the sole sign of a null.
        flag = tb_is_null<K, true>(raw) || beyond<K, T>(raw);
    }
}

// A number or a Boolean read from a string element's text.
template <TbType T>
void get_scanned(const uint8_t* p, int units, tb_ctype<T>& v, int& flag) {
    XCHAR text[WORK_CHARS + 1];
    int n = cell_text(p, units, text, WORK_CHARS);
    if constexpr (T == TB_BOOL) {
        int b = 0;
        // hrt_sscan sets the text that the following hrt_garg call reads, so the two must stay
        // together and in this order. Empty text skips both and gives 0 with the null flag set.
        if (n > 0) hrt_sscan(text);
        bool got = n > 0 && hrt_gargb(&b);
        v = got ? b : 0;
        flag = got ? 0 : 1;
    } else if constexpr (T == TB_REAL) {
        hrt_sscan(text);
        float r;
        // Text that does not scan as a number becomes INDEF_REAL, and the comparison below then
        // flags it in the same way as text that scans to that value.
        if (!hrt_gargr(&r)) r = INDEF_REAL;
        v = r;
        flag = r == INDEF_REAL;
    } else {
        hrt_sscan(text);
        double d;
        if (!hrt_gargd(&d)) d = INDEF_DOUBLE;
        // Integers are scanned as doubles and then converted as a put would be. The flag is taken
        // from the converted result, so a number that the conversion turns into the type's null is
        // flagged just like unreadable text.
        if constexpr (T == TB_DOUBLE)
            v = d;
        else
            v = tb_conv<TB_PUT, TB_DOUBLE, T>(d);
        flag = v == tb_null<T, false>();
    }
}

// Turns the run-time kind into the compile-time pair of stored and wanted type. The string case
// passes the element size, because the text's end may be marked by nothing but that size.
template <TbType T>
void get_cell(const TbColumn* c, Kind k, const uint8_t* p, tb_ctype<T>& v, int& flag) {
    switch (k) {
    case K_BOOL:
        return get_number<TB_BOOL, T>(p, v, flag);
    case K_SHORT:
        return get_number<TB_SHORT, T>(p, v, flag);
    case K_INT:
        return get_number<TB_INT, T>(p, v, flag);
    case K_REAL:
        return get_number<TB_REAL, T>(p, v, flag);
    case K_DOUBLE:
        return get_number<TB_DOUBLE, T>(p, v, flag);
    default:
        return get_scanned<T>(p, elem_units(c, k), v, flag);
    }
}

// Numbers and Booleans are written with the column's own print format, cut to lenstring. The slot
// must have room for lenstring characters and a terminator.
void get_cell_text(const TbColumn* c, Kind k, const uint8_t* p, XCHAR* slot, int lenstring, int& flag) {
    const XCHAR* fmt = c->print_format;
    size_t maxch = static_cast<size_t>(lenstring);
    switch (k) {
    case K_BOOL:
        hrt_sprintf(slot, maxch, fmt, {hrt_pargb(load<TB_BOOL>(p))});
        flag = 0;
        return;
    case K_SHORT: {
        int16_t s = load<TB_SHORT>(p);
        hrt_sprintf(slot, maxch, fmt, {hrt_pargs(s)});
        flag = s == INDEF_SHORT;
        return;
    }
    case K_INT: {
        int32_t i = load<TB_INT>(p);
        hrt_sprintf(slot, maxch, fmt, {hrt_pargi(i)});
        flag = i == INDEF_INT;
        return;
    }
    case K_REAL: {
        float r = load<TB_REAL>(p);
        hrt_sprintf(slot, maxch, fmt, {hrt_pargr(r)});
        flag = r == INDEF_REAL;
        return;
    }
    case K_DOUBLE: {
        double d = load<TB_DOUBLE>(p);
        // The null of a stored double is FILE_NULL_DOUBLE, not INDEF_DOUBLE, so the word INDEF is
        // written here instead of formatting the value as a number.
        flag = d == FILE_NULL_DOUBLE;
        if (flag)
            tbstrfrom8(slot, "INDEF", lenstring);
        else
            hrt_sprintf(slot, maxch, fmt, {hrt_pargd(d)});
        return;
    }
    default:
        // Strings are copied without the print format, and one with no text counts as null.
        flag = cell_text(p, elem_units(c, k), slot, lenstring) == 0;
    }
}

// ---- Put: the caller's value to one stored element ----

template <TbType T>
void put_cell(const TbColumn* c, Kind k, uint8_t* p, tb_ctype<T> v, bool column_put) {
    switch (k) {
    case K_BOOL:
        if constexpr (T == TB_REAL || T == TB_DOUBLE) {
            // A column put has no upper bound here: 0.4 gives false, -0.7 and 3e9 give true, and a
            // null gives false. A row put falls through to the kernel, whose result differs for
            // large magnitudes, so the two paths cannot be merged.
            if (column_put) {
                store<TB_BOOL>(p, !tb_is_null<T, false>(v) && std::fabs(static_cast<double>(v)) >= 0.5);
                return;
            }
        }
        return store<TB_BOOL>(p, tb_conv<TB_PUT, T, TB_BOOL>(v));
    case K_SHORT:
        return store<TB_SHORT>(p, tb_conv<TB_PUT, T, TB_SHORT>(v));
    case K_INT:
        return store<TB_INT>(p, tb_conv<TB_PUT, T, TB_INT>(v));
    case K_REAL:
        // narrow is used for doubles because the kernel's conversion would apply the 9.9e36 bound;
        // the other types have no such case and use the kernel.
        if constexpr (T == TB_DOUBLE)
            return store<TB_REAL>(p, narrow(v));
        else
            return store<TB_REAL>(p, tb_conv<TB_PUT, T, TB_REAL>(v));
    case K_DOUBLE:
        return store<TB_DOUBLE>(p, tb_conv<TB_PUT, T, TB_DOUBLE>(v));
    default: {
        // Numbers go into string cells left-justified in fixed formats.
        XCHAR text[WORK_CHARS + 1];
        // The minus sign pads on the right with blanks, so the cell holds trailing blanks and not
        // zeros: the int 42 becomes "42" and nine blanks, of which a four-byte element keeps two.
        // Seventeen digits are enough to read a double back unchanged, and eleven characters hold
        // the longest int, "-2147483648".
        if constexpr (T == TB_DOUBLE)
            hrt_sprintf(text, WORK_CHARS, "%-25.17g", {hrt_pargd(v)});
        else if constexpr (T == TB_REAL)
            hrt_sprintf(text, WORK_CHARS, "%-15.7g", {hrt_pargr(v)});
        else if constexpr (T == TB_INT)
            hrt_sprintf(text, WORK_CHARS, "%-11d", {hrt_pargi(v)});
        else if constexpr (T == TB_SHORT)
            hrt_sprintf(text, WORK_CHARS, "%-11d", {hrt_pargs(v)});
        else
            hrt_sprintf(text, WORK_CHARS, "%-3b", {hrt_pargb(v)});
        pack_text(p, elem_units(c, k), text, std::min(WORK_CHARS, tbe_text_chars(c)));
    }
    }
}

void put_cell_text(const TbColumn* c, Kind k, uint8_t* p, const XCHAR* slot, int lenstring) {
    // A string cell takes the slot directly, so its text is not held to WORK_CHARS. For the other
    // kinds the slot is first copied, since the scanner gets no length and needs a terminator.
    if (k == K_TEXT) {
        pack_text(p, elem_units(c, k), slot, std::min(lenstring, tbe_text_chars(c)));
        return;
    }
    XCHAR text[WORK_CHARS + 1];
    slot_copy(slot, lenstring, text);
    hrt_sscan(text);
    switch (k) {
    case K_BOOL: {
        int b;
        // Text that does not scan as a Boolean is stored as false, as the cell cannot hold a null.
        store<TB_BOOL>(p, hrt_gargb(&b) ? b : 0);
        return;
    }
    case K_SHORT: {
        short s;
        hrt_gargs(&s);
        store<TB_SHORT>(p, s);
        return;
    }
    case K_INT: {
        int i;
        hrt_gargi(&i);
        store<TB_INT>(p, i);
        return;
    }
    case K_REAL: {
        float r;
        hrt_gargr(&r);
        store<TB_REAL>(p, r);
        return;
    }
    default: {
        double d;
        // Unreadable text and a scanned INDEF are both stored as the file's own double null, the
        // value that get_cell_text recognises.
        if (!hrt_gargd(&d) || d == INDEF_DOUBLE) d = FILE_NULL_DOUBLE;
        store<TB_DOUBLE>(p, d);
    }
    }
}

// ---- Transfers ----

void read_units(const TbTable* tp, int64_t pos, uint8_t* buf, long n, const Who& who) {
    int fd = fd_of(tp, who);
    // Positions and counts are in units, positions starting at 1 as tbyoff gives them. A count
    // below the one asked for means the file ends inside the cells; a request of zero or fewer
    // units expects 0 back.
    if (hrt_read_at(fd, static_cast<long>(pos), buf, n) != std::max(n, 0L))
        tb_errorf(TERR_GENERAL, "%s:  unexpected end of file", who.name().text);
}

void write_units(const TbTable* tp, int64_t pos, const uint8_t* buf, long n, const Who& who) {
    hrt_write_at(fd_of(tp, who), static_cast<long>(pos), buf, n);
}

// The bytes of one element, cleared: on the stack for every size but long
// strings, so that a row get or put allocates nothing.
class ElemBuf {
public:
    // The pointer is valid until the next clear, which reuses the same storage. Up to 32 units fit
    // in the array; asking for none still yields two zeroed bytes, so the pointer is usable.
    uint8_t* clear(int units) {
        size_t n = 2 * static_cast<size_t>(std::max(units, 1));
        if (n <= sizeof small_) {
            std::memset(small_, 0, n);
            return small_;
        }
        big_.assign(n, 0);
        return big_.data();
    }

private:
    uint8_t small_[64];
    // Keeps its capacity between columns, so several long strings in one row need not allocate
    // each time.
    std::vector<uint8_t> big_;
};

// Cells of rows first..last of one column, in runs: each run is read and
// handed to on_cell(index from 0, element bytes).
template <class F>
void column_get(TbTable* tp, TbColumn* c, int first, int last, const Who& who, F&& on_cell) {
    Kind k = kind_of(c);
    // Checked ahead of the range, so an unknown type raises its error even when there are no rows
    // to move.
    if (k == K_BAD) bad_type(who);
    // Nothing is read and on_cell is not called, so the caller's values and flags keep what they
    // held.
    if (last < first || c->cell_length <= 0) return;
    int len = c->cell_length;
    // A double cell of 4 units gives 8192 cells per run; a cell of 40000 units gives 0 by
    // division, raised to 1 so that the loop advances.
    int per_run = static_cast<int>(std::max<long>(RUN_UNITS / len, 1));
    std::vector<uint8_t> buf;
    for (int r = first; r <= last;) {
        // The last run is shorter: rows 1..20000 of a double column go as 8192, 8192 and 3616
        // cells.
        int n = static_cast<int>(std::min<int64_t>(per_run, int64_t{last} - r + 1));
        buf.resize(2 * static_cast<size_t>(n) * len);
        read_units(tp, tbyoff(tp, c, r), buf.data(), static_cast<long>(n) * len, who);
        // The step is the whole cell length, not the element size, so a cell of several elements
        // still delivers its first one and the next index starts at the next row.
        for (int i = 0; i < n; i++) on_cell(r - first + i, k, buf.data() + 2 * static_cast<size_t>(i) * len);
        r += n;
    }
}

// Cells of rows first..last of one column: fill_cell(index, element bytes)
// encodes each, and runs of whole cells are written. A cell of more than one
// element (old files only) gets its first element written, the rest kept.
template <class F>
void column_put(TbTable* tp, TbColumn* c, int first, int last, const Who& who, F&& fill_cell) {
    Kind k = kind_of(c);
    if (k == K_BAD) bad_type(who);
    if (last < first || c->cell_length <= 0) return;
    int len = c->cell_length, elem = elem_units(c, k);
    // Whole-cell runs would overwrite the later elements with zeros, so these cells are written
    // one by one, and just elem units of each.
    if (elem < len) {
        std::vector<uint8_t> cell(2 * static_cast<size_t>(len));
        for (int r = first; r <= last; r++) {
            fill_cell(r - first, k, cell.data());
            write_units(tp, tbyoff(tp, c, r), cell.data(), elem, who);
        }
        return;
    }
    int per_run = static_cast<int>(std::max<long>(RUN_UNITS / len, 1));
    std::vector<uint8_t> buf;
    for (int r = first; r <= last;) {
        int n = static_cast<int>(std::min<int64_t>(per_run, int64_t{last} - r + 1));
        // Zeroed afresh for each run, so no bytes of the run before can remain in a cell.
        buf.assign(2 * static_cast<size_t>(n) * len, 0);
        for (int i = 0; i < n; i++) fill_cell(r - first + i, k, buf.data() + 2 * static_cast<size_t>(i) * len);
        // Each run is written before the next is encoded, so an error part way leaves the earlier
        // rows already changed in the file.
        write_units(tp, tbyoff(tp, c, r), buf.data(), static_cast<long>(n) * len, who);
        r += n;
    }
}

template <class F>
void row_get(TbTable* tp, TbColumn* const cols[], int count, int row, const Who& who, F&& on_cell) {
    // One buffer serves every column in turn, so on_cell must take what it needs before it
    // returns.
    ElemBuf cell;
    for (int i = 0; i < count; i++) {
        TbColumn* c = cols[i];
        Kind k = kind_of(c);
        if (k == K_BAD) {
            // fd_of comes first, so a closed table is reported as such and not as a bad type.
            // Values of the columns earlier in the list have been delivered by then.
            hrt_seek(fd_of(tp, who), static_cast<long>(tbyoff(tp, c, row)));
            bad_type(who);
        }
        int elem = elem_units(c, k);
        uint8_t* p = cell.clear(elem);
        read_units(tp, tbyoff(tp, c, row), p, elem, who);
        on_cell(i, c, k, p);
    }
}

template <class F>
void row_put(TbTable* tp, TbColumn* const cols[], int count, int row, const Who& who, F&& fill_cell) {
    ElemBuf cell;
    for (int i = 0; i < count; i++) {
        TbColumn* c = cols[i];
        Kind k = kind_of(c);
        // The type is checked column by column, so the columns listed before a bad one are already
        // written when the error is raised.
        if (k == K_BAD) {
            hrt_seek(fd_of(tp, who), static_cast<long>(tbyoff(tp, c, row)));
            bad_type(who);
        }
        int elem = elem_units(c, k);
        uint8_t* p = cell.clear(elem);
        fill_cell(i, c, k, p);
        // Writing elem units, not the cell length, keeps any further elements of the cell as they
        // were.
        write_units(tp, tbyoff(tp, c, row), p, elem, who);
    }
}

// The six families, typed by the caller's kind.

template <TbType T>
void ycg(TbTable* tp, TbColumn* cp, tb_ctype<T>* values, int* flags, int first, int last, char letter) {
    // The callback captures by reference, which holds because column_get calls it before returning
    // and does not keep it. Index 0 is row first, so both arrays need last - first + 1 entries.
    column_get(tp, cp, first, last, Who{"tbcgt", letter},
               [&](int i, Kind k, const uint8_t* p) { get_cell<T>(cp, k, p, values[i], flags[i]); });
}

template <TbType T>
void ycp(TbTable* tp, TbColumn* cp, const tb_ctype<T>* values, int first, int last, char letter) {
    // The final true selects the column rule for reals and doubles going into Boolean cells; yrp
    // passes false.
    column_put(tp, cp, first, last, Who{"tbcpt", letter},
               [&](int i, Kind k, uint8_t* p) { put_cell<T>(cp, k, p, values[i], true); });
}

template <TbType T>
void yrg(TbTable* tp, TbColumn* const cols[], tb_ctype<T>* values, int* flags, int count, int row, char letter) {
    row_get(tp, cols, count, row, Who{"tbrgt", letter},
            [&](int i, TbColumn* c, Kind k, const uint8_t* p) { get_cell<T>(c, k, p, values[i], flags[i]); });
}

template <TbType T>
void yrp(TbTable* tp, TbColumn* const cols[], const tb_ctype<T>* values, int count, int row, char letter) {
    row_put(tp, cols, count, row, Who{"tbrpt", letter},
            [&](int i, TbColumn* c, Kind k, uint8_t* p) { put_cell<T>(c, k, p, values[i], false); });
}

// The product is formed in size_t because it can pass the int range: slot 100000 with lenstring
// 30000 starts at character 3000100000.
XCHAR* slot_at(XCHAR* buffer, int lenstring, int i) { return buffer + static_cast<size_t>(i) * (static_cast<size_t>(lenstring) + 1); }
const XCHAR* slot_at(const XCHAR* buffer, int lenstring, int i) {
    return buffer + static_cast<size_t>(i) * (static_cast<size_t>(lenstring) + 1);
}

}  // namespace

void tbycgb(TbTable* tp, TbColumn* cp, int* buffer, int* nullflag, int first, int last) {
    ycg<TB_BOOL>(tp, cp, buffer, nullflag, first, last, 'b');
}
void tbycgd(TbTable* tp, TbColumn* cp, double* buffer, int* nullflag, int first, int last) {
    ycg<TB_DOUBLE>(tp, cp, buffer, nullflag, first, last, 'd');
}
void tbycgr(TbTable* tp, TbColumn* cp, float* buffer, int* nullflag, int first, int last) {
    ycg<TB_REAL>(tp, cp, buffer, nullflag, first, last, 'r');
}
void tbycgi(TbTable* tp, TbColumn* cp, int* buffer, int* nullflag, int first, int last) {
    ycg<TB_INT>(tp, cp, buffer, nullflag, first, last, 'i');
}
void tbycgs(TbTable* tp, TbColumn* cp, short* buffer, int* nullflag, int first, int last) {
    ycg<TB_SHORT>(tp, cp, buffer, nullflag, first, last, 's');
}
void tbycgt(TbTable* tp, TbColumn* cp, XCHAR* buffer, int* nullflag, int lenstring, int first, int last) {
    // A negative length would turn into a huge size_t in the format call. As 0 it gives slots one
    // character apart, each holding just a terminator.
    lenstring = std::max(lenstring, 0);
    column_get(tp, cp, first, last, Who{"tbcgt", 't'}, [&](int i, Kind k, const uint8_t* p) {
        get_cell_text(cp, k, p, slot_at(buffer, lenstring, i), lenstring, nullflag[i]);
    });
}

void tbycpb(TbTable* tp, TbColumn* cp, const int* buffer, int first, int last) {
    ycp<TB_BOOL>(tp, cp, buffer, first, last, 'b');
}
void tbycpd(TbTable* tp, TbColumn* cp, const double* buffer, int first, int last) {
    ycp<TB_DOUBLE>(tp, cp, buffer, first, last, 'd');
}
void tbycpr(TbTable* tp, TbColumn* cp, const float* buffer, int first, int last) {
    ycp<TB_REAL>(tp, cp, buffer, first, last, 'r');
}
void tbycpi(TbTable* tp, TbColumn* cp, const int* buffer, int first, int last) {
    ycp<TB_INT>(tp, cp, buffer, first, last, 'i');
}
void tbycps(TbTable* tp, TbColumn* cp, const short* buffer, int first, int last) {
    ycp<TB_SHORT>(tp, cp, buffer, first, last, 's');
}
void tbycpt(TbTable* tp, TbColumn* cp, const XCHAR* buffer, int lenstring, int first, int last) {
    // With a length of 0 the slots are not read: string cells get zero bytes, and other cells are
    // scanned from an empty text.
    lenstring = std::max(lenstring, 0);
    column_put(tp, cp, first, last, Who{"tbcpt", 't'}, [&](int i, Kind k, uint8_t* p) {
        put_cell_text(cp, k, p, slot_at(buffer, lenstring, i), lenstring);
    });
}

void tbyrgb(TbTable* tp, TbColumn* const cols[], int* buffer, int* nullflag, int count, int row) {
    yrg<TB_BOOL>(tp, cols, buffer, nullflag, count, row, 'b');
}
void tbyrgd(TbTable* tp, TbColumn* const cols[], double* buffer, int* nullflag, int count, int row) {
    yrg<TB_DOUBLE>(tp, cols, buffer, nullflag, count, row, 'd');
}
void tbyrgr(TbTable* tp, TbColumn* const cols[], float* buffer, int* nullflag, int count, int row) {
    yrg<TB_REAL>(tp, cols, buffer, nullflag, count, row, 'r');
}
void tbyrgi(TbTable* tp, TbColumn* const cols[], int* buffer, int* nullflag, int count, int row) {
    yrg<TB_INT>(tp, cols, buffer, nullflag, count, row, 'i');
}
void tbyrgs(TbTable* tp, TbColumn* const cols[], short* buffer, int* nullflag, int count, int row) {
    yrg<TB_SHORT>(tp, cols, buffer, nullflag, count, row, 's');
}
void tbyrgt(TbTable* tp, TbColumn* const cols[], XCHAR* buffer, int* nullflag, int lenstring, int count, int row) {
    lenstring = std::max(lenstring, 0);
    // The callback uses the column handed to it, so each value is formatted with its own column's
    // print format, while all slots share one lenstring.
    row_get(tp, cols, count, row, Who{"tbrgt", 't'}, [&](int i, TbColumn* c, Kind k, const uint8_t* p) {
        get_cell_text(c, k, p, slot_at(buffer, lenstring, i), lenstring, nullflag[i]);
    });
}

void tbyrpb(TbTable* tp, TbColumn* const cols[], const int* buffer, int count, int row) {
    yrp<TB_BOOL>(tp, cols, buffer, count, row, 'b');
}
void tbyrpd(TbTable* tp, TbColumn* const cols[], const double* buffer, int count, int row) {
    yrp<TB_DOUBLE>(tp, cols, buffer, count, row, 'd');
}
void tbyrpr(TbTable* tp, TbColumn* const cols[], const float* buffer, int count, int row) {
    yrp<TB_REAL>(tp, cols, buffer, count, row, 'r');
}
void tbyrpi(TbTable* tp, TbColumn* const cols[], const int* buffer, int count, int row) {
    yrp<TB_INT>(tp, cols, buffer, count, row, 'i');
}
void tbyrps(TbTable* tp, TbColumn* const cols[], const short* buffer, int count, int row) {
    yrp<TB_SHORT>(tp, cols, buffer, count, row, 's');
}
void tbyrpt(TbTable* tp, TbColumn* const cols[], const XCHAR* buffer, int lenstring, int count, int row) {
    lenstring = std::max(lenstring, 0);
    // Each text is cut to the element of its own column, so one lenstring can serve columns of
    // different widths.
    row_put(tp, cols, count, row, Who{"tbrpt", 't'}, [&](int i, TbColumn* c, Kind k, uint8_t* p) {
        put_cell_text(c, k, p, slot_at(buffer, lenstring, i), lenstring);
    });
}
