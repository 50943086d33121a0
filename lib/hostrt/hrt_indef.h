// Null values of the host run-time ("INDEF").
//
// The formatter prints a value equal to its type's null as INDEF and the
// scanner reads INDEF as that null. The comparisons work on bits, so they
// never raise a floating-point exception, not even for a NaN.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr short HRT_INDEFS = -32767;             // null short
inline constexpr int HRT_INDEFI = -2147483647;          // null int (bits 0x80000001)
inline constexpr float HRT_INDEFR = 1.6e38f;            // null real (bits 0x7EF0BDC2)
inline constexpr double HRT_INDEFD = 1.6e308;           // null double (bits 0x7FEC7B1F3CAC7433)

inline bool hrt_isindefr(float x)
{
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(HRT_INDEFR);
}

inline bool hrt_isindefd(double x)
{
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(HRT_INDEFD);
}

// NaN tests on bits: safe with every floating-point trap enabled.
inline bool hrt_isnanr(float x)
{
    return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) > 0x7F800000u;
}

// An infinity of a float, on bits.
inline bool hrt_isinfr(float x)
{
    return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) == 0x7F800000u;
}

inline bool hrt_isnand(double x)
{
    return (std::bit_cast<std::uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

// True for an infinity or a NaN.
inline bool hrt_isnonfinite(double x)
{
    return (std::bit_cast<std::uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}
