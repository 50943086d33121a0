/*
 * Checks how file names become host paths, from joining directories up to the list read from disk.
 * Tables of cases go straight to addsubdir, xlate_name and is_fitsname, with a hand-built list of
 * logical directories where one is needed. Fatal errors end the process, so they run in the child
 * that EXPECT_EXIT starts. The xlate_fname calls run there too, which leaves the parent's cached
 * list unset for the next test.
 */
#include "src/velmlib/xlate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Components are applied from left to right, and the result ends in one slash: "/a/b" with "../x"
// goes to "/a" and then "/a/x/".
TEST(Addsubdir, RelativeDirectories) {
  struct {
    const char* root;
    const char* sub;
    const char* want;
  } cases[] = {
      {"/top", "data/thru/", "/top/data/thru/"},
      {"/top/", "data/thru", "/top/data/thru/"},  // one trailing slash of the root goes
      {"/a/b", "../x", "/a/x/"},
      {"/a", "../..", "/"},  // the second .. finds no slash left
      {"/a/b", "./c", "/a/b/./c/"},
      {"/a", "//x///y/", "/a/x/y/"},  // repeated slashes make no components
      {"/a", "", "/a/"},
      {"/a", "1/2/3/4/5/6/7/8/9/10", "/a/1/2/3/4/5/6/7/8/9/10/"},  // every level: one dropped names another file
      {"rel", "..", "rel/"},  // no slash to remove
  };
  for (const auto& c : cases) {
    char full[128];
    addsubdir(c.root, c.sub, full, 127);
    EXPECT_STREQ(full, c.want) << c.root << " + " << c.sub;
  }
}

// A cut path names some other file: a path that does not fit is error 21.
TEST(XlateDeath, PathsThatDoNotFitAreError21) {
  // Ten characters and the terminator. "/abcdef/" takes 8 and "ghijkl" would make it 14, so the
  // call fails before the closing slash is added and the message shows none.
  char small[11];
  EXPECT_EXIT(addsubdir("/abcdef", "ghijkl", small, 10), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(path longer than 10 characters: /abcdef/ghijkl\\)\n$");
  addsubdir("/abcd", "gh", small, 10);
  EXPECT_STREQ(small, "/abcd/gh/");
  alist* dirs = create_alist();
  add_alist(dirs, "thru", "/ref/thru/");
  char path[128];
  const std::string top(120, 't');  // a VELM_TOP that fits, and no more
  // The directory takes 122 characters with both slashes and "x_thr" fills the path to exactly
  // 127, so the extension is what overflows.
  EXPECT_EXIT(xlate_name(dirs, ("/" + top).c_str(), "x_thr.fits", path, 127), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(path longer than 127 characters: /t+/x_thr\\.fits\\)\n$");
  // The translation is 120 characters long: "lamp_001.fits" would make 133, which is refused,
  // while "x.fits" gives 126 and passes.
  const std::string dir(118, 'd');
  add_alist(dirs, "long", ("/" + dir + "/").c_str());
  EXPECT_EXIT(xlate_name(dirs, "/top", "long$lamp_001.fits", path, 127), testing::ExitedWithCode(1),
              "String too long for internal buffer");
  xlate_name(dirs, "/top", "long$x.fits", path, 127);
  EXPECT_EQ(std::string(path), "/" + dir + "/x.fits") << "a path that fits is whole";
  free_alist(dirs);
}

// The logical-directory list of the translation tests.
alist* sample_dirs() {
  // The caller frees the list. hop1 to hop7 form a chain ending in an absolute directory, so hop1
  // takes seven translations and loop8, one link ahead, eight.
  alist* dirs = create_alist();
  add_alist(dirs, "thru", "/ref/thru/");
  add_alist(dirs, "rel", "data/thru/");
  add_alist(dirs, "nest", "thru$sub/");
  add_alist(dirs, "up", "../other/");
  add_alist(dirs, "blank", "");
  add_alist(dirs, "self", "self$");
  add_alist(dirs, "hop1", "hop2$");
  add_alist(dirs, "hop2", "hop3$");
  add_alist(dirs, "hop3", "hop4$");
  add_alist(dirs, "hop4", "hop5$");
  add_alist(dirs, "hop5", "hop6$");
  add_alist(dirs, "hop6", "hop7$");
  add_alist(dirs, "hop7", "/deep/");
  add_alist(dirs, "loop8", "hop1$");
  return dirs;
}

TEST(Xlate, HostPaths) {
  struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"thru$lamp_001.fits", "/ref/thru/lamp_001.fits"},
      {"rel$lamp_001.fits", "/top/data/thru/lamp_001.fits"},
      {"nest$x.fits", "/ref/thru/sub/x.fits"},
      {"up$x.fits", "/other/x.fits"},
      {"blank$x.fits", "/top/x.fits"},
      {"/abs/x.fits", "/abs/x.fits"},
      {"x.fits", "/top/x.fits"},
      {"a/../b/x.tab", "/top/b/x.tab"},
      {"x.fits;2", "/top/x.fits"},  // the version is in no part
      // Only '/' ends a directory: other separators are part of the name.
      {"rel$a+b.fits", "/top/data/thru/a+b.fits"},
      {"d/x  y,z=w.fits;3", "/top/d/x  y,z=w.fits"},
      {"1/2/3/4/5/6/7/8/9/x.fits", "/top/1/2/3/4/5/6/7/8/9/x.fits"},
      {"hop1$x", "/deep/x"},        // seven translations
      {"loop8$x", "/deep/x"},       // eight: the most allowed
  };
  alist* dirs = sample_dirs();
  for (const auto& c : cases) {
    char path[128];
    xlate_name(dirs, "/top", c.name, path, 127);
    EXPECT_STREQ(path, c.want) << c.name;
  }
  free_alist(dirs);
}

TEST(XlateDeath, Errors) {
  alist* dirs = sample_dirs();
  char path[128];
  EXPECT_EXIT(xlate_name(dirs, "/top", "nosuch$x.fits", path, 127), testing::ExitedWithCode(1),
              "^No translation for logical name \\(nosuch\\)\n$");
  EXPECT_EXIT(xlate_name(dirs, "/top", "THRU$x.fits", path, 127), testing::ExitedWithCode(1),
              "^No translation for logical name \\(THRU\\)\n$");  // looked up exactly
  // self yields its own name again each time, so the ninth pass trips the limit. The message
  // quotes the name as first given.
  EXPECT_EXIT(xlate_name(dirs, "/top", "self$x.fits", path, 127), testing::ExitedWithCode(1),
              "^Recursive logical name translation \\(self\\$x.fits\\)\n$");
  // No name repeats here: loop9 puts a ninth translation before the eight of loop8, and the limit
  // counts steps, not cycles.
  add_alist(dirs, "loop9", "loop8$");
  EXPECT_EXIT(xlate_name(dirs, "/top", "loop9$x", path, 127), testing::ExitedWithCode(1),
              "^Recursive logical name translation \\(loop9\\$x\\)\n$");
  free_alist(dirs);
}

// A top directory with data/directory.dat, removed at the end.
struct top_dir {
  std::string path;  // the top directory
  explicit top_dir(const char* directory_dat) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char name[] = "/tmp/xlatetopXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
    mkdir((path + "/data").c_str(), 0755);
    // The unnamed stream closes at the end of the statement, so the text is in the file before a
    // test reads it.
    if (directory_dat != nullptr) std::ofstream(path + "/data/directory.dat") << directory_dat;
  }
  // rmdir removes only empty directories, hence the order from the file outwards.
  ~top_dir() {
    unlink((path + "/data/directory.dat").c_str());
    rmdir((path + "/data").c_str());
    rmdir(path.c_str());
  }
};

// Runs in a child process: the logical directories of a process are read once.
TEST(XlateDeath, DirectoryFileReadOnceFromTopDirectory) {
  // The backslash joins the blank line to the one of rel, which leaves "data/" as its translation;
  // local translates to an empty text.
  top_dir top("# logical directories\nthru   /ref/thru/\nrel data/\\\n   \nlocal\n");
  setenv("VELM_TOP", top.path.c_str(), 1);
  auto run = [&top] {
    char a[128], b[128], c[128], d[128];
    xlate_fname("thru$a.fits", a, 127);
    xlate_fname("rel$b.fits", b, 127);
    xlate_fname("local$c.fits", c, 127);
    unlink((top.path + "/data/directory.dat").c_str());  // kept from the first call
    xlate_fname("thru$d.fits", d, 127);
    bool ok = std::string(a) == "/ref/thru/a.fits" && std::string(b) == top.path + "/data/b.fits" &&
              std::string(c) == top.path + "/c.fits" && std::string(d) == "/ref/thru/d.fits";
    // Status 2 tells a wrong path from the 1 of a fatal error.
    std::exit(ok ? 0 : 2);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  unsetenv("VELM_TOP");
}

TEST(XlateDeath, MissingDirectoryFileIsError1) {
  top_dir top(nullptr);
  setenv("VELM_TOP", top.path.c_str(), 1);
  char path[128];
  EXPECT_EXIT(xlate_fname("thru$a.fits", path, 127), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + top.path + "/data/directory.dat\\)\n$");
  unsetenv("VELM_TOP");
}

// Case matters, and so does length: ".f" ends in the right letter but is too short, while ".fitz"
// fits neither rule.
TEST(IsFitsname, Extensions) {
  struct {
    const char* name;
    int want;
  } cases[] = {
      {"x.fits", 1}, {"x.fit", 1},      {"dir/x.c0f", 1}, {"thru$x.r1f", 1},
      {"x.f", 0},    {"x.fitz", 0},     {"x", 0},         {"x.tab", 0},
      {"x.FITS", 0}, {"x.fits;3", 1},   {"a.fits/x", 0},  {"x.c0h", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fitsname(c.name), c.want) << c.name;
}

}  // namespace
