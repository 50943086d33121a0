#include "lib/hostrt/hrt_char.h"

#include <gtest/gtest.h>

TEST(HostChar, ByteSurvivesRoundTrip)
{
    const char in[] = {'a', static_cast<char>(233), 'z', 0};
    hchar h[8];
    EXPECT_EQ(hrt_unpack(in, h, 7), 3u);
    EXPECT_EQ(h[1], -23);
    char out[8];
    EXPECT_EQ(hrt_pack(h, out, 7), 3u);
    EXPECT_STREQ(out, in);
}
