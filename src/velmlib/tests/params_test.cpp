/*
 * Tests how the command line becomes the parameter list. wild_expand turns one pattern into file
 * names, and expand_param sends options to the option table and all other arguments, expanded, to
 * the global param and nparam. Real files in a temporary directory serve as matches. Since the
 * tables are global, each test that fills them calls init_option first and frees both at the end.
 */
#include "src/velmlib/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/velmlib/options.h"

namespace {

// A directory with a few files, removed with the object.
struct Dir {
  std::string path;  // directory name, without a trailing '/'
  std::vector<std::string> files;
  explicit Dir(std::vector<std::string> names) : files(std::move(names)) {
    // mkdtemp overwrites the X's in place, so this must be an array and not a pointer to a
    // literal.
    char name[] = "/tmp/velmparamXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
    for (const auto& f : files) std::fclose(std::fopen((path + "/" + f).c_str(), "w"));
  }
  ~Dir() {
    // rmdir removes only an empty directory, so the files have to go first.
    for (const auto& f : files) unlink((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
};

// start stands for entries already in the list: wild_expand adds from there and moves count on,
// and only the new names are returned.
std::vector<std::string> expand(const std::string& pattern, int maxlist = VELM_MAXPARAM, int start = 0) {
  std::vector<char*> list(static_cast<std::size_t>(maxlist) + 1, nullptr);
  int count = start;
  wild_expand(pattern.c_str(), maxlist, &count, list.data());
  std::vector<std::string> out;
  for (int i = start; i < count; ++i) {
    out.emplace_back(list[static_cast<std::size_t>(i)]);
    // Each name is a separate allocation that belongs to the caller.
    std::free(list[static_cast<std::size_t>(i)]);
  }
  std::sort(out.begin(), out.end());  // the directory decides the order
  return out;
}

// A star alone also matches the entries . and .. of the directory. A pattern that matches nothing,
// or has no directory part, comes back unchanged as a single name.
TEST(WildExpand, Cases) {
  Dir d({"x.fits", "y.fits", "z.txt", "ab"});
  std::string p = d.path + "/";
  using V = std::vector<std::string>;
  struct {
    std::string pattern;
    V want;
  } cases[] = {
      {p + "*.fits", V{p + "x.fits", p + "y.fits"}},
      {p + "*", V{p + ".", p + "..", p + "ab", p + "x.fits", p + "y.fits", p + "z.txt"}},
      {p + "?.txt", V{p + "z.txt"}},
      {p + "a*b", V{p + "ab"}},
      {p + "*.none", V{p + "*.none"}},                       // no match: the pattern itself
      {"/nonexistent/dir/*.fits", V{"/nonexistent/dir/*.fits"}},  // no directory
      {"*.fits", V{"*.fits"}},                                // no directory part
      {p + "plain.fits", V{p + "plain.fits"}},                // no wildcard
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.pattern), c.want) << c.pattern;
}

TEST(WildExpand, StopsAtMaxlist) {
  Dir d({"a1", "a2", "a3"});
  EXPECT_EQ(expand(d.path + "/a*", 2).size(), 2u);
  // maxlist limits the whole list, not the names added: with 4 of 5 places taken one match fits,
  // and with 3 of 3 not even a plain name does.
  EXPECT_EQ(expand(d.path + "/a*", 5, 4).size(), 1u);
  EXPECT_EQ(expand(d.path + "/a*", 3, 3).size(), 0u);
  EXPECT_EQ(expand("plain", 3, 3).size(), 0u);
}

TEST(ExpandParam, OptionsAndPositionals) {
  Dir d({"x.fits", "y.fits"});
  std::string pattern = d.path + "/*.fits";
  std::vector<std::string> args = {"gantrel", "out.tab", "date=feb-4-2002", "v+", pattern, "ext=fit", "ext=x"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged while argv is in use.
  for (auto& a : args) argv.push_back(a.data());
  // Must come before expand_param, which stores the options it meets.
  init_option();
  expand_param(static_cast<int>(argv.size()), argv.data());
  // Program name, out.tab and two matches make 4; the four options take no place in the list.
  ASSERT_EQ(nparam, 4);
  EXPECT_STREQ(param[0], "gantrel");
  EXPECT_STREQ(param[1], "out.tab");
  std::vector<std::string> matched = {param[2], param[3]};
  std::sort(matched.begin(), matched.end());
  EXPECT_EQ(matched, (std::vector<std::string>{d.path + "/x.fits", d.path + "/y.fits"}));
  EXPECT_EQ(param[4], nullptr);
  EXPECT_STREQ(get_option("date"), "feb-4-2002");
  EXPECT_STREQ(get_option("v"), "yes");
  EXPECT_STREQ(get_option("ext"), "fit");
  free_param();
  EXPECT_EQ(nparam, 0);
  EXPECT_EQ(param[0], nullptr);
  free_option();
}

TEST(ExpandParam, AtMost2000Entries) {
  // The program name and 1999 arguments are kept, and the other 100 are dropped without ending the
  // run. Even the full list still ends with a null.
  std::vector<std::string> args(2100, "p");
  args[0] = "prog";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  init_option();
  expand_param(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(nparam, VELM_MAXPARAM);
  EXPECT_EQ(param[VELM_MAXPARAM], nullptr);
  free_param();
  free_option();
}

}  // namespace
