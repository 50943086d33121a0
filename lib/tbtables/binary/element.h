// Elements of binary table files: the stored encodings of one element of
// each column kind, read and written at a file position, the text of string
// elements, and the scanning of numbers from text. Cell, array, column and
// row access all go through these, and through the one conversion kernel of
// tbconv.h, so that each rule of the library is written once.
//
// Conversion rules. The cell access follows the library's rules (tb_conv);
// the column and row access of row-ordered files and their array access
// differ in a few places that stored files and callers rely on:
//   TB_RULE_ROW    a double to a real is rounded to single precision with no
//                  9.9e36 test (get and put); a real or double put into a
//                  Boolean is its rounded value != 0, with no range test;
//   TB_RULE_ARRAY  a double read as real has no 9.9e36 test; a real or
//                  double read or put as Boolean is true when it is not 0.0.
// A double beyond the largest float becomes INDEF_REAL under every rule:
// the host start-up traps floating-point overflow.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tbdesc.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/tbformat.h"

constexpr int TBE_TEXT_UNITS = 1023;  // most units of one string element moved at once

enum TbRule { TB_RULE_CELL, TB_RULE_ROW, TB_RULE_ARRAY };

template <TbType K>
using tbe_kind = std::integral_constant<TbType, K>;

// Units of one stored element of kind K.
template <TbType K>
constexpr int tbe_units() {
    return K == TB_SHORT ? 1 : K == TB_DOUBLE ? 4 : 2;
}

// Units of one string element: the whole cell for an old char column.
inline int tbe_text_units(const TbColumn* c) {
    if (c->file_datatype == DTYPE_CHAR || c->datatype == DTYPE_CHAR) return c->cell_length;
    return (1 - c->datatype) / 2;
}

inline bool tbe_is_text(const TbColumn* c) { return c->datatype < 0 || c->datatype == DTYPE_CHAR; }

// Characters one string element holds: its declared width. An odd width
// leaves one byte of the last unit over; a put never fills it, so the table
// holds what a FITS or text copy of it holds.
inline int tbe_text_chars(const TbColumn* c) {
    if (c->file_datatype == DTYPE_CHAR || c->datatype == DTYPE_CHAR) return 2 * c->cell_length;
    return -c->datatype;
}

// Units of one element of the column; 0 for an unknown datatype.
inline int tbe_elem_units(const TbColumn* c) {
    switch (c->datatype) {
    case DTYPE_SHORT:
        return 1;
    case DTYPE_DOUBLE:
        return 4;
    case DTYPE_BOOL:
    case DTYPE_INT:
    case DTYPE_REAL:
        return 2;
    default:
        return tbe_is_text(c) ? tbe_text_units(c) : 0;
    }
}

// Calls f(tbe_kind<K>{}) for the numeric kind of the column; false for any
// other datatype (strings and damaged descriptors), which the caller serves.
template <class F>
bool tbe_numeric(const TbColumn* c, F&& f) {
    switch (c->datatype) {
    case DTYPE_BOOL:
        f(tbe_kind<TB_BOOL>{});
        return true;
    case DTYPE_SHORT:
        f(tbe_kind<TB_SHORT>{});
        return true;
    case DTYPE_INT:
        f(tbe_kind<TB_INT>{});
        return true;
    case DTYPE_REAL:
        f(tbe_kind<TB_REAL>{});
        return true;
    case DTYPE_DOUBLE:
        f(tbe_kind<TB_DOUBLE>{});
        return true;
    default:
        return false;
    }
}

// One element from its bytes in file order, and back. A real or double
// whose bits are a NaN (signaling or quiet) reads as the stored null: the
// host runs with floating-point traps on, and every comparison, conversion
// or format of a NaN read from a file would end the process. The test is
// on the bits, so the NaN never reaches a floating-point register.
template <TbType K>
tb_ctype<K> tbe_decode(const uint8_t* b) {
    if constexpr (K == TB_SHORT) {
        return hrt_get_be16(b);
    } else if constexpr (K == TB_DOUBLE) {
        uint64_t bits = hrt_get_be64(b);
        if ((bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull) return FILE_NULL_DOUBLE;
        return hrt_get_bed(b);
    } else if constexpr (K == TB_REAL) {
        uint32_t bits = static_cast<uint32_t>(hrt_get_be32(b));
        if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return INDEF_REAL;
        return hrt_get_bef(b);
    } else {
        return hrt_get_be32(b);
    }
}

template <TbType K>
void tbe_encode(uint8_t* b, tb_ctype<K> v) {
    if constexpr (K == TB_SHORT)
        hrt_put_be16(b, v);
    else if constexpr (K == TB_DOUBLE)
        hrt_put_bed(b, v);
    else if constexpr (K == TB_REAL)
        hrt_put_bef(b, v);
    else
        hrt_put_be32(b, v);
}

// Reads units at pos; a short read is the end of the file, "<who>:  unexpected end of file".
inline void tbe_read(const TbTable* t, int64_t pos, void* buf, int units, const char* who) {
    int fd = tbx_fd(t, who);
    if (hrt_read_at(fd, static_cast<long>(pos), buf, units) != units)
        tb_errorf(TERR_GENERAL, "%s:  unexpected end of file", who);
}

inline void tbe_write(const TbTable* t, int64_t pos, const void* buf, int units, const char* who) {
    int fd = tbx_fd(t, who);
    hrt_write_at(fd, static_cast<long>(pos), buf, units);
}

template <TbType K>
tb_ctype<K> tbe_read_value(const TbTable* t, int64_t pos, const char* who) {
    uint8_t b[8];
    tbe_read(t, pos, b, tbe_units<K>(), who);
    return tbe_decode<K>(b);
}

template <TbType K>
void tbe_write_value(const TbTable* t, int64_t pos, tb_ctype<K> v, const char* who) {
    uint8_t b[8];
    tbe_encode<K>(b, v);
    tbe_write(t, pos, b, tbe_units<K>(), who);
}

// Unpacks the bytes of a string element up to the first zero byte and never
// beyond nbytes, at most maxch characters; returns the length.
inline int tbe_unpack(const uint8_t* buf, int nbytes, XCHAR* out, int maxch) {
    int i = 0;
    for (; i < maxch && i < nbytes && buf[i] != 0; i++) out[i] = static_cast<XCHAR>(static_cast<signed char>(buf[i]));
    out[i] = 0;
    return i;
}

// Packs at most maxch characters of text into units units of buf: low
// bytes, cut to the element, zeros after a shorter text.
inline void tbe_pack(const XCHAR* text, int maxch, uint8_t* buf, int units) {
    const int n = std::min(2 * units, maxch);
    int i = 0;
    // Four characters a step while four are left; never a read past the
    // text's terminator.
    while (i + 4 <= n && text[i] != 0 && text[i + 1] != 0 && text[i + 2] != 0 && text[i + 3] != 0) {
        for (int k = 0; k < 4; k++) buf[i + k] = static_cast<uint8_t>(text[i + k] & 0xFF);
        i += 4;
    }
    for (; i < n && text[i] != 0; i++) buf[i] = static_cast<uint8_t>(text[i] & 0xFF);
    if (i < 2 * units) std::memset(buf + i, 0, 2 * static_cast<size_t>(units) - static_cast<size_t>(i));
}

// A string element at pos (at most TBE_TEXT_UNITS units) as text of at most maxch characters.
inline void tbe_read_text(const TbTable* t, const TbColumn* c, int64_t pos, XCHAR* out, int maxch, const char* who) {
    int n = tbe_text_units(c);
    if (n > TBE_TEXT_UNITS) n = TBE_TEXT_UNITS;
    uint8_t buf[2 * TBE_TEXT_UNITS];
    tbe_read(t, pos, buf, n, who);
    tbe_unpack(buf, 2 * n, out, maxch < 0 ? 0 : maxch);
}

// Writes exactly the element's units (at most TBE_TEXT_UNITS) from at most maxch characters of text.
inline void tbe_write_text(const TbTable* t, const TbColumn* c, int64_t pos, const XCHAR* text, int maxch,
                           const char* who) {
    int n = tbe_text_units(c);
    if (n > TBE_TEXT_UNITS) n = TBE_TEXT_UNITS;
    uint8_t buf[2 * TBE_TEXT_UNITS];
    tbe_pack(text, std::min({maxch, TBE_TEXT_UNITS, tbe_text_chars(c)}), buf, n);
    tbe_write(t, pos, buf, n, who);
}

// A number read from text in the caller's type T. Ints and shorts are
// decoded as doubles and rounded; the scanned double is an in-memory value,
// so its null is INDEF_DOUBLE. Under TB_RULE_ARRAY a real is decoded as a
// double with the 9.9e36 test.
template <TbType T, TbRule R = TB_RULE_CELL>
tb_ctype<T> tbe_scan(const XCHAR* text) {
    hrt_sscan(text);
    if constexpr (T == TB_REAL && R != TB_RULE_ARRAY) {
        float r;
        hrt_gargr(&r);
        return r;
    } else if constexpr (T == TB_BOOL) {
        int b;
        return hrt_gargb(&b) ? b : 0;
    } else {
        double d;
        if (!hrt_gargd(&d)) d = INDEF_DOUBLE;
        if constexpr (T == TB_DOUBLE)
            return d;
        else
            return tb_conv<TB_PUT, TB_DOUBLE, T>(d);
    }
}

// A number given as text in the stored kind K: a double null is stored as
// FILE_NULL_DOUBLE; under the cell rule ints and shorts truncate (gargi,
// gargs), under the others they are decoded as doubles and rounded.
template <TbType K, TbRule R = TB_RULE_CELL>
tb_ctype<K> tbe_scan_stored(const XCHAR* text) {
    if constexpr (K == TB_DOUBLE) {
        hrt_sscan(text);
        double d;
        if (!hrt_gargd(&d) || d == INDEF_DOUBLE) return FILE_NULL_DOUBLE;
        return d;
    } else if constexpr (R == TB_RULE_CELL && K == TB_INT) {
        hrt_sscan(text);
        int i;
        hrt_gargi(&i);
        return i;
    } else if constexpr (R == TB_RULE_CELL && K == TB_SHORT) {
        hrt_sscan(text);
        short s;
        hrt_gargs(&s);
        return s;
    } else {
        return tbe_scan<K, R>(text);
    }
}

// The conversion kernel under a rule (see the top of this file).
template <TbRule R, TbDir Dir, TbType From, TbType To>
tb_ctype<To> tbe_conv(tb_ctype<From> v) {
    constexpr bool from_float = From == TB_REAL || From == TB_DOUBLE;
    constexpr bool from_stored = Dir == TB_GET;
    if constexpr (From == TB_DOUBLE && To == TB_REAL &&
                  (R == TB_RULE_ROW || (R == TB_RULE_ARRAY && Dir == TB_GET))) {
        if (tb_is_null<From, from_stored>(v) || std::fabs(v) > FLT_MAX) return INDEF_REAL;
        return static_cast<float>(v);
    } else if constexpr (from_float && To == TB_BOOL && R == TB_RULE_ARRAY) {
        if (tb_is_null<From, from_stored>(v)) return 0;
        return v != 0 ? 1 : 0;
    } else if constexpr (from_float && To == TB_BOOL && R == TB_RULE_ROW && Dir == TB_PUT) {
        if (tb_is_null<From, from_stored>(v)) return 0;
        return std::fabs(static_cast<double>(v)) >= 0.5 ? 1 : 0;
    } else {
        return tb_conv<Dir, From, To>(v);
    }
}

// True when v is the null of the caller's type T.
template <TbType T>
bool tbe_caller_null(tb_ctype<T> v) {
    if constexpr (T == TB_BOOL)
        return false;
    else
        return tb_is_null<T, false>(v);
}

// The formatter's argument for a value of kind K.
template <TbType K>
hrt_parg tbe_parg(tb_ctype<K> v) {
    if constexpr (K == TB_BOOL)
        return hrt_pargb(v);
    else if constexpr (K == TB_SHORT)
        return hrt_pargs(v);
    else if constexpr (K == TB_INT)
        return hrt_pargi(v);
    else if constexpr (K == TB_REAL)
        return hrt_pargr(v);
    else
        return hrt_pargd(v);
}

// A stored value as text with the column's print format; the formatter
// writes the nulls of short, int and real as INDEF, and a stored double null
// is exactly INDEF.
template <TbType K>
void tbe_print(XCHAR* out, int maxch, const XCHAR* fmt, tb_ctype<K> s) {
    if (maxch < 0) maxch = 0;
    if constexpr (K == TB_DOUBLE) {
        if (s == FILE_NULL_DOUBLE) {
            const char* w = "INDEF";
            int i = 0;
            for (; i < maxch && w[i] != 0; i++) out[i] = static_cast<XCHAR>(w[i]);
            out[i] = 0;
            return;
        }
    }
    hrt_sprintf(out, static_cast<size_t>(maxch), fmt, {tbe_parg<K>(s)});
}

// Formats for a number put into a string column, by caller kind.
struct TbeNumFormats {
    const char* fmt[5];  // indexed by TbType
};
constexpr TbeNumFormats TBE_FMT_CELL = {{"%-3b", "%-11d", "%-11d", "%-15.7g", "%-25.17g"}};
constexpr TbeNumFormats TBE_FMT_APPEND = {{"%-3b", "%-11d", "%-11d", "%-15.7g", "%-25.16g"}};
constexpr TbeNumFormats TBE_FMT_ARRAY = {{"%-3b", "%d", "%d", "%.7g", "%.16g"}};

// Reads the element at pos and converts it to the caller's kind T under
// rule R; sets null to whether the value counts as null (a stored null, a
// short result equal to INDEF_SHORT, a number decoded from text equal to the
// caller's null, an empty string read as Boolean). Returns false, reading
// nothing, for a datatype that is neither numeric nor a string.
// A stored number s of kind K as the caller's kind T under rule R, and
// whether it counts as null (the numeric part of tbe_get).
template <TbRule R, TbType K, TbType T>
void tbe_from_stored(tb_ctype<K> s, tb_ctype<T>& v, int& null) {
    bool stored_null = false;
    if constexpr (K != TB_BOOL) stored_null = tb_is_null<K, true>(s);
    v = tbe_conv<R, TB_GET, K, T>(s);
    // A double beyond the float range has no real: it reads as null.
    if constexpr (K == TB_DOUBLE && T == TB_REAL) stored_null = stored_null || v == INDEF_REAL;
    null = stored_null || (T == TB_SHORT && v == INDEF_SHORT);
}

template <TbRule R, TbType T>
bool tbe_get(const TbTable* t, const TbColumn* c, int64_t pos, tb_ctype<T>& v, int& null, const char* who) {
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            tbe_from_stored<R, K, T>(tbe_read_value<K>(t, pos, who), v, null);
        }))
        return true;
    if (!tbe_is_text(c)) return false;
    XCHAR text[2 * TBE_TEXT_UNITS + 1];
    tbe_read_text(t, c, pos, text, 2 * TBE_TEXT_UNITS, who);
    if constexpr (T == TB_BOOL) {
        // A text that does not read as a Boolean is a null false.
        int b = 0;
        bool got = false;
        if (text[0] != 0) {
            hrt_sscan(text);
            got = hrt_gargb(&b);
        }
        v = got ? b : 0;
        null = got ? 0 : 1;
    } else {
        v = tbe_scan<T, R>(text);
        null = tbe_caller_null<T>(v);
    }
    return true;
}

// Reads the element at pos as text of at most maxch characters: a number
// with the column's print format, a string as it is; null is set for a
// stored null and an empty string. False for an unknown datatype.
inline bool tbe_get_text(const TbTable* t, const TbColumn* c, int64_t pos, XCHAR* out, int maxch, int& null,
                         const char* who) {
    bool stored_null = false;
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            tb_ctype<K> s = tbe_read_value<K>(t, pos, who);
            if constexpr (K != TB_BOOL) stored_null = tb_is_null<K, true>(s);
            tbe_print<K>(out, maxch, c->print_format, s);
        })) {
        null = stored_null;
        return true;
    }
    if (!tbe_is_text(c)) return false;
    tbe_read_text(t, c, pos, out, maxch, who);
    null = out[0] == 0;
    return true;
}

// The stored bytes of the caller's value v of kind T in column c under rule
// R: writes them to out and returns their units; -1 for an unknown datatype.
// A number into a string column is formatted with fmts, packed and cut to
// the element.
template <TbRule R, TbType T>
int tbe_store(const TbColumn* c, tb_ctype<T> v, uint8_t* out, const TbeNumFormats& fmts) {
    int units = -1;
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            tbe_encode<K>(out, tbe_conv<R, TB_PUT, T, K>(v));
            units = tbe_units<K>();
        }))
        return units;
    if (!tbe_is_text(c)) return -1;
    XCHAR text[TBE_TEXT_UNITS + 1];
    hrt_sprintf(text, TBE_TEXT_UNITS, fmts.fmt[T], {tbe_parg<T>(v)});
    units = tbe_text_units(c);
    if (units > TBE_TEXT_UNITS) units = TBE_TEXT_UNITS;
    tbe_pack(text, std::min(TBE_TEXT_UNITS, tbe_text_chars(c)), out, units);
    return units;
}

// The stored bytes of a caller's text, at most maxch characters of it.
template <TbRule R>
int tbe_store_text(const TbColumn* c, const XCHAR* text, int maxch, uint8_t* out) {
    int units = -1;
    if (tbe_numeric(c, [&](auto k) {
            constexpr TbType K = decltype(k)::value;
            XCHAR buf[TBE_TEXT_UNITS + 1];
            int n = maxch < 0 ? 0 : maxch > TBE_TEXT_UNITS ? TBE_TEXT_UNITS : maxch;
            int i = 0;
            for (; i < n && text[i] != 0; i++) buf[i] = text[i];
            buf[i] = 0;
            tbe_encode<K>(out, tbe_scan_stored<K, R>(buf));
            units = tbe_units<K>();
        }))
        return units;
    if (!tbe_is_text(c)) return -1;
    units = tbe_text_units(c);
    if (units > TBE_TEXT_UNITS) units = TBE_TEXT_UNITS;
    tbe_pack(text, std::min({maxch, TBE_TEXT_UNITS, tbe_text_chars(c)}), out, units);
    return units;
}

// Largest stored element, in bytes.
constexpr int TBE_ELEM_BYTES = 2 * TBE_TEXT_UNITS;
