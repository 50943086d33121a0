/*
 * Checks the task that builds a component lookup table, from its fixed layout and date handling up
 * to whole runs on a fixture database. Small tests call the helpers directly, while the last two
 * go through task() and gantrel(). Those runs apply the fixture first and need the option store
 * set up with init_option before an option is put, then released with free_option. Wrong dates and
 * argument counts end the process and are checked as death tests.
 */
#include "src/gantrel/task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/gantrel/tests/dbfixture.h"
#include "src/velmlib/dates.h"
#include "src/velmlib/options.h"

namespace {

TEST(Task, ComponentTableLayout) {
  table* tab = create_table();
  init_comptab(comptab_tabcols, tab);
  const char* names[] = {"INSTRUME", "DBTABLE", "DESCRIP", "HISTORY"};
  // A fatal assertion, because the loop below reads four keywords by number.
  ASSERT_EQ(tab->keyname.nline, 4);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(get_tab_keyname_bynum(tab, i), names[i]);
  EXPECT_STREQ(get_tab_key(tab, "INSTRUME"), "QVT");
  EXPECT_STREQ(get_tab_key(tab, "DBTABLE"), "QXCOMPLIST");
  EXPECT_STREQ(get_tab_key(tab, "DESCRIP"), "The lookup table for the QVT component throughputs");

  std::string history = get_tab_key(tab, "HISTORY");
  // The prefix must be there before the code below steps over it to parse the date.
  ASSERT_EQ(history.rfind("Created on ", 0), 0u);
  EXPECT_LE(history.size(), 63u);
  double created = get_sybase_date(history.c_str() + std::strlen("Created on "));
  EXPECT_GT(created, 0.0);
  // Dates are compared as numbers of days, so 2/86400 allows two seconds between creation and this
  // check.
  EXPECT_LE(std::abs(created - get_now()), 2.0 / 86400.0);

  const char* cols[] = {"TIME", "COMPNAME", "FILENAME", "COMMENT"};
  ASSERT_EQ(tab->ncol, 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_STREQ(get_tab_colname(tab, c), cols[c]);
    EXPECT_STREQ(get_tab_cell_bynum(tab, c, 0), "");
  }
  // A fresh layout already holds one row of empty cells, which is why row 0 can be read above.
  EXPECT_EQ(tab->nrow, 1);
  free_table(tab);
}

// The database columns are listed in the same order as the table columns TIME, COMPNAME, FILENAME
// and COMMENT, and the widths go by position too.
TEST(Task, FixedValues) {
  EXPECT_STREQ(comptab_dbcols, "availability_date,compname,file_name,comment");
  const int widths[] = {26, 18, 50, 68};
  for (int c = 0; c < COMPTAB_NCOLS; ++c) EXPECT_EQ(comptab_widths[c], widths[c]);
}

// Times come out on a 12-hour clock: 23:59:59 becomes 11:59:59 pm and 00:00:01 becomes 12:00:01
// am. Missing seconds are written as 00, and a date without a time stays without one.
TEST(Task, CutoffDate) {
  struct {
    const char* date;
    const char* want;
  } cases[] = {
      {"feb-4-2002", "Feb 4 2002"},
      {"Apr-1-2000-12:00", "Apr 1 2000 12:00:00 pm"},
      {"dec-31-2099-23:59:59", "Dec 31 2099 11:59:59 pm"},
      {"jan-1-1901-00:00:01", "Jan 1 1901 12:00:01 am"},
  };
  for (const auto& c : cases) {
    char useafter[COMPTAB_DATESIZE];
    cutoff_date(c.date, useafter);
    EXPECT_STREQ(useafter, c.want) << c.date;
  }
  char now[COMPTAB_DATESIZE];
  // An empty date gives no fixed text to compare with, so the test only asks that the result
  // parses as a date.
  cutoff_date("", now);
  EXPECT_GT(get_sybase_date(now), 0.0);
}

// The cases are a day its month lacks, the year just after the last one accepted above (2099), an
// unknown month, a month given as a number, and an hour without minutes.
TEST(TaskDeath, BadDatesAreError12) {
  const char* dates[] = {"feb-30-2000", "jan-1-2100", "foo-1-2000", "12-1-2000", "jan-1-2000-12"};
  for (const char* d : dates) {
    char useafter[COMPTAB_DATESIZE];
    EXPECT_EXIT(cutoff_date(d, useafter), testing::ExitedWithCode(1),
                "^Error in date format \\(" + std::string(d) + "\\)\n$")
        << d;
  }
}

// The count in the message leaves out the program name, so argc 1 reports 0 and argc 3 reports 2.
TEST(TaskDeath, ArgumentCount) {
  char prog[] = "gantrel", a[] = "a.tab", b[] = "b.tab";
  char* one[] = {prog, nullptr};
  char* three[] = {prog, a, b, nullptr};
  EXPECT_EXIT(task(1, one), testing::ExitedWithCode(1), "^Wrong number of arguments to task \\(0\\)\n$");
  EXPECT_EXIT(task(3, three), testing::ExitedWithCode(1), "^Wrong number of arguments to task \\(2\\)\n$");
}

TEST(Task, RunsWithItsDefaultOptions) {
  fixture().apply();
  char prog[] = "gantrel", out[] = "out.tab";
  char* argv[] = {prog, out, nullptr};
  init_option();
  // Put before task() sets its defaults, this value must survive them.
  put_option("date=feb-4-2002");
  task(2, argv);
  EXPECT_STREQ(get_option("ext"), "fits");  // the task's defaults are set
  EXPECT_STREQ(get_option("date"), "feb-4-2002");
  free_option();
}

TEST(Task, FillsTheComponentTable) {
  fixture().apply();
  init_option();
  put_option("date=jan-1-2003");
  // gantrel() is called without task() here, so the test sets the defaults itself.
  def_option("date=,ext=fits");
  table* tab = create_table();
  gantrel(tab);
  const char* keys[] = {"INSTRUME", "DBTABLE", "DESCRIP", "HISTORY", "USEAFTER"};
  ASSERT_EQ(tab->keyname.nline, 5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(get_tab_keyname_bynum(tab, i), keys[i]);
  const char* comps[] = {"cam_wide1", "cam_wide2", "lamp"};
  // Each file's table has a "throughput" column: the bare path.
  const char* files[] = {"thru$cam_wide.fits", "thru$cam_wide.fits", "thru$lamp_002.fits"};
  ASSERT_EQ(tab->nrow, 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_STREQ(get_tab_cell(tab, "COMPNAME", r), comps[r]);
    EXPECT_STREQ(get_tab_cell(tab, "FILENAME", r), files[r]);
  }
  free_table(tab);
  free_option();
}

}  // namespace
