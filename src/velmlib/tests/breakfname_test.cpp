/*
 * Checks how breakfname cuts a name into directory, root and extension, first over a table of
 * names and then with very small buffers. The directory keeps its closing delimiter and the
 * extension its dot, so the parts joined give the name back, except that a version such as ;2 is
 * dropped after an extension.
 */
#include "src/velmlib/fname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Breakfname, Parts) {
  struct {
    const char* file;
    const char* dir;
    const char* root;
    const char* ext;
  } cases[] = {
      {"thru$lamp_001.fits", "thru$", "lamp_001", ".fits"},
      {"/x.fits", "/", "x", ".fits"},
      {"a.b.c", "", "a.b", ".c"},
      {"dir.x/file", "dir.x/", "file", ""},
      {"file.fits;2", "", "file", ".fits"},
      {"file;2", "", "file;2", ""},
      {"data/*.fits", "data/", "*", ".fits"},
      {"data/*", "data/", "*", ""},
      {"*.fits", "", "*", ".fits"},
      {"name.", "", "name.", ""},  // a dot with nothing after it is no extension
      {".fits", "", ".fits", ""},
      {"a/.fits", "a/", "", ".fits"},
      {"", "", "", ""},
      {"d/caf\xc3\xa9.fits", "d/", "caf\xc3\xa9", ".fits"},
  };
  for (const auto& c : cases) {
    char dir[128], root[128], ext[128];
    breakfname(c.file, dir, root, ext, 127);
    EXPECT_STREQ(dir, c.dir) << c.file;
    EXPECT_STREQ(root, c.root) << c.file;
    EXPECT_STREQ(ext, c.ext) << c.file;
  }
}

TEST(Breakfname, PartsAreBoundedAndNullOutputsSkipped) {
  char root[8], ext[4];
  // The limit 3 leaves out the terminator, so ext[4] is filled exactly: .fits is cut to .fi.
  breakfname("/some/longrootname.fits", nullptr, root, ext, 3);
  EXPECT_STREQ(root, "lon");
  EXPECT_STREQ(ext, ".fi");
}

}  // namespace
