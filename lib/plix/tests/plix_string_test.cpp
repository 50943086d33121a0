/*
 * Checks the conversion of 8-bit strings to hchar text in the numbered CH2I buffers and back, for
 * single strings and for arrays in fixed slots. The buffers are shared by the whole process and
 * never shrink, so a test that expects an exact size needs an index that no earlier call has
 * enlarged. The last tests cover refused requests and the mapping between handles and addresses.
 */
#include "lib/plix/plix_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"

TEST(PlixString, EmptyStringGivesOneZeroAndA512Buffer)
{
    hchar* b = char2iraf("", 4);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(CH2I_buffersize[4], 512u);
}

TEST(PlixString, GrowsInSteps512AndOnlyWhenNeeded)
{
    CH2I_chk_buffer(2, 0);
    ASSERT_EQ(CH2I_buffersize[2], 512u);
    const hchar* before = CH2I_buffer[2];
    // The limit falls before the buffer is full: 509 characters stay within 512 units, while 510,
    // which make 511 with the terminator, already take the next step to 1024.
    char2iraf(std::string(509, 'a').c_str(), 2);
    EXPECT_EQ(CH2I_buffersize[2], 512u);
    EXPECT_EQ(CH2I_buffer[2], before);
    char2iraf(std::string(510, 'a').c_str(), 2);
    EXPECT_EQ(CH2I_buffersize[2], 1024u);
    CH2I_chk_buffer(2, 100);  // never shrinks
    EXPECT_EQ(CH2I_buffersize[2], 1024u);
    // The function returns the buffer's index, even for a negative size, which asks for nothing.
    EXPECT_EQ(CH2I_chk_buffer(2, -5), 2);
}

TEST(PlixString, BackToEightBitsWithinMaxch)
{
    char2iraf("hello", 1);
    char out[8] = "xxxxxxx";
    // A maxch of 0 still writes the terminator, so the caller's array needs maxch + 1 bytes.
    iraf2char(out, 0, 1);
    EXPECT_STREQ(out, "");
    iraf2char(out, 3, 1);
    EXPECT_STREQ(out, "hel");
    iraf2char(out, 7, 1);
    EXPECT_STREQ(out, "hello");
}

TEST(PlixString, HighBytesRoundTrip)
{
    const char in[] = {static_cast<char>(233), 0};
    const hchar* b = char2iraf(in, 1);
    // The byte is widened with its sign: 233 - 256 = -23. The way back keeps the low byte, which
    // is 233 again.
    EXPECT_EQ(b[0], -23);
    char out[4];
    iraf2char(out, 3, 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 233);
}

TEST(PlixString, StringArraysInFixedSlots)
{
    const std::string longname(85, 'n');
    char a[] = "flux", b[] = "", c[] = "wave";
    char* in[] = {a, b, c, const_cast<char*>(longname.c_str())};
    // Each slot takes maxch + 1 = 80 units, so string i starts at 80 * i and four slots need 320.
    // The 85-character name is cut to 79, with its terminator at 240 + 79.
    const hchar* buf = twodchar2iraf(in, 79, 4, 3);
    EXPECT_GE(CH2I_buffersize[3], 320u);
    EXPECT_EQ(hrt_hcmp(buf, "flux"), 0);
    EXPECT_EQ(buf[80], 0);
    EXPECT_EQ(hrt_hcmp(buf + 160, "wave"), 0);
    EXPECT_EQ(hrt_hlen(buf + 240), 79u);
    EXPECT_EQ(buf[240 + 79], 0);
    std::vector<std::string> store(4, std::string(80, '?'));
    char* out[4];
    for (int i = 0; i < 4; ++i)
        out[i] = store[static_cast<size_t>(i)].data();
    iraf2twodchar(out, 79, 4, 3);
    EXPECT_STREQ(out[0], "flux");
    EXPECT_STREQ(out[1], "");
    EXPECT_STREQ(out[2], "wave");
    EXPECT_EQ(std::string(out[3]), std::string(79, 'n'));
}

TEST(PlixString, LongStringArrayNeedsNoMoreThanOrdinaryMemory)
{
    // 500 rows of 68 characters: more than a 16-bit size could count.
    std::vector<std::string> rows(500, std::string(68, 'r'));
    std::vector<char*> in;
    for (auto& r : rows)
        in.push_back(r.data());
    const hchar* buf = twodchar2iraf(in.data(), 68, 500, 1);
    EXPECT_GE(CH2I_buffersize[1], 500u * 69u + 1u);
    // The last row starts at 499 * 69 = 34431, beyond the range of a signed 16-bit offset.
    EXPECT_EQ(hrt_hlen(buf + 499 * 69), 68u);
    std::vector<std::string> back(500, std::string(69, '\0'));
    std::vector<char*> out;
    for (auto& r : back)
        out.push_back(r.data());
    iraf2twodchar(out.data(), 68, 500, 1);
    EXPECT_EQ(std::string(out[499]), rows[499]);
}

TEST(PlixString, BadIndexOrHugeRequestIsAnErrorNotACrash)
{
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([] { CH2I_chk_buffer(5, 10); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_INTERNAL);
    // A valid index with a size that can't be allocated must raise a different code from the one
    // for a bad index.
    EXPECT_TRUE(hrt_iferr([] { CH2I_chk_buffer(1, 1L << 50); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_NOMEM);
    char out[4] = "abc";
    iraf2char(out, 3, 9);  // no such buffer: an empty string
    EXPECT_STREQ(out, "");
}

TEST(PlixString, HandlesAndAddressesAreInverse)
{
    // The conversion is pure arithmetic, so even a negative handle must survive the round trip;
    // the addresses are never dereferenced.
    for (int h : {1, 2, 3, 1000, 123456789, -7}) {
        EXPECT_EQ(c_IrafPointer(c_IrafString(h)), h);
    }
    // Neighbouring handles are two bytes apart: a handle counts 2-byte units, not bytes.
    EXPECT_EQ(reinterpret_cast<char*>(c_IrafString(2)) - reinterpret_cast<char*>(c_IrafString(1)), 2);
}
