// gantrel on a calibration database as a user might have written it: date
// columns holding dates in every form the server reads, declared with any of
// the date-time types, and a file name as long as its column allows. Runs on
// the embedded client, or through FreeTDS and the peer when TDSPEER_SERVER is
// set; the rows chosen are the same either way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gantrel_e2e/db_fixture.h"

namespace fs = std::filesystem;

namespace {

using e2e::run;
using e2e::run_result;
using e2e::slurp;

using e2e::sqlite_script;

// The example database with its dates rewritten in the forms a user stores:
// ISO with and without T, with seconds or milliseconds, the server's own
// text, mm/dd/yyyy. Text order differs from time order for most of them, so a
// comparison or max() made on the text picks other files.
const char* const kMixedForms =
    "update lumsim_file set useafter_date = 'May  1 1998 12:00AM', "
    "  general_availability_date = '1998-05-04T10:15:00' where file_name = 'CAM_WIDE1_001_THR.FITS';"
    "update lumsim_file set useafter_date = '2000-02-15T12:00:00', "
    "  general_availability_date = 'Feb 20 2000  2:30PM' where file_name = 'CAM_WIDE1_002_THR.FITS';"
    "update lumsim_file set useafter_date = '12/31/2030', "
    "  general_availability_date = '2031-01-02 09:00' where file_name = 'CAM_WIDE1_003_THR.FITS';"
    "update lumsim_file set useafter_date = '03/01/1999', "
    "  general_availability_date = '03/02/1999 08:00:00' where file_name = 'CAM_RED_001_THR.FITS';"
    "update lumsim_file set useafter_date = 'Jun  1 2000 12:00AM' "
    "  where file_name = 'CAM_RED_002_THR.FITS';"
    "update lumsim_file set useafter_date = '1999-01-10 00:00:00', "
    "  general_availability_date = 'Jan 11 1999 11:11AM' where file_name = 'CAM_BLUE_001_THR.FITS';"
    "update lumsim_file set useafter_date = 'Oct  1 1997 12:00AM', "
    "  general_availability_date = '1997-10-01T12:00:00.000' "
    "  where file_name = 'OTA_MIRRORS_001_THR.FITS';";

// The same table with other date-time declarations.
std::string redeclared(const char* useafter_type, const char* availability_type) {
  return std::string(
             "create table f2 (file_name varchar(64) not null primary key, "
             "reference_file_type varchar(20) not null, useafter_date ") +
         useafter_type + " not null, general_availability_date " + availability_type +
         " null, reject_flag char(1) not null, comment text null);"
         "insert into f2 select * from lumsim_file; drop table lumsim_file;"
         "alter table f2 rename to lumsim_file;";
}

// Rows of the example run at jan-01-2001: TIME | COMPNAME | FILENAME.
const char* const kRows[][3] = {
    {"jan 11 1999 11:11am", "cam_blue", "bindir$cam_blue_001_thr.fits"},
    {"mar 2 1999 8:00am", "cam_red", "fitsdir$cam_red_001_thr.fits"},
    {"feb 20 2000 2:30pm", "cam_wide1", "fitsdir$cam_wide1_002_thr.fits[cam_wide1]"},
    {"oct 1 1997 12:00pm", "mirror_1", "thru$text/ota_mirrors_001_thr.fits[mirror_1]"},
    {"oct 1 1997 12:00pm", "mirror_2", "thru$text/ota_mirrors_001_thr.fits[mirror_2]"},
};

class GantrelDates : public e2e::DbFixture {
 protected:
  static std::vector<std::string> example_rows() {
    std::vector<std::string> rows;
    for (const auto& r : kRows) rows.push_back(std::string(r[0]) + " | " + r[1] + " | " + r[2]);
    return rows;
  }
};

TEST_F(GantrelDates, EveryDateFormChoosesTheExampleRows) {
  ASSERT_TRUE(sqlite_script(db, kMixedForms));
  std::string out = dir + "/comptab.tab";
  run_result r = gantrel("jan-01-2001", out);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(rows_of(out), example_rows());
}

TEST_F(GantrelDates, EveryDateTimeDeclarationIsADate) {
  const char* const decls[][2] = {
      {"date", "smalldatetime"}, {"smalldatetime", "timestamp"}, {"timestamp", "date"}};
  for (const auto& d : decls) {
    ASSERT_TRUE(sqlite_script(db, std::string(kMixedForms) + redeclared(d[0], d[1]))) << d[0];
    std::string out = dir + "/comptab_" + d[0] + ".tab";
    run_result r = gantrel("jan-01-2001", out);
    EXPECT_EQ(r.err, "") << d[0] << "/" << d[1];
    ASSERT_EQ(r.status, 0) << d[0] << "/" << d[1];
    EXPECT_EQ(rows_of(out), example_rows()) << d[0] << "/" << d[1];
    // A cut-off before every file's date chooses none.
    r = gantrel("jan-01-1990", dir + "/none.tab");
    EXPECT_EQ(r.err, "No rows matched in database table (lumsim_file)\n") << d[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir + "/none.tab"));
    ASSERT_TRUE(fs::copy_file(std::string(EXAMPLE_DB_DIR) + "/velm_ops.db", db,
                              fs::copy_options::overwrite_existing));
  }
}

TEST_F(GantrelDates, DatesInATextColumnAreRefusedAsByAServer) {
  // A server compares no text column but with like: message 306.
  ASSERT_TRUE(sqlite_script(db, redeclared("text", "datetime")));
  std::string out = dir + "/comptab.tab";
  run_result r = gantrel("jan-01-2001", out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Msg 306"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(GantrelDates, AStoredValueThatIsNoDateFailsTheRun) {
  // In the compared column, and in a column only delivered; an empty value
  // is no date either. Each is one conversion error naming the value, with
  // the library's general error after the server's message (20018, as a
  // server reports a failed conversion), the same on both clients.
  const struct {
    const char* update;
    const char* shown;  // the value as the message quotes it
  } cases[] = {
      {"update lumsim_file set useafter_date = 'soon' where file_name = 'CAM_RED_002_THR.FITS'", "'soon'"},
      {"update lumsim_file set general_availability_date = 'soon' "
       "where file_name = 'CAM_RED_001_THR.FITS'", "'soon'"},
      {"update lumsim_file set useafter_date = '' where file_name = 'CAM_RED_002_THR.FITS'", "''"},
      {"update lumsim_file set general_availability_date = '' "
       "where file_name = 'CAM_RED_001_THR.FITS'", "''"},
  };
  for (const auto& c : cases) {
    const char* u = c.update;
    ASSERT_TRUE(sqlite_script(db, u));
    std::string out = dir + "/comptab.tab";
    run_result r = gantrel("jan-01-2001", out);
    EXPECT_EQ(r.status, 1) << u;
    EXPECT_NE(r.err.find("Msg 249"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("VARCHAR value ") + c.shown + " to a"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(20018) "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(20050) "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Msg 50000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Program will be terminated due to DB error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << u;
    restore_db();
  }
}

TEST_F(GantrelDates, TheLastDayPrintsAsItself) {
  ASSERT_TRUE(sqlite_script(db,
                            "update lumsim_file set general_availability_date = "
                            "'9999-12-31 23:59:59.999' where file_name = 'CAM_RED_001_THR.FITS'"));
  std::string out = dir + "/comptab.tab";
  run_result r = gantrel("jan-01-2001", out);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows = rows_of(out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "dec 31 9999 11:59pm | cam_red | fitsdir$cam_red_001_thr.fits");
}

TEST_F(GantrelDates, AFileNameAsLongAsItsColumnAllows) {
  // varchar(64) in the example schema.
  const std::string name = "CAM_RED_001_" + std::string(43, 'X') + "_THR.FITS";
  ASSERT_EQ(name.size(), 64u);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  fs::copy_file(top + "/data/thru/fits/cam_red_001_thr.fits", top + "/data/thru/fits/" + lower);
  ASSERT_TRUE(sqlite_script(db, "update lumsim_file set file_name = '" + name +
                                    "' where file_name = 'CAM_RED_001_THR.FITS';"
                                    "update lumsim_row set file_name = '" + name +
                                    "' where file_name = 'CAM_RED_001_THR.FITS';"));
  std::string out = dir + "/comptab.tab";
  run_result r = gantrel("jan-01-2001", out);
  // The whole name comes out of the database on both clients. What the tool
  // makes of it is the tool's business: a row, or its own message naming the
  // whole name when the output column is narrower.
  EXPECT_EQ(r.err.find("DB-Library"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("QORX"), std::string::npos) << r.err;
  if (r.status == 0) {
    std::vector<std::string> rows = rows_of(out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], "mar 2 1999 8:00am | cam_red | fitsdir$" + lower);
  } else {
    EXPECT_NE(r.err.find("fitsdir$" + lower), std::string::npos) << r.err;
  }
}

}  // namespace
