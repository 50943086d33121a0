/*
 * Checks the 16-bit text routines, the null values and the big-endian byte fields against exact
 * results. Text goes from 8-bit to 16-bit form through hrt_unpack and is then copied, joined,
 * folded or compared. The size arguments count characters without the terminator, so they are at
 * least one below the array sizes.
 */
#include "lib/hostrt/hrt_char.h"

#include <gtest/gtest.h>

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_indef.h"

TEST(HostChar, ByteSurvivesRoundTrip)
{
    const char in[] = {'a', static_cast<char>(233), 'z', 0};
    hchar h[8];
    EXPECT_EQ(hrt_unpack(in, h, 7), 3u);
    // Bytes above 127 are sign-extended: 233 - 256 = -23. Packing must turn this back into the
    // same byte.
    EXPECT_EQ(h[1], -23);
    char out[8];
    EXPECT_EQ(hrt_pack(h, out, 7), 3u);
    EXPECT_STREQ(out, in);
    EXPECT_EQ(hrt_pack(h), std::string(in));
}

TEST(HostChar, BoundedCopiesAlwaysTerminate)
{
    hchar src[8];
    hrt_unpack("abcdef", src, 7);
    hchar dst[4];
    EXPECT_EQ(hrt_hcopy(dst, src, 3), 3u);
    EXPECT_EQ(hrt_hcmp(dst, "abc"), 0);
    EXPECT_EQ(hrt_hcat(dst, "xyz", 3), 3u);  // full: nothing appended
    hchar buf[8] = {0};
    EXPECT_EQ(hrt_hcat(buf, "ab", 7), 2u);
    // The limit is for the whole result, not the part added: "ab" plus the first three characters
    // of "abcdef" makes 5.
    EXPECT_EQ(hrt_hcat(buf, src, 5), 5u);
    EXPECT_EQ(hrt_hcmp(buf, "ababc"), 0);
    EXPECT_EQ(hrt_hlen(nullptr), 0u);
    EXPECT_EQ(hrt_hcopy(dst, nullptr, 3), 0u);
    EXPECT_EQ(dst[0], 0);
}

TEST(HostChar, CompareAndFold)
{
    hchar a[8], b[8];
    hrt_unpack("Flux", a, 7);
    hrt_unpack("flux", b, 7);
    EXPECT_NE(hrt_hcmp(a, b), 0);
    hrt_hlower(a);
    EXPECT_EQ(hrt_hcmp(a, b), 0);
    hrt_hupper(b);
    EXPECT_EQ(hrt_hcmp(b, "FLUX"), 0);
    EXPECT_LT(hrt_hcmp(b, "FLUXES"), 0);
    EXPECT_GT(hrt_hcmp(b, "FLU"), 0);
}

TEST(HostChar, NullValuesHaveTheirBitPatterns)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HRT_INDEFR), 0x7EF0BDC2u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(HRT_INDEFD), 0x7FEC7B1F3CAC7433ull);
    EXPECT_EQ(static_cast<std::uint32_t>(HRT_INDEFI), 0x80000001u);
    EXPECT_TRUE(hrt_isindefd(1.6e308));
    EXPECT_FALSE(hrt_isindefd(1.6e38));
    EXPECT_TRUE(hrt_isnand(std::bit_cast<double>(0x7FF8000000000001ull)));
    // All exponent bits set with a zero fraction is infinity, which counts as non-finite but not
    // as a NaN.
    EXPECT_FALSE(hrt_isnand(std::bit_cast<double>(0x7FF0000000000000ull)));
    EXPECT_TRUE(hrt_isnonfinite(std::bit_cast<double>(0x7FF0000000000000ull)));
}

TEST(HostChar, BigEndianFieldsByteForByte)
{
    unsigned char b[8];
    hrt_put_be32(b, 11);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[3], 11);
    EXPECT_EQ(hrt_get_be32(b), 11);
    hrt_put_be32(b, HRT_INDEFI);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(hrt_get_be32(b), HRT_INDEFI);
    hrt_put_be16(b, HRT_INDEFS);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(hrt_get_be16(b), HRT_INDEFS);
    hrt_put_bed(b, 1.6e38);
    // These are the bytes of 1.6e38, high byte first; the in-memory null HRT_INDEFD is a different
    // value, near 1.6e308.
    const unsigned char file_null[8] = {0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B};
    EXPECT_EQ(0, memcmp(b, file_null, 8));
    EXPECT_EQ(hrt_get_bed(b), 1.6e38);
    hrt_put_bef(b, HRT_INDEFR);
    EXPECT_EQ(b[0], 0x7E);
    EXPECT_EQ(b[3], 0xC2);
}
