/*
 * Checks the string helpers on tables of inputs and expected results, then the lookup of the top
 * directory. Each loop streams the input into the failure message, so a broken row can be told
 * from its neighbours. The directory tests share the VELM_TOP environment variable: one sets and
 * finally unsets it in this process, the other changes it only in a death test's child.
 */
#include "src/velmlib/strkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/velmlib/topdir.h"

namespace {

TEST(Strkit, SafecopyAndSafecat) {
  struct {
    const char* start;  // text already in the buffer (safecat) or null (safecopy)
    const char* in;
    int maxch;
    const char* want;
  } cases[] = {
      {nullptr, "0123456789", 3, "012"},
      {nullptr, "ab", 3, "ab"},
      {nullptr, "abc", 0, ""},
      {"ab", "cdef", 4, "abcd"},
      {"abcd", "ef", 4, "abcd"},
      {"", "xyz", 10, "xyz"},
  };
  for (const auto& c : cases) {
    char buf[32];
    // The '#' fill makes a missing terminator show: safecopy of "0123456789" with limit 3 must put
    // a zero at buf[3], or the comparison sees more than "012".
    std::memset(buf, '#', sizeof buf);
    if (c.start == nullptr) {
      safecopy(buf, c.in, c.maxch);
    } else {
      std::strcpy(buf, c.start);
      // The limit counts the whole result, not the added part: "ab" plus "cdef" under 4 gives
      // "abcd", and "abcd" plus "ef" stays "abcd".
      safecat(buf, c.in, c.maxch);
    }
    EXPECT_STREQ(buf, c.want) << c.in << " " << c.maxch;
  }
  // A buffer of 126 characters under a limit of 127 takes one more.
  std::string full(126, 'a');
  char big[128];
  std::strcpy(big, full.c_str());
  safecat(big, "bcd", 127);
  EXPECT_EQ(std::string(big), full + "b");
}

TEST(Strkit, CaseFolding) {
  char s[] = "Ab1_Z\xc3\xa9z";
  EXPECT_STREQ(strlcase(s), "ab1_z\xc3\xa9z");
  EXPECT_STREQ(strucase(s), "AB1_Z\xc3\xa9Z");
  char* c = strclone("Copy");
  EXPECT_STREQ(c, "Copy");
  std::free(c);
}

TEST(Strkit, Strclean) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"\tfoo  bar baz\n", "foo bar baz"},
      {"   ", ""},
      {"", ""},
      {"a\x01\x02" "b", "a b"},
      {"x \xc3\xa9 y", "x \xc3\xa9 y"},  // bytes above 0x7f are characters
      // The comment of a lamp, in UTF-8: only its ASCII blanks are squeezed.
      {" M\xc3\xbcller's  lamp \xe2\x80\x93 caf\xc3\xa9\n", "M\xc3\xbcller's lamp \xe2\x80\x93 caf\xc3\xa9"},
      {"\xa0\xff", "\xa0\xff"},
      {"one", "one"},
  };
  for (const auto& c : cases) {
    std::string s(c.in);
    strclean(s.data());
    EXPECT_STREQ(s.c_str(), c.want) << c.in;
  }
}

// The pointers start null, and building a std::string from null is undefined, so strsplit must set
// all nfield entries, with empty text where the input runs out. The strings are built before copy
// is destroyed.
std::vector<std::string> split(char sep, const char* text, int nfield) {
  std::string copy(text);
  std::vector<char*> field(static_cast<std::size_t>(nfield));
  strsplit(sep, copy.data(), field.data(), nfield);
  return std::vector<std::string>(field.begin(), field.end());
}

TEST(Strkit, Strsplit) {
  using V = std::vector<std::string>;
  // A quote groups text only where it opens a field: 'x,y' keeps its comma, while it's stays as
  // written.
  struct {
    char sep;
    const char* text;
    int nfield;
    V want;
  } cases[] = {
      {',', "a,,b", 3, V{"a", "b", ""}},
      {',', "'x,y',z", 2, V{"x,y", "z"}},
      {',', "\"q,r\"", 2, V{"q,r", ""}},
      {' ', "one two three", 2, V{"one", "two"}},
      {' ', "  lead\ttab\nnl", 3, V{"lead", "tab", "nl"}},
      {' ', "a 'open quote", 2, V{"a", "open quote"}},
      {' ', "it's here", 2, V{"it's", "here"}},
      {',', "", 2, V{"", ""}},
      {'-', "feb-4-2002", 5, V{"feb", "4", "2002", "", ""}},
      {',', "date=,ext=fits", 3, V{"date=", "ext=fits", ""}},
      {' ', "a\xc3\xa9" "b c", 3, V{"a\xc3\xa9" "b", "c", ""}},  // high bytes are characters
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.sep, c.text, c.nfield), c.want) << c.text;
}

TEST(Strkit, Dictionaries) {
  const char* months =
      "january|february|march|april|may|june|july|august|september|october|november|december";
  struct {
    const char* input;
    const char* dict;
    // Both results are 1-based positions, 0 for none. An abbreviation must fit one entry only:
    // "ju" starts june and july, so 0; "a" against "a|ab" is 0 here although strmatch gives 1.
    int abbrev;  // strabbrev
    int match;   // strmatch
  } cases[] = {
      {"jan", months, 1, 0},      {"ju", months, 0, 0},  {"july", months, 7, 7},
      {"JUNE", months, 6, 6},     {"", months, 0, 0},    {"ma", months, 0, 0},
      {"may", months, 5, 5},      {"mar", months, 3, 0}, {"decembers", months, 0, 0},
      {"PM", "am|pm", 2, 2},      {"p", "am|pm", 2, 0},  {"a", "a|ab", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strabbrev(c.input, c.dict), c.abbrev) << c.input;
    EXPECT_EQ(strmatch(c.input, c.dict), c.match) << c.input;
  }
}

TEST(Strkit, Topdir) {
  char dir[VELM_PATHSIZE];
  setenv("VELM_TOP", "/data/velm", 1);
  EXPECT_STREQ(topdir(dir), "/data/velm");
  setenv("VELM_TOP", "", 1);
  EXPECT_STREQ(topdir(dir), "");
  unsetenv("VELM_TOP");
  EXPECT_STRNE(topdir(dir), "");  // the site default
}

TEST(StrkitDeath, OverlongTopdirIsRefused) {
  // VELM_PATHSIZE characters leave no room for the terminator in a buffer of that size.
  std::string top(VELM_PATHSIZE, 'd');
  EXPECT_EXIT(
      {
        setenv("VELM_TOP", top.c_str(), 1);
        char dir[VELM_PATHSIZE];
        topdir(dir);
      },
      testing::ExitedWithCode(1), "^String too long for internal buffer \\(VELM_TOP: d{40} ...\\)\n$");
}

}  // namespace
