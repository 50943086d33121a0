// Column choice: the similarity count and the candidates of small text tables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "src/gantrel/tests/dbfixture.h"
#include "src/gantrel/thrucol.h"
#include "src/velmlib/messages.h"

namespace {

TEST(Similar, CommonCharacters) {
  struct {
    const char* a;
    const char* b;
    int score;
  } cases[] = {
      {"abc", "ABC", 3},  {"abcd", "xbcy", 2}, {"", "abc", 0},          {"abc", "", 0},
      {"abaab", "aaab", 2},  // the run inside a matched run is never tried
      {"cam_wide1", "cam_wide1", 9}, {"cam_wide1", "cam_red", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(similar(c.a, c.b), c.score) << c.a << " / " << c.b;
}

// A text table of the given column names (all double) in the fixture's top
// directory; returns its absolute path.
std::string text_table(const std::string& name, const std::vector<std::string>& cols) {
  std::string path = fixture().top + "/data/thru/" + name;
  std::ofstream out(path);
  std::string row;
  for (const auto& c : cols) {
    out << "#c " << c << " d\n";
    row += "1 ";
  }
  out << row << "\n";
  return path;
}

TEST(ThruCol, Choice) {
  fixture().apply();
  struct {
    std::vector<std::string> cols;
    const char* comp;
    std::string column;
  } cases[] = {
      {{"wavelength", "throughput", "error"}, "x", "throughput"},
      {{"WAVELENGTH", "FLUX_ERR", "A_B"}, "x", "a_b"},
      {{"th#1", "th#2", "th_err#"}, "x", "th#"},
      {{"cam_red", "cam_wide1"}, "cam_wide1", "cam_wide1"},
      {{"ab", "xy"}, "abxy", "ab"},  // scores 2 and 2: a later one must score above 2
      {{"err####", "zz"}, "err", "err####"},  // four '#': not an error column
      // As long as a column name can be: cut, it would name another column.
      {{"wavelength", std::string(79, 't')}, "x", std::string(79, 't')},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = text_table("choice" + std::to_string(n++) + ".txt", c.cols);
    char column[80];  // a column name as long as the table library allows
    velm_errorflag = 0;
    getthrucol(path.c_str(), c.comp, column, 79);
    EXPECT_EQ(column, c.column) << path;
    EXPECT_EQ(velm_errorflag, 0);
  }
}

TEST(ThruColDeath, NoCandidateWarnsAndMissingTableIsError1) {
  fixture().apply();
  std::string path = text_table("none.txt", {"wavelength", "error", "flux_err"});
  char column[64] = "junk";
  testing::internal::CaptureStderr();
  velm_errorflag = 0;
  getthrucol(path.c_str(), "x", column, 63);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No throughput column found in table (" + path + ")\n");
  EXPECT_STREQ(column, "");
  EXPECT_EQ(velm_errorflag, 1);
  velm_errorflag = 0;
  std::string missing = fixture().top + "/data/thru/missing.fits";
  EXPECT_EXIT(getthrucol(missing.c_str(), "x", column, 63), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + missing + "\\)\n$");
}

// An empty file and a directory are no throughput tables, though the table
// library may open one as a table without columns.
TEST(ThruColDeath, EmptyFileOrDirectoryIsError1) {
  fixture().apply();
  char column[64] = "";
  std::string empty = fixture().top + "/data/thru/empty.fits";
  std::ofstream{empty};
  EXPECT_EXIT(getthrucol(empty.c_str(), "x", column, 63), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + empty + "\\)\n$");
  std::string empty_text = fixture().top + "/data/thru/empty.txt";
  std::ofstream{empty_text};
  EXPECT_EXIT(getthrucol(empty_text.c_str(), "x", column, 63), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + empty_text + "\\)\n$");
  std::string dir = fixture().top + "/data/thru/dir.fits";
  std::filesystem::create_directories(dir);
  EXPECT_EXIT(getthrucol(dir.c_str(), "x", column, 63), testing::ExitedWithCode(1),
              "^Cannot open file \\(" + dir + "\\)\n$");
}

}  // namespace
