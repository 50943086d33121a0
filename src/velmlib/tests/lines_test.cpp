/*
 * Tests how physical lines become logical ones. first_char and is_continued are checked on single
 * strings, then rdlines on temporary files, where it skips blank and comment lines, joins
 * continued lines and returns nonzero at the end. The death tests cover a physical line that is
 * too long.
 */
#include "src/velmlib/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/velmlib/tests/tmpfile.h"

namespace {

TEST(Lines, FirstCharAndContinuation) {
  struct {
    const char* line;
    // Index of the first character that is not blank, or the length when there is none: 3 for
    // three blanks.
    int first;
    int continued;
    const char* cut;  // line after is_continued
  } cases[] = {
      {"  abc", 2, 0, "  abc"},
      {"", 0, 0, ""},
      {"   ", 3, 0, "   "},
      {"abc \\  ", 0, 1, "abc "},
      {"a\\b", 0, 0, "a\\b"},
      {"\\", 0, 1, ""},
      {"\t#x", 1, 0, "\t#x"},
      {" \xc3\xa9\\ \xa0", 1, 0, " \xc3\xa9\\ \xa0"},  // a high byte is a character, not a blank
  };
  for (const auto& c : cases) {
    // is_continued cuts the line in place, so it needs a writable copy of the literal.
    std::string s(c.line);
    EXPECT_EQ(first_char(s.c_str()), c.first) << c.line;
    EXPECT_EQ(is_continued(s.data()), c.continued) << c.line;
    // Compares up to the terminator: the cut writes one inside the string, while s.size() keeps
    // the old length.
    EXPECT_EQ(s.c_str(), std::string(c.cut)) << c.line;
  }
}

std::vector<std::string> read_all(const std::string& content, int maxbuf = VELM_LINEMAX) {
  tmp_file f(content);
  std::FILE* file = std::fopen(f.path.c_str(), "r");
  std::vector<std::string> out;
  // One byte more than maxbuf, for the terminator.
  std::vector<char> buf(static_cast<std::size_t>(maxbuf) + 1);
  while (rdlines(file, buf.data(), maxbuf) == 0) out.emplace_back(buf.data());
  std::fclose(file);
  return out;
}

TEST(Lines, LogicalLines) {
  using V = std::vector<std::string>;
  struct {
    const char* content;
    V want;
  } cases[] = {
      {"a b\nc d\n", V{"a b", "c d"}},
      {"last no newline", V{"last no newline"}},
      {"# comment\n\n   \n  key value\n", V{"  key value"}},  // a first line keeps its blanks
      {"one \\\n   two\n", V{"one two"}},                     // a continuation loses them
      {"one \\\n# stop\ntwo\n", V{"one ", "two"}},             // a comment ends a continuation
      {"one \\\n\ntwo\n", V{"one ", "two"}},                   // so does a blank line
      {"a \\\nb \\\nc\n", V{"a b c"}},
      {"x # not a comment\n", V{"x # not a comment"}},
      {"tail \\", V{"tail "}},
      {"", V{}},
      {"#only\n\n", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.content), c.want) << c.content;
}

TEST(Lines, LogicalLineIsBoundedByCaller) {
  // The first part takes 7 of the 8 characters, so only g of the continuation fits. The rest of
  // that line is dropped and does not come back as a line of its own.
  EXPECT_EQ(read_all("abcdef \\\nghij\n", 8), std::vector<std::string>{"abcdef g"});
}

TEST(Lines, LongestPhysicalLine) {
  // 510 characters and a newline still fit; one character more is fatal, as the death test below
  // shows, even on a last line without a newline.
  std::string line(510, 'x');
  EXPECT_EQ(read_all(line + "\nnext\n"), (std::vector<std::string>{line, "next"}));
}

TEST(LinesDeath, OverlongPhysicalLineIsFatal) {
  std::string line(511, 'y');
  EXPECT_EXIT(read_all(line), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(y{40} ...\\)\n$");
  EXPECT_EXIT(read_all("ok\n" + line + "\n"), testing::ExitedWithCode(1), "y{40} ...");
}

}  // namespace
