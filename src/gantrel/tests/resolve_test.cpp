/*
 * Checks how a file name becomes a full path by way of a catalog of patterns and prefixes, and how
 * a column name is joined to such a path. Catalogs are either built in memory or read from a file
 * below the directory that VELM_TOP names. Failures end the process, so they run as death tests
 * that match the exit code and the message on stderr. Tests that set VELM_TOP work in a temporary
 * directory and undo both at their end.
 */
#include "src/gantrel/resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

alist* sample_catalog() {
  alist* cat = create_alist();
  add_alist(cat, "lamp_*.fits", "thru$");
  add_alist(cat, "*.fits", "/ref/all/");
  add_alist(cat, "cam_??.c0f", "cam$sub/");
  return cat;
}

TEST(Resolve, CatalogPath) {
  struct {
    const char* fname;
    const char* want;
  } cases[] = {
      {"lamp_002.fits", "thru$lamp_002.fits"},  // the first matching pattern decides
      {"cam_wide.fits", "/ref/all/cam_wide.fits"},
      {"cam_ab.c0f", "cam$sub/cam_ab.c0f"},
  };
  alist* cat = sample_catalog();
  for (const auto& c : cases) {
    char path[128];
    // The last argument counts characters without the terminator, hence 127 for an array of 128.
    thru_path(cat, c.fname, path, 127);
    EXPECT_STREQ(path, c.want) << c.fname;
  }
  free_alist(cat);
}

// A cut path names some other file.
TEST(ResolveDeath, PathsThatDoNotFitAreError21) {
  // The joined path "thru$lamp_002.fits" has 5 + 13 = 18 characters, well over the 10 allowed.
  alist* cat = sample_catalog();
  char small[11];
  EXPECT_EXIT(thru_path(cat, "lamp_002.fits", small, 10), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(path longer than 10 characters: thru\\$lamp_002.fits\\)\n$");
  char name[21];
  // Here the path has 18 characters and "[cam_wide1]" adds 11, so 29 characters meet a limit of
  // 20.
  EXPECT_EXIT(thru_fname("/ref/thru/cam.fits", "cam_wide1", name, 20), testing::ExitedWithCode(1),
              "String too long for internal buffer");
  free_alist(cat);
}

// A file name from the database is a file name: no table-name syntax, no
// logical directory, no way out of the directory of its catalog entry.
TEST(ResolveDeath, UnsafeDatabaseFileNamesAreRefusedByName) {
  struct {
    const char* fname;
    const char* why;
  } cases[] = {
      {"acs_wfc1_001_syn.fits[c:@/etc/passwd]_thr.fits", "holds a bracket"},
      {"lamp_001.fits[r:row=1:9]", "holds a bracket"},
      {"lamp_001.fits[1]", "holds a bracket"},
      {"x]y.fits", "holds a bracket"},
      {"../../../tmp/x_thr.fits", "holds a '..' path part"},
      {"sub/../../x.fits", "holds a '..' path part"},
      {"sub/..", "holds a '..' path part"},
      {"/etc/x.fits", "begins with '/'"},
      {"etc$x.fits", "holds '$'"},
      {"x\ty.fits", "holds a control character"},
      {"", "empty"},
  };
  alist* cat = create_alist();
  // The pattern "*" takes the names on its own, so a refusal below comes from the check of the
  // name and not from a missing catalog match.
  add_alist(cat, "*", "thru$");
  char path[128];
  for (const auto& c : cases) {
    EXPECT_STREQ(unsafe_file_name(c.fname), c.why) << c.fname;
    std::string text = std::string("file name from the database ") + c.why + ": " + c.fname;
    std::string quoted;
    for (char ch : text) {
      // The expected message is used as a regular expression, so brackets, dots, '$' and the like
      // in the file name need a backslash to stand for themselves.
      if (std::strchr("[]().$*+?^|\\", ch) != nullptr) quoted += '\\';
      quoted += ch;
    }
    // The call exits in a child process, which leaves the list and the loop in this process intact
    // for the next case.
    EXPECT_EXIT(thru_path(cat, c.fname, path, 127), testing::ExitedWithCode(1),
                "^Illegal value \\(" + quoted + "\\)\n$")
        << c.fname;
  }
  // Dots and subdirectories that stay inside are file names like any other.
  for (const char* ok : {"a..b.fits", "sub/x.fits", "..x.fits", "./x.fits", "x.fits.."}) {
    // A null result means the name is accepted; the prefix is then put before it unchanged,
    // without tidying "./" or the dots.
    EXPECT_EQ(unsafe_file_name(ok), nullptr) << ok;
    thru_path(cat, ok, path, 127);
    EXPECT_EQ(std::string(path), std::string("thru$") + ok);
  }
  free_alist(cat);
}

TEST(ResolveDeath, CatalogThatIsADirectoryIsError1) {
  char name[] = "/tmp/thrucatXXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string top = name;
  setenv("VELM_TOP", top.c_str(), 1);
  mkdir((top + "/data").c_str(), 0755);
  // A directory can be opened for reading with fopen on Linux, so a failed open alone would not
  // catch this case; read_alist looks at the file type as well.
  mkdir((top + "/data/thrucat.dat").c_str(), 0755);
  EXPECT_EXIT(read_thrucat(), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + top + "/data/thrucat.dat\\)\n$");
  // A top directory whose catalog path does not fit is error 21, never a cut path.
  std::string long_top = top + "/" + std::string(127 - top.size() - 1 - 10, 'x');
  // The padding makes long_top 117 characters long. With the 17 of "/data/thrucat.dat" the path
  // comes to 134, over the limit of 127. The directory is never created, because the length is
  // what must be reported.
  setenv("VELM_TOP", long_top.c_str(), 1);
  EXPECT_EXIT(read_thrucat(), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(path longer than 127 characters: " + long_top +
                  "/data/thrucat.dat\\)\n$");
  // rmdir removes only empty directories, so the innermost goes first.
  rmdir((top + "/data/thrucat.dat").c_str());
  rmdir((top + "/data").c_str());
  rmdir(top.c_str());
  unsetenv("VELM_TOP");
}

TEST(ResolveDeath, NoCatalogMatchIsError30) {
  alist* cat = sample_catalog();
  char path[128];
  EXPECT_EXIT(thru_path(cat, "cam_abc.c0f", path, 127), testing::ExitedWithCode(1),
              "^Match not found in throughput catalog \\(cam_abc.c0f\\)\n$");
  EXPECT_EXIT(thru_path(cat, "LAMP_1.FITS", path, 127), testing::ExitedWithCode(1),
              "^Match not found in throughput catalog \\(LAMP_1.FITS\\)\n$");
  free_alist(cat);
}

// Only the exact lower-case column "throughput" gives the bare path. Another spelling, or even an
// empty column name, is appended in brackets.
TEST(Resolve, ComponentFileName) {
  struct {
    const char* path;
    const char* column;
    const char* want;
  } cases[] = {
      {"/ref/thru/lamp.fits", "throughput", "/ref/thru/lamp.fits"},
      {"/ref/thru/cam.fits", "cam_wide1", "/ref/thru/cam.fits[cam_wide1]"},
      {"/ref/thru/none.fits", "", "/ref/thru/none.fits[]"},
      {"/ref/thru/t.fits", "Throughput", "/ref/thru/t.fits[Throughput]"},
  };
  for (const auto& c : cases) {
    char name[512];
    thru_fname(c.path, c.column, name, 511);
    EXPECT_STREQ(name, c.want) << c.column;
  }
}

TEST(ResolveDeath, CatalogFileUnderTopDirectory) {
  char name[] = "/tmp/thrucatXXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string top = name;
  setenv("VELM_TOP", top.c_str(), 1);
  // At this point the top directory is still empty, so the catalog file is missing altogether.
  EXPECT_EXIT(read_thrucat(), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + top + "/data/thrucat.dat\\)\n$");
  mkdir((top + "/data").c_str(), 0755);
  // Comment lines, a continued line, and a later line with the same pattern
  // that replaces the earlier prefix in its place.
  std::ofstream(top + "/data/thrucat.dat") << "# pattern  prefix\n"
                                              "lamp_*.fits   thru$\n"
                                              "*.fits \\\n   /ref/all/\n"
                                              "lamp_*.fits   lamps$\n";
  // The temporary stream above is destroyed at the end of its statement, so the text is already
  // flushed to the file when it is read here.
  alist* cat = read_thrucat();
  char path[128];
  // The replaced prefix has to keep the first position. Were the pair moved to the end, "*.fits"
  // would match lamp_1.fits first and give /ref/all/.
  thru_path(cat, "lamp_1.fits", path, 127);
  EXPECT_STREQ(path, "lamps$lamp_1.fits");
  thru_path(cat, "x.fits", path, 127);
  EXPECT_STREQ(path, "/ref/all/x.fits");
  free_alist(cat);
  unlink((top + "/data/thrucat.dat").c_str());
  rmdir((top + "/data").c_str());
  rmdir(top.c_str());
  unsetenv("VELM_TOP");
}

}  // namespace
