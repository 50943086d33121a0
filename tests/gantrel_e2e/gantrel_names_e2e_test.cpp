// gantrel on stored names that the output cannot hold as they are: bytes a
// FITS table cannot hold, directories many levels deep, a component name
// longer than its column, names that differ only in letter case. The run
// never writes another file's or component's name in silence. Runs on the
// embedded client, or through FreeTDS and the peer when TDSPEER_SERVER is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gantrel_e2e/db_fixture.h"

namespace fs = std::filesystem;

namespace {

using e2e::run_result;
using e2e::sqlite_script;

const char* const kDate = "jan-01-2001";

// The statements that give the stored file CAM_RED_001_THR.FITS another name.
std::string rename_red(const std::string& to) {
  return "update lumsim_file set file_name = '" + to +
         "' where file_name = 'CAM_RED_001_THR.FITS';"
         "update lumsim_row set file_name = '" + to +
         "' where file_name = 'CAM_RED_001_THR.FITS';";
}

class GantrelNames : public e2e::DbFixture {
 protected:
  // A text throughput table under the data directory with the given columns.
  void thru_table(const std::string& rel, const std::vector<std::string>& cols) {
    fs::path p = top + "/data/" + rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p);
    for (const auto& c : cols) out << "#c " << c << " d %8.4f\n";
    for (int row = 0; row < 2; row++) {
      for (std::size_t c = 0; c < cols.size(); c++) out << (c == 0 ? 1000.0 * (row + 1) : 0.5) << ' ';
      out << '\n';
    }
  }
  bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// A stored name with bytes above 0x7F: a FITS output would hold each as a
// blank, naming a file or component that does not exist, so it is refused
// before anything is written; a comment is written so with a warning. The
// binary output keeps every byte.
TEST_F(GantrelNames, BytesAFitsTableCannotHold) {
  const std::string cafe = "caf\xc3\x89_thr.fits";  // lower-casing leaves the non-ASCII letter
  struct {
    const char* what;
    std::string sql;
    std::string message;  // expected in the FITS run's messages
    bool refused;         // FITS output not written
    std::string row;      // second row of the binary output
  } cases[] = {
      {"file name", rename_red("CAF\xc3\x89_THR.FITS"), "FILENAME row 2", true,
       "mar 2 1999 8:00am | cam_red | thru$text/" + cafe},
      {"component", "update lumsim_row set compname = 'cam_r\xc3\xb6" "d' where compname = 'cam_red'",
       "COMPNAME row 2", true, "mar 2 1999 8:00am | cam_r\xc3\xb6" "d | fitsdir$cam_red_001_thr.fits"},
      {"comment",
       "update lumsim_file set comment = 'M\xc3\xbcller' where file_name = 'CAM_RED_001_THR.FITS'",
       "COMMENT row 2", false, "mar 2 1999 8:00am | cam_red | fitsdir$cam_red_001_thr.fits | m\xc3\xbcller"},
  };
  thru_table("thru/text/" + cafe, {"wavelength", "throughput"});
  for (const auto& c : cases) {
    ASSERT_TRUE(sqlite_script(db, c.sql)) << c.what;
    std::string fits = dir + "/comptab.fits";
    run_result r = gantrel(kDate, fits);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(has(r.err, c.message)) << c.what << ": " << r.err;
    EXPECT_EQ(fs::exists(fits), !c.refused) << c.what;
    std::string tab = dir + "/comptab.tab";
    r = gantrel(kDate, tab);
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    std::vector<std::string> rows = c.refused ? rows_of(tab) : whole_rows_of(tab);
    ASSERT_EQ(rows.size(), 5u) << c.what;
    EXPECT_EQ(rows[1], c.row) << c.what;
    fs::remove(fits);
    fs::remove(tab);
    restore_db();
  }
}

// Every directory level of a stored name is part of the path opened: a
// level dropped would open another table and take its column.
TEST_F(GantrelNames, EveryDirectoryLevelIsKept) {
  for (int depth : {7, 10}) {
    std::string upper, lower;
    for (int d = 0; d < depth; d++) {
      upper += static_cast<char>('A' + d);
      upper += '/';
      lower += static_cast<char>('a' + d);
      lower += '/';
    }
    thru_table("thru/text/" + lower + "x_thr.fits", {"wavelength", "throughput"});
    // A table one level up, where a dropped level would lead.
    thru_table("thru/text/" + lower.substr(0, lower.size() - 2) + "x_thr.fits", {"wavelength", "decoy"});
    ASSERT_TRUE(sqlite_script(db, rename_red(upper + "X_THR.FITS")));
    std::string out = dir + "/deep.tab";
    run_result r = gantrel(kDate, out);
    EXPECT_EQ(r.err, "") << depth;
    EXPECT_EQ(r.status, 0) << depth;
    std::vector<std::string> rows = rows_of(out);
    ASSERT_EQ(rows.size(), 5u) << depth;
    EXPECT_EQ(rows[1], "mar 2 1999 8:00am | cam_red | thru$text/" + lower + "x_thr.fits") << depth;
    fs::remove(out);
    restore_db();
  }
}

// A stored name is the file's name as it is: a blank or another byte that
// is no name character inside it makes no directory and no blank is dropped.
TEST_F(GantrelNames, ANameIsOpenedAsStored) {
  const struct {
    const char* stored;
    const char* file;  // under thru/text/
  } cases[] = {
      {"A+B_THR.FITS", "a+b_thr.fits"},
      {"X  Y_THR.FITS", "x  y_thr.fits"},
      {"P,Q=R_THR.FITS", "p,q=r_thr.fits"},
  };
  for (const auto& c : cases) {
    thru_table(std::string("thru/text/") + c.file, {"wavelength", "throughput"});
    ASSERT_TRUE(sqlite_script(db, rename_red(c.stored)));
    std::string out = dir + "/asis.tab";
    run_result r = gantrel(kDate, out);
    EXPECT_EQ(r.err, "") << c.stored;
    EXPECT_EQ(r.status, 0) << c.stored;
    std::vector<std::string> rows = rows_of(out);
    ASSERT_EQ(rows.size(), 5u) << c.stored;
    EXPECT_EQ(rows[1], std::string("mar 2 1999 8:00am | cam_red | thru$text/") + c.file) << c.stored;
    fs::remove(out);
    restore_db();
  }
}

// A control byte inside a stored file name is refused, never turned into a
// blank that names another file.
TEST_F(GantrelNames, AControlByteInAFileNameIsRefused) {
  thru_table("thru/text/t u_thr.fits", {"wavelength", "throughput"});
  ASSERT_TRUE(sqlite_script(db, rename_red("T' || char(9) || 'U_THR.FITS")));
  std::string out = dir + "/ctl.tab";
  run_result r = gantrel(kDate, out);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "Illegal value (file name from the database holds a control character")) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

// A component name longer than the COMPNAME column is written cut, with a
// message naming the whole name, on either output.
TEST_F(GantrelNames, AComponentNameLongerThanItsColumnIsReported) {
  const std::string name = "comp_" + std::string(70, 'y');
  ASSERT_TRUE(sqlite_script(db, "update lumsim_row set compname = '" + name + "' where compname = 'cam_red'"));
  for (const char* ext : {".tab", ".fits"}) {
    std::string out = dir + "/comptab" + ext;
    run_result r = gantrel(kDate, out);
    EXPECT_EQ(r.status, 1) << ext;
    EXPECT_TRUE(has(r.err, "COMPNAME row 3 cut to 18 characters: " + name + ")\n")) << r.err;
    std::vector<std::string> rows = rows_of(out);
    ASSERT_EQ(rows.size(), 5u) << ext;
    EXPECT_EQ(rows[2], "mar 2 1999 8:00am | " + name.substr(0, 18) + " | fitsdir$cam_red_001_thr.fits");
  }
}

// Stored names that become one name in lower case: a warning naming both,
// and the table as built.
TEST_F(GantrelNames, NamesThatDifferOnlyInCaseAreReported) {
  struct {
    const char* what;
    std::string sql;
    std::vector<std::string> named;  // in the warning
    std::vector<std::string> rows;   // of the output
  } cases[] = {
      {"components",
       "update lumsim_row set compname = 'CAM' where compname = 'cam_red';"
       "update lumsim_row set compname = 'cam' where compname = 'cam_blue';",
       {"CAM", "cam"},
       {"jan 11 1999 11:11am | cam | bindir$cam_blue_001_thr.fits",
        "mar 2 1999 8:00am | cam | fitsdir$cam_red_001_thr.fits"}},
      {"files",
       "update lumsim_file set file_name = 'Cam_Red_001_THR.FITS' "
       "where file_name = 'CAM_BLUE_001_THR.FITS';"
       "update lumsim_row set file_name = 'Cam_Red_001_THR.FITS' "
       "where file_name = 'CAM_BLUE_001_THR.FITS';",
       {"Cam_Red_001_THR.FITS", "CAM_RED_001_THR.FITS"},
       {"jan 11 1999 11:11am | cam_blue | fitsdir$cam_red_001_thr.fits",
        "mar 2 1999 8:00am | cam_red | fitsdir$cam_red_001_thr.fits"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sqlite_script(db, c.sql)) << c.what;
    std::string out = dir + "/case.tab";
    run_result r = gantrel(kDate, out);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(has(r.err, "Ambiguous value (")) << c.what << ": " << r.err;
    for (const auto& n : c.named) EXPECT_TRUE(has(r.err, "'" + n + "'")) << n << ": " << r.err;
    std::vector<std::string> rows = rows_of(out);
    std::vector<std::string> got(rows.begin(), rows.end());
    for (const auto& want : c.rows)
      EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
    EXPECT_EQ(rows.size(), 5u) << c.what;
    fs::remove(out);
    restore_db();
  }
}

}  // namespace
