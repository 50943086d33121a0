// Big-endian encoding of the fields of binary files.
//
// Integers are two's complement and floats IEEE 754, most significant byte
// first, whatever the processor's own order. The float forms move bits only,
// so a NaN or a null value passes unchanged and never traps.
#pragma once

#include <bit>
#include <cstdint>

inline void hrt_put_be16(unsigned char* p, std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<unsigned char>(u >> 8);
    p[1] = static_cast<unsigned char>(u);
}

inline std::int16_t hrt_get_be16(const unsigned char* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

inline void hrt_put_be32(unsigned char* p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<unsigned char>(u >> 24);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 8);
    p[3] = static_cast<unsigned char>(u);
}

inline std::int32_t hrt_get_be32(const unsigned char* p)
{
    const std::uint32_t u = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                            (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    return static_cast<std::int32_t>(u);
}

inline void hrt_put_be64(unsigned char* p, std::uint64_t u)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(u);
        u >>= 8;
    }
}

inline std::uint64_t hrt_get_be64(const unsigned char* p)
{
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u = (u << 8) | p[i];
    return u;
}

inline void hrt_put_bef(unsigned char* p, float v)
{
    hrt_put_be32(p, std::bit_cast<std::int32_t>(v));
}

inline float hrt_get_bef(const unsigned char* p)
{
    return std::bit_cast<float>(hrt_get_be32(p));
}

inline void hrt_put_bed(unsigned char* p, double v)
{
    hrt_put_be64(p, std::bit_cast<std::uint64_t>(v));
}

inline double hrt_get_bed(const unsigned char* p)
{
    return std::bit_cast<double>(hrt_get_be64(p));
}
