#include "src/gantrel/compqry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/gantrel/task.h"
#include "src/gantrel/tests/dbfixture.h"
#include "src/velmlib/dates.h"

namespace {

// The component table of a cut-off date and extension.
table* query(const char* date, const char* ext) {
  table* tab = create_table();
  init_comptab(comptab_tabcols, tab);
  char useafter[COMPTAB_DATESIZE];
  cutoff_date(date, useafter);
  comptab_qry(useafter, COMPTAB_NCOLS, comptab_dbcols, comptab_tabcols, ext, tab);
  return tab;
}

std::vector<std::vector<std::string>> rows_of(table* tab) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < tab->nrow; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < tab->ncol; ++c) row.push_back(get_tab_cell_bynum(tab, c, r));
    rows.push_back(row);
  }
  return rows;
}

// Every test runs against the fixture database as the default user.
class CompQry : public testing::Test {
 protected:
  void SetUp() override {
    fixture().apply();
    unsetenv("VELM_USER");
  }
};
using CompQryDeathTest = CompQry;

// Whatever text form the database gives a date, it is stored squeezed and
// lower-cased and still names the same day.
void expect_date(const std::string& cell, const char* day) {
  EXPECT_EQ(cell.find("  "), std::string::npos) << cell;
  for (char c : cell) EXPECT_FALSE(c >= 'A' && c <= 'Z') << cell;
  EXPECT_EQ(static_cast<long>(get_sybase_date(cell.c_str())), static_cast<long>(get_sybase_date(day))) << cell;
}

TEST_F(CompQry, RowsInComponentOrder) {
  table* tab = query("jan-1-2003", "fits");
  auto rows = rows_of(tab);
  ASSERT_EQ(rows.size(), 3u);
  // Two components of one file make two rows; the newest accepted throughput
  // file before the cut-off wins (not the rejected one, not the image).
  const char* want[][3] = {
      {"cam_wide1", "cam_wide.fits", ""},
      {"cam_wide2", "cam_wide.fits", ""},
      {"lamp", "lamp_002.fits", "later lamp"},
  };
  const char* days[] = {"Jan 5 2000", "Jan 5 2000", "Jun 5 2002"};
  for (std::size_t r = 0; r < 3; ++r) {
    expect_date(rows[r][0], days[r]);
    EXPECT_EQ(rows[r][1], want[r][0]) << r;
    EXPECT_EQ(rows[r][2], want[r][1]) << r;
    EXPECT_EQ(rows[r][3], want[r][2]) << r;
  }
  EXPECT_STREQ(get_tab_key(tab, "USEAFTER"), "Apr 1 2000 12:00:00 pm");
  EXPECT_STREQ(get_tab_keyname_bynum(tab, 4), "USEAFTER");  // after the task's four
  free_table(tab);
}

TEST_F(CompQry, CutoffChoosesTheFile) {
  struct {
    const char* date;
    const char* lamp_file;  // file of the component LAMP
  } cases[] = {
      {"jan-1-2002", "lamp_001.fits"},
      {"jun-1-2002", "lamp_001.fits"},  // strictly before the useafter date
      {"jun-1-2002-00:00:01", "lamp_002.fits"},
      {"jan-1-2099", "lamp_004.fits"},
  };
  for (const auto& c : cases) {
    table* tab = query(c.date, "fits");
    ASSERT_EQ(tab->nrow, 3) << c.date;
    EXPECT_STREQ(get_tab_cell(tab, "COMPNAME", 2), "lamp");
    EXPECT_STREQ(get_tab_cell(tab, "FILENAME", 2), c.lamp_file) << c.date;
    EXPECT_STREQ(get_tab_key(tab, "USEAFTER"), "Apr 1 2000 12:00:00 pm");  // whatever the date
    free_table(tab);
  }
}

TEST_F(CompQry, LongCommentIsOneSqueezedLowerCaseLine) {
  table* tab = query("jan-1-2002", "fits");
  std::string want = long_comment();
  for (char& c : want) {
    if (c == '\n' || c == '\t') c = ' ';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string squeezed;
  for (char c : want) {
    if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += c;
  }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  EXPECT_EQ(std::string(get_tab_cell(tab, "COMMENT", 2)), squeezed);
  EXPECT_EQ(std::string(get_tab_cell(tab, "COMMENT", 2)).rfind("first lamp throughput measured again ", 0), 0u);
  free_table(tab);
}

TEST_F(CompQry, OverlongCommentIsCut) {
  table* tab = query("jan-1-2003", "txt");
  ASSERT_EQ(tab->nrow, 1);
  std::string want = huge_comment().substr(0, 16000);
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!want.empty() && want.back() == ' ') want.pop_back();
  EXPECT_EQ(std::string(get_tab_cell(tab, "COMMENT", 0)), want);
  free_table(tab);
}

TEST_F(CompQry, ExtensionPattern) {
  struct {
    const char* ext;
    const char* compname;  // the one component with such files
    const char* file;
  } cases[] = {
      {"c0f", "filt", "filt_a.c0f"},
      {"C0F", "filt", "filt_a.c0f"},
      {"fi'ts", "odd", "odd.fi'ts"},  // a quote stays inside the pattern
      {"t_f", "banda", "banda.t_f"},  // '_' matches only itself (not the X of BANDB.TXF)
  };
  for (const auto& c : cases) {
    table* tab = query("jan-1-2003", c.ext);
    ASSERT_EQ(tab->nrow, 1) << c.ext;
    EXPECT_STREQ(get_tab_cell(tab, "COMPNAME", 0), c.compname);
    EXPECT_STREQ(get_tab_cell(tab, "FILENAME", 0), c.file);
    free_table(tab);
  }
}

// Death tests run first, before this process holds a connection of its own.
TEST_F(CompQryDeathTest, NoRowsIsError41) {
  EXPECT_EXIT(query("jan-1-1999", "fits"), testing::ExitedWithCode(1),
              "^No rows matched in database table \\(lumsim_file\\)\n$");
  // An extension that tries to end the pattern and widen the condition is
  // just an extension no file has.
  EXPECT_EXIT(query("jan-1-2003", "fits' or 'a'='a"), testing::ExitedWithCode(1),
              "^No rows matched in database table \\(lumsim_file\\)\n$");
  // Nor do the pattern characters of LIKE match any extension.
  for (const char* ext : {"%", "fit_", "[a-z]f", "fi%"}) {
    EXPECT_EXIT(query("jan-1-2003", ext), testing::ExitedWithCode(1),
                "^No rows matched in database table \\(lumsim_file\\)\n$")
        << ext;
  }
}

TEST_F(CompQryDeathTest, RegistersTheUser) {
  struct {
    const char* user;  // VELM_USER; null: unset
    const char* want;  // user whose password file is looked for
  } cases[] = {
      {nullptr, "calread"},
      {"", "calread"},
      {"calread", "calread"},
      {"Reader7", "reader7"},
  };
  for (const auto& c : cases) {
    setenv("ACAREA", (fixture().dir + "/nopasswords").c_str(), 1);
    if (c.user == nullptr) {
      unsetenv("VELM_USER");
    } else {
      setenv("VELM_USER", c.user, 1);
    }
    EXPECT_EXIT(query("jan-1-2003", "fits"), testing::ExitedWithCode(1),
                "Couldn't open password file for user \\(" + std::string(c.want) + "\\)")
        << (c.user ? c.user : "(unset)");
  }
  // A password file without a line for the server is no login.
  fixture().apply();
  setenv("VELM_USER", "empty", 1);
  EXPECT_EXIT(query("jan-1-2003", "fits"), testing::ExitedWithCode(1),
              "Couldn't find password in password file for user \\(empty\\)");
  unsetenv("VELM_USER");
}

// The bundled example database, when the build has made it.  Runs in a
// child process (death tests run before the others), since a process keeps
// its first connection.
TEST(ExampleDeathTest, ExampleDatabaseInComponentOrder) {
  std::string dir = EXAMPLE_DB_DIR;
  if (access((dir + "/velm_ops.db").c_str(), R_OK) != 0) GTEST_SKIP() << "no example database in " << dir;
  setenv("QORX_SQLITE_DIR", dir.c_str(), 1);
  setenv("ACAREA", EXAMPLE_ACAREA, 1);
  setenv("DSQUERY", "embedded", 1);
  unsetenv("VELM_USER");
  auto check = [] {
    table* tab = query("jan-1-2001", "fits");
    bool ok = tab->nrow > 1;
    std::string previous;
    for (int r = 0; r < tab->nrow; ++r) {
      std::string comp = get_tab_cell(tab, "COMPNAME", r);
      if (comp < previous) ok = false;  // in component order
      previous = comp;
      for (int c = 0; c < tab->ncol; ++c) {
        std::string v = get_tab_cell_bynum(tab, c, r);
        for (char ch : v) {
          if ((ch >= 'A' && ch <= 'Z') || ch == '\n' || ch == '\t') ok = false;
        }
        if (v.find("  ") != std::string::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '))) ok = false;
      }
      if (std::string(get_tab_cell(tab, "FILENAME", r)).find(".fits") == std::string::npos) ok = false;
    }
    free_table(tab);
    std::exit(ok ? 0 : 2);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(query("jan-1-1990", "fits"), testing::ExitedWithCode(1),
              "^No rows matched in database table \\(lumsim_file\\)\n$");
  unsetenv("QORX_SQLITE_DIR");
  unsetenv("ACAREA");
  unsetenv("DSQUERY");
}

}  // namespace
