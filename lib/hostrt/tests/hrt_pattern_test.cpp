/*
 * Checks compiling of patterns by hrt_patmake and matching by hrt_patmatch, first on fixed tables
 * of patterns, strings and syntax errors, then against a second matcher. That one, ref_here, tries
 * each way of dividing a string among the closures, and thousands of generated patterns must give
 * the same answer in both. The last test uses patterns on which such a search would take far too
 * long.
 */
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
    // The near misses carry the rules: * repeats the item before it zero or more times, so
    // "^ab*c$" takes "ac", but right after ^ it is a plain star. Braces ignore case for their part
    // only, and a ] placed first in a class is a member of it.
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
    // In turn: an unclosed class, an unclosed brace, a closing brace with no opening one, a
    // backslash with nothing to escape, and nested braces.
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

namespace {

// A reference matcher that tries every split: slow, but plainly right.
bool ref_here(const std::string& p, size_t k, const std::string& s, size_t i, bool at_end)
{
    // With the pattern used up, leftover text matters only under a $ anchor.
    if (k == p.size())
        return !at_end || i == s.size();
    const bool star = k + 1 < p.size() && p[k + 1] == '*';
    auto one = [&](size_t j) { return j < s.size() && (p[k] == '?' || p[k] == s[j]); };
    if (star) {
        // Zero repeats come first, then one more each round. For "a*b" on "aab", the rest "b"
        // fails at 0 and 1 and matches at 2. The loop ends because one() refuses the end of s.
        for (size_t j = i;; ++j) {
            if (ref_here(p, k + 2, s, j, at_end))
                return true;
            if (!one(j))
                return false;
        }
    }
    return one(i) && ref_here(p, k + 1, s, i + 1, at_end);
}

}  // namespace

TEST(HostPattern, ClosuresAgreeWithTryingEverySplit)
{
    // Patterns over a, b, ? and closures, anchored or not, against short
    // strings of a and b: every case the reference decides.
    const char atoms[] = {'a', 'b', '?'};
    // A fixed seed repeats the same 3000 cases on every run, so a failure can be reproduced.
    unsigned seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int n = 0; n < 3000; ++n) {
        std::string body;
        for (unsigned len = next() % 5; body.size() < len * 2;) {
            // A star is added only behind an atom, so it is always a closure here; ref_here has no
            // notion of a literal star.
            body += atoms[next() % 3];
            if (next() % 2 == 0 && body.size() > 0)
                body += '*';
        }
        std::string s;
        for (unsigned len = next() % 7; s.size() < len;)
            s += static_cast<char>('a' + next() % 2);
        const bool start = next() % 2 == 0, end = next() % 2 == 0;
        std::string pat = (start ? "^" : "") + body + (end ? "$" : "");
        bool want = false;
        // The start i == s.size() is tried too, since an empty body or one of closures alone can
        // match the empty tail.
        for (size_t i = 0; i <= s.size() && !want; ++i) {
            want = ref_here(body, 0, s, i, end);
            if (start)
                break;
        }
        EXPECT_EQ(matches(pat.c_str(), s.c_str()), want) << pat << " ~ " << s;
    }
}

TEST(HostPattern, ManyClosuresMatchInLinearTime)
{
    // Each of these took minutes when every split at every closure was
    // tried; each is now a few thousand steps.
    std::string stars;
    // A hundred closures share ten characters, so the splits are beyond counting out, and the
    // absent q rules out an early success.
    for (int i = 0; i < 100; ++i)
        stars += "?*";
    EXPECT_FALSE(matches(("^" + stars + "q$").c_str(), "abcdefghij"));
    EXPECT_TRUE(matches(("^" + stars + "j$").c_str(), "abcdefghij"));
    EXPECT_FALSE(matches((stars + "a?*a?*a?*a?*a?*a?*a?*a?*a?*a?*b").c_str(), std::string(3000, 'a').c_str()));
}
