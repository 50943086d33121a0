#include "lib/hostrt/hrt_pattern.h"

#include <gtest/gtest.h>

namespace {

bool matches(const char* pattern, const char* str)
{
    hrt_pattern p{};
    EXPECT_TRUE(hrt_patmake(pattern, &p)) << pattern;
    return hrt_patmatch(str, p);
}

}  // namespace

TEST(HostPattern, WildcardsAnchorsAndClasses)
{
    struct {
        const char* pattern;
        const char* str;
        bool match;
    } cases[] = {
        {"^f?*$", "flux", true},       {"^f?*$", "f", true},        {"^f?*$", "aflux", false},
        {"^f?*$", "FLUX", false},      {"^{f}?*$", "FLUX", true},    {"^fl?x$", "flax", true},
        {"^fl?x$", "fluxx", false},    {"^[ab]?*$", "beta", true},   {"^[ab]?*$", "gamma", false},
        {"^[a-c]1$", "b1", true},      {"^[^a-c]1$", "b1", false},   {"^[^a-c]1$", "z1", true},
        {"^a\\*b$", "a*b", true},      {"^a\\*b$", "aab", false},    {"^*x$", "*x", true},
        {"^ab*c$", "ac", true},        {"^ab*c$", "abbbc", true},    {"ux", "flux", true},
        {"ux$", "fluxes", false},      {"^$", "", true},             {"^err_?*$", "err_1", true},
        {"^{THRU}put$", "throughput", false}, {"^{thr}?*$", "THROUGH", true}, {"", "anything", true},
        {"^[]]$", "]", true},          {"^a?*b?*c$", "axxbyyc", true}, {"^a?*b?*c$", "axxbyy", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.pattern, c.str), c.match) << c.pattern << " ~ " << c.str;
}

TEST(HostPattern, SyntaxErrors)
{
    hrt_pattern p{};
    for (const char* bad : {"^[ab$", "^{ab$", "ab}", "ab\\", "{a{b}}"})
        EXPECT_FALSE(hrt_patmake(bad, &p)) << bad;
}

TEST(HostPattern, SixteenBitForms)
{
    hchar pat[16], str[16];
    hrt_unpack("^c[0-9]?*$", pat, 15);
    hrt_pattern p{};
    ASSERT_TRUE(hrt_patmake(pat, &p));
    hrt_unpack("c12", str, 15);
    EXPECT_TRUE(hrt_patmatch(str, p));
    hrt_unpack("cx", str, 15);
    EXPECT_FALSE(hrt_patmatch(str, p));
}
