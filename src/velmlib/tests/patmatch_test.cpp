/*
 * Tests the wildcard matcher, where * stands for any run of characters and ? for exactly one. A
 * table fixes the basic rules, random short inputs are compared with a simple recursive matcher,
 * and a last case checks that many stars do not make the search explode.
 */
#include "src/velmlib/patmatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Patmatch, Cases) {
  struct {
    const char* pattern;
    const char* str;
    // The pattern must cover the whole string, and case counts. Brackets and backslashes are plain
    // characters, so \* matches a backslash followed by anything.
    int want;
  } cases[] = {
      {"", "", 1},           {"", "a", 0},          {"*", "", 1},
      {"*", "anything", 1},  {"a*b", "ab", 1},      {"a*b", "axxb", 1},
      {"a*b", "axxbc", 0},   {"a?", "a", 0},        {"a?", "ab", 1},
      {"?", "", 0},          {"abc", "abc", 1},     {"abc", "ABC", 0},
      {"*.fits", "x.fits", 1}, {"*.fits", "x.fit", 0}, {"[ab]", "[ab]", 1},
      {"[ab]", "a", 0},      {"**", "", 1},         {"*a*", "bab", 1},
      {"*a*a", "aba", 1},    {"*a*a", "ab", 0},     {"a*", "a", 1},
      {"lamp_*", "lamp_001.fits", 1}, {"\\*", "\\x", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(patmatch(c.pattern, c.str), c.want) << c.pattern << " " << c.str;
}

// The plain recursive definition: '*' tries every split of the string.
int reference(const char* p, const char* s) {
  if (*p == '\0') return *s == '\0';
  if (*p == '*') {
    // Tries every tail, including the empty one at the terminator. The work grows exponentially
    // with the stars, so this suits short inputs only.
    for (const char* t = s;; ++t) {
      if (reference(p + 1, t)) return 1;
      if (*t == '\0') return 0;
    }
  }
  // Must follow the star case, since a star may still match when the string is used up.
  if (*s == '\0') return 0;
  return (*p == '?' || *p == *s) ? reference(p + 1, s + 1) : 0;
}

TEST(Patmatch, AgreesWithTheRecursiveDefinition) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(12345);
  const char pattern_chars[] = "ab*?";
  const char string_chars[] = "ab";
  for (int i = 0; i < 20000; ++i) {
    std::string p, s;
    // Patterns have 0 to 7 characters and strings 0 to 8, so empty ones occur too.
    int np = static_cast<int>(rng() % 8), ns = static_cast<int>(rng() % 9);
    for (int k = 0; k < np; ++k) p += pattern_chars[rng() % 4];
    for (int k = 0; k < ns; ++k) s += string_chars[rng() % 2];
    ASSERT_EQ(patmatch(p.c_str(), s.c_str()), reference(p.c_str(), s.c_str())) << p << " " << s;
  }
}

// A pattern of many stars that fails: the exhaustive search never ends.
TEST(Patmatch, ManyStars) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  std::string str(200, 'a');
  // The pattern needs a final b that the string lacks, so every way of placing 40 stars among 200
  // letters fails. Adding one b makes it match.
  EXPECT_EQ(patmatch(pattern.c_str(), str.c_str()), 0);
  EXPECT_EQ(patmatch(pattern.c_str(), (str + "b").c_str()), 1);
}

}  // namespace
