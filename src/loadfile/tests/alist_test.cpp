/*
 * Checks an ordered list of key and value strings: adding and replacing, exact and pattern lookup,
 * and filling it from a file. The Alist fixture gives each of its tests an empty list and frees it
 * afterwards. The death tests run their statement in a child process, because it ends in an exit
 * whose code and error output are compared.
 */
#include "src/loadfile/alist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/velmlib/tests/tmpfile.h"

namespace {

struct Alist : testing::Test {
  alist* list = create_alist();
  ~Alist() override { free_alist(list); }

  std::vector<std::string> pairs() {
    std::vector<std::string> out;
    const char *key, *value;
    int i = 0;
    for (; each_alist(list, i, &key, &value) == 0; ++i) out.push_back(std::string(key) + "=" + value);
    // The call that ends the loop must also set both pointers to null.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(value, nullptr);
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(Alist, AddReplaceFind) {
  add_alist(list, "a", "1");
  add_alist(list, "b", "2");
  add_alist(list, "a", "3");
  EXPECT_EQ(pairs(), (V{"a=3", "b=2"}));
  EXPECT_STREQ(find_alist(list, "b"), "2");
  EXPECT_EQ(find_alist(list, "B"), nullptr);
  add_alist(list, "c", find_alist(list, "a"));  // a value out of the list itself
  EXPECT_STREQ(find_alist(list, "c"), "3");
}

TEST_F(Alist, Matching) {
  add_alist(list, "*.fits", "fits$");
  add_alist(list, "a*", "a$");
  // Here the keys are the patterns. Both fit abc.fits, and the one added first wins.
  EXPECT_STREQ(patmatch_alist(list, "abc.fits"), "fits$");
  EXPECT_STREQ(patmatch_alist(list, "abc"), "a$");
  EXPECT_EQ(patmatch_alist(list, "x.tab"), nullptr);

  // Now the argument is the pattern and the keys are plain text. The search starts at index line
  // and leaves line one past the match, so a hit at index 1 gives 2; a miss leaves it alone.
  int line = 0;
  EXPECT_STREQ(match_alist(list, "a*", &line), "a$");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(match_alist(list, "a*", &line), nullptr);
  EXPECT_EQ(line, 2);
  line = 0;
  EXPECT_STREQ(match_alist(list, "*", &line), "fits$");
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(match_alist(list, "*", &line), "a$");
  EXPECT_EQ(line, 2);
}

TEST(AlistFile, Read) {
  tmp_file f(
      "# throughput catalog\n"
      "lamp_*.fits   thru$\n"
      "\n"
      "single\n"
      "quoted 'a b'  extra words\n"
      "lamp_*.fits \\\n"
      "   other$\n"
      "tab\tsep\n");
  alist* list = read_alist(f.path.c_str());
  const char *key, *value;
  V got;
  for (int i = 0; each_alist(list, i, &key, &value) == 0; ++i) got.push_back(std::string(key) + "=" + value);
  // The repeated key keeps its first place but takes the later value, read across the backslash
  // line end.
  EXPECT_EQ(got, (V{"lamp_*.fits=other$", "single=", "quoted=a b", "tab=sep"}));
  free_alist(list);
}

TEST(AlistFileDeath, MissingFileIsFatal) {
  EXPECT_EXIT(read_alist("/nonexistent/thrucat.dat"), testing::ExitedWithCode(1),
              "^Cannot open file \\(/nonexistent/thrucat.dat\\)\n$");
}

TEST(AlistFileDeath, PatmatchDebugLines) {
  // A fresh process: the debug switch may already be fixed in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELM_DEBUG", "", 1);
        alist* list = create_alist();
        add_alist(list, "*.fits", "d$");
        patmatch_alist(list, "x.fits");
        free_alist(list);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^-DEBUG- \\(patmatch_alist: trying \\*.fits, x.fits\\)\n$");
}

}  // namespace
