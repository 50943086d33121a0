// The one conversion kernel of the table library: every numeric get and put
// converts through tb_conv, typed by the source and target kinds and by the
// direction (a get reads stored values, a put stores the caller's values).
//
// Rules:
// - Nulls map to nulls: INDEF_SHORT, INDEF_INT, INDEF_REAL, and for doubles
//   FILE_NULL_DOUBLE on the stored side and INDEF_DOUBLE on the caller's side.
//   Booleans have no null; a null becomes false.
// - Rounding to an integer is to the nearest with halves away from zero,
//   computed on the value's own bits (std::round), never by adding 0.5.
// - A value outside the target's range, and a NaN, becomes the target's null
//   before any conversion is attempted: no conversion here has undefined
//   behaviour or raises a floating-point exception (the host start-up traps
//   invalid operations and overflow).
// - Bounds: from a float the int bound is 2147483648.0 (2147483647 has no
//   float); +2147483648.0 itself has no int and becomes INDEF_INT. From a
//   double the int bound is 2147483647.0; the short bound is 32767; the real
//   bound for doubles is 9.9e36.
// - Booleans: on a get a number is true when it rounds to a value other than
//   0; on a put a number beyond the int bound is false. Boolean to Boolean
//   keeps the word as it is.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/tbcodes.h"

enum TbType { TB_BOOL, TB_SHORT, TB_INT, TB_REAL, TB_DOUBLE };

template <TbType T>
using tb_ctype = std::conditional_t<
    T == TB_SHORT, int16_t,
    std::conditional_t<T == TB_REAL, float, std::conditional_t<T == TB_DOUBLE, double, int32_t>>>;

enum TbDir { TB_GET, TB_PUT };

// The null of a kind on one side of a conversion.
template <TbType T, bool Stored>
constexpr tb_ctype<T> tb_null() {
    if constexpr (T == TB_BOOL)
        return 0;
    else if constexpr (T == TB_SHORT)
        return INDEF_SHORT;
    else if constexpr (T == TB_INT)
        return INDEF_INT;
    else if constexpr (T == TB_REAL)
        return INDEF_REAL;
    else
        return Stored ? FILE_NULL_DOUBLE : INDEF_DOUBLE;
}

template <TbType T, bool Stored>
inline bool tb_is_null(tb_ctype<T> v) {
    if constexpr (T == TB_BOOL)
        return false;
    else if constexpr (T == TB_SHORT)
        return v == INDEF_SHORT;
    else if constexpr (T == TB_INT)
        return v == INDEF_INT;
    else if constexpr (T == TB_REAL)
        return hrt_isnanr(v) || v == INDEF_REAL;
    else
        return hrt_isnand(v) || v == (Stored ? FILE_NULL_DOUBLE : INDEF_DOUBLE);
}

// Converts v of kind From to kind To. A get reads a stored value (From is the
// stored side); a put stores the caller's value (To is the stored side).
template <TbDir Dir, TbType From, TbType To>
tb_ctype<To> tb_conv(tb_ctype<From> v) {
    using Out = tb_ctype<To>;
    constexpr bool from_stored = Dir == TB_GET;
    constexpr bool to_stored = Dir == TB_PUT;
    if constexpr (From == TB_BOOL && To == TB_BOOL) {
        return v;
    } else if constexpr (From == TB_BOOL) {
        return static_cast<Out>(v != 0 ? 1 : 0);
    } else {
        if (tb_is_null<From, from_stored>(v)) return tb_null<To, to_stored>();
        if constexpr (From == To) {
            return v;
        } else if constexpr (To == TB_DOUBLE) {
            return static_cast<double>(v);
        } else if constexpr (From == TB_SHORT || From == TB_INT) {
            // Integers: exact or nearest float, a range test for shorts.
            if constexpr (To == TB_REAL)
                return static_cast<float>(v);
            else if constexpr (To == TB_BOOL)
                return v != 0 ? 1 : 0;
            else if constexpr (To == TB_INT)
                return v;
            else
                return (v < -32767 || v > 32767) ? INDEF_SHORT : static_cast<int16_t>(v);
        } else {
            // From a real or a double, not null and not NaN.
            double d = static_cast<double>(v);
            double a = std::fabs(d);
            constexpr double int_bound = From == TB_REAL ? 2147483648.0 : 2147483647.0;
            if constexpr (To == TB_REAL) {
                return a > 9.9e36 ? INDEF_REAL : static_cast<float>(d);
            } else if constexpr (To == TB_INT) {
                if (a > int_bound || d >= 2147483648.0) return INDEF_INT;
                return static_cast<int32_t>(std::round(d));
            } else if constexpr (To == TB_SHORT) {
                if (a > 32767.0) return INDEF_SHORT;
                return static_cast<int16_t>(std::round(d));
            } else {
                if (Dir == TB_PUT && a > int_bound) return 0;
                return a >= 0.5 ? 1 : 0;
            }
        }
    }
}

// A double as a real header value: any value the real range holds (up to
// FLT_MAX, and what rounds to it) is written as itself; only what lies
// beyond it, and the null, become the real null. Header values are not
// cells: a keyword may hold any real, where a cell keeps the 9.9e36 bound.
inline float tb_header_real(double d) {
    constexpr double limit = static_cast<double>(FLT_MAX) * (1.0 + 0x1p-25);  // FLT_MAX plus half its spacing
    double a = std::fabs(d);
    if (a <= FLT_MAX) return static_cast<float>(d);
    if (a < limit) return d < 0 ? -FLT_MAX : FLT_MAX;
    return tb_conv<TB_PUT, TB_DOUBLE, TB_REAL>(d);
}
