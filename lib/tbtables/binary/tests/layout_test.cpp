/*
 * Pins the on-disk byte layout of binary table headers by comparing encoder output with literal
 * bytes and computed record positions with hand-worked unit numbers. Decoding the same buffers
 * then checks the way back. The tests work in memory on local buffers and share no state, so their
 * order does not matter.
 */
#include "lib/tbtables/binary/layout.h"

#include "lib/hostrt/hrt_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Literal bytes are needed here because a put and get that agreed on the wrong byte order would
// still round-trip. The integer nulls sit one above the type's minimum: 0x80000001 is -2147483647
// and 0x8001 is -32767.
TEST(Layout, BigEndianScalars) {
    uint8_t b[8];
    hrt_put_be32(b, INDEF_INT);
    EXPECT_EQ(0, std::memcmp(b, "\x80\x00\x00\x01", 4));
    EXPECT_EQ(hrt_get_be32(b), INDEF_INT);
    hrt_put_be16(b, INDEF_SHORT);
    EXPECT_EQ(0, std::memcmp(b, "\x80\x01", 2));
    EXPECT_EQ(hrt_get_be16(b), INDEF_SHORT);
    hrt_put_bef(b, INDEF_REAL);
    EXPECT_EQ(0, std::memcmp(b, "\x7E\xF0\xBD\xC2", 4));
    EXPECT_EQ(hrt_get_bef(b), INDEF_REAL);
    hrt_put_bed(b, FILE_NULL_DOUBLE);
    EXPECT_EQ(0, std::memcmp(b, "\x47\xDE\x17\xB8\x43\x57\x69\x1B", 8));
    EXPECT_EQ(hrt_get_bed(b), FILE_NULL_DOUBLE);
    // A different pattern from FILE_NULL_DOUBLE, the value tbl_null_cell stores in double cells.
    hrt_put_bed(b, INDEF_DOUBLE);
    EXPECT_EQ(0, std::memcmp(b, "\x7F\xEC\x7B\x1F\x3C\xAC\x74\x33", 8));
}

TEST(Layout, Positions) {
    // 40*5 + 32*5 + 25 = 385; units are 1-based, so the byte offset is 2*(385-1) = 768.
    EXPECT_EQ(tbtbod(5, 5), 385);             // byte 768
    EXPECT_EQ(2 * (tbtbod(5, 5) - 1), 768);
    EXPECT_EQ(tbtbod(10, 5), 585);            // byte 1168
    EXPECT_EQ(2 * (tbtbod(10, 5) - 1), 1168);
    EXPECT_EQ(tbtbod(15, 5), 785);
    EXPECT_EQ(tbl_column_unit(5, 1), 225);    // byte 448
    EXPECT_EQ(2 * (tbl_column_unit(5, 1) - 1), 448);
    EXPECT_EQ(tbl_param_unit(1), 25);
    EXPECT_EQ(tbl_param_unit(3), 105);
}

TEST(Layout, SizeRecordRoundTrip) {
    TbSizeInfo si{1, 10, 7, 7, 4, 5, 81, 81, 11, 3};
    uint8_t b[48];
    tbl_encode_size(si, b);
    // The last eight bytes are the reserved words, which have no TbSizeInfo member and must be
    // written as zero.
    const uint8_t want[48] = {0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 5,
                              0, 0, 0, 81, 0, 0, 0, 81, 0, 0, 0, 11, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b, want, 48));
    TbSizeInfo back = tbl_decode_size(b);
    EXPECT_EQ(back.nparams, 1);
    EXPECT_EQ(back.maxpar, 10);
    EXPECT_EQ(back.used_rowlen, 81);
    EXPECT_EQ(back.table_type, 11);
    EXPECT_EQ(back.format_version, 3);
}

TEST(Layout, ColumnRecordRoundTrip) {
    TbColumnRecord rec{};
    rec.colnum = 2;
    rec.offset = 13;
    rec.length = 9;
    rec.datatype = -18;
    std::strcpy(rec.name, "COMPNAME");
    std::strcpy(rec.units, "");
    std::strcpy(rec.format, "-18s");
    uint8_t b[64];
    // Nonzero fill shows that the encoder itself clears the padding after short text.
    std::memset(b, 0xAA, sizeof b);
    tbl_encode_column(rec, b);
    // -18 is 0xFFFFFFEE in two's complement, and an 18-character string takes (1+18)/2 = 9 units,
    // hence the length.
    uint8_t want[64] = {0, 0, 0, 2, 0, 0, 0, 13, 0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xEE};
    std::memcpy(want + 16, "COMPNAME", 8);
    std::memcpy(want + 56, "-18s", 4);
    EXPECT_EQ(0, std::memcmp(b, want, 64));
    TbColumnRecord back = tbl_decode_column(b);
    EXPECT_EQ(back.datatype, -18);
    EXPECT_STREQ(back.name, "COMPNAME");
    EXPECT_STREQ(back.format, "-18s");

    // Fields that fill their width carry no terminator and read back whole.
    std::strcpy(rec.name, "ABCDEFGHIJKLMNOPQRST");
    std::strcpy(rec.format, "-25.16gX");
    tbl_encode_column(rec, b);
    back = tbl_decode_column(b);
    EXPECT_STREQ(back.name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(back.format, "-25.16gX");
    EXPECT_EQ(b[36], 0);  // units start right after the name, not overwritten
}

TEST(Layout, ParamRecordZeroFilled) {
    X text("OBJECT  t'NGC 1234'");
    uint8_t b[80];
    std::memset(b, 0xAA, sizeof b);
    tbl_encode_param(text, b);
    EXPECT_EQ(0, std::memcmp(b, "OBJECT  t'NGC 1234'", 19));
    // The text is 19 characters long, so bytes 19 to 79 must be cleared.
    for (int i = 19; i < 80; i++) EXPECT_EQ(b[i], 0) << i;
    XCHAR back[81];
    tbl_decode_param(b, back);
    EXPECT_EQ(s8(back), "OBJECT  t'NGC 1234'");
}

}  // namespace
