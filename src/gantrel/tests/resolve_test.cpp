#include "src/gantrel/resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
    thru_path(cat, c.fname, path, 127);
    EXPECT_STREQ(path, c.want) << c.fname;
  }
  char small[11];
  thru_path(cat, "lamp_002.fits", small, 10);
  EXPECT_STREQ(small, "thru$lamp_");
  free_alist(cat);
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
  EXPECT_EXIT(read_thrucat(), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + top + "/data/thrucat.dat\\)\n$");
  mkdir((top + "/data").c_str(), 0755);
  // Comment lines, a continued line, and a later line with the same pattern
  // that replaces the earlier prefix in its place.
  std::ofstream(top + "/data/thrucat.dat") << "# pattern  prefix\n"
                                              "lamp_*.fits   thru$\n"
                                              "*.fits \\\n   /ref/all/\n"
                                              "lamp_*.fits   lamps$\n";
  alist* cat = read_thrucat();
  char path[128];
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
