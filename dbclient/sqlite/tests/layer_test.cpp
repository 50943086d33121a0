// The database layer over the embedded client, on the example data: the
// tool's road from login to the last statement, and the layer's other paths
// that lean on the server (duplicate keys, row counts, transactions,
// procedures, deadlock retry with its record in qorx_deadlock).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dbaccess/qorx.h"
#include "dbclient/sqlite/test_hooks.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A global, because the layer's callback takes no argument that could carry a counter. SetUp
// resets it for each test.
int g_failures = 0;
void count_failure() { ++g_failures; }

// Each test builds its own databases in a fresh directory, so rows inserted by one test are not
// seen by another.
class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/sqlite_layer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* name : {"velm_ops", "master"}) {
      sqlite3* db = nullptr;
      sqlite3_open((dir_ + "/" + name + ".db").c_str(), &db);
      const std::string sql = read_file(std::string(EXAMPLES_DIR "/db/") + name + ".sql");
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    // Both variables must be set before the first setup() call, since that is where the connection
    // opens.
    setenv("QORX_SQLITE_DIR", dir_.c_str(), 1);
    setenv("ACAREA", EXAMPLES_DIR "/acarea", 1);
    dbc::sqlite_clear_test_hooks();
    g_failures = 0;
    wqorx_setup(1, QORX_OPT_USER, "calread");
  }
  void TearDown() override {
    dbc::sqlite_clear_test_hooks();
    std::filesystem::remove_all(dir_);
  }
  // Sets up statement n on connection 1, opening it on the first call.
  void setup(int n) {
    // A failed ASSERT leaves only this helper, not the calling test. The number n is also what the
    // deadlock record stores as cmd.
    ASSERT_EQ(wqorx_query_setup(1, "layer_test", n, QORX_SQL, "EMBEDDED", "velm_ops",
                                count_failure),
              1);
  }
  // Runs one whole statement and discards its rows: 0 means a row was delivered, so the loop goes
  // on until 1 (finished) or -1 (failed). The record count and status can still be read after the
  // close.
  int run(const char* sql) {
    setup(90);
    qorx_query(1, sql);
    int rc;
    while ((rc = wqorx_get_exec(1)) == 0) {
    }
    qorx_close_query(1);
    return rc;
  }
  std::string dir_;
};

// All four statements use connection 1, because #temp1 from the first must still exist for the
// other three.
TEST_F(SqliteLayer, TheToolsRoad) {
  setup(1);
  // Successive qorx_query calls build up one statement, so the blank at the end of a piece keeps
  // its last word apart from the next piece.
  qorx_query(1, "select distinct max(a.useafter_date) useafter_date, compname into #temp1 from ");
  qorx_query(1, "lumsim_file a, lumsim_row b where a.useafter_date < \"Jan 1 2001\" and ");
  qorx_query(1, "a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and ");
  qorx_query(1, "a.reject_flag = 'N' group by b.compname");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(qorx_close_query(1), 0);

  setup(2);
  qorx_query(1, "create unique nonclustered index tmp_i on #temp1(compname, useafter_date)");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(qorx_close_query(1), 0);

  setup(3);
  qorx_query(1, "select a.general_availability_date availability_date, a.file_name file_name, ");
  qorx_query(1, "a.comment comment, b.compname compname from lumsim_file a, lumsim_row b, ");
  qorx_query(1, "#temp1 t where a.reference_file_type = 'THROUGHPUT' and a.file_name = ");
  qorx_query(1, "b.file_name and a.reject_flag = 'N' and t.compname = b.compname and ");
  qorx_query(1, "t.useafter_date = a.useafter_date and a.file_name like '%.FITS' order by ");
  qorx_query(1, "b.compname");
  char date[64], file[64], comp[64];
  char comment[16001];
  int comment_len = 0;
  // Columns are bound by name, so the order of these calls need not follow the select list.
  qorx_bind_string(1, "availability_date", date, 63);
  qorx_bind_string(1, "compname", comp, 63);
  qorx_bind_string(1, "file_name", file, 63);
  qorx_bind_text(1, "comment", comment, &comment_len, sizeof comment);
  std::vector<std::string> rows;
  // Each 0 means one row now sits in the bound buffers, and the next call overwrites them, so the
  // values are copied at once. Any other result ends the loop; the count and the row comparison
  // then show whether all five arrived.
  while (wqorx_get_exec(1) == 0) {
    rows.push_back(std::string(date) + "|" + comp + "|" + file + "|" +
                   std::to_string(comment_len));
  }
  EXPECT_EQ(qorx_current_record_count(1), 5);
  EXPECT_EQ(qorx_close_query(1), 0);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Jan 11 1999 11:11AM|cam_blue|CAM_BLUE_001_THR.FITS|253",
                      "Mar  2 1999  8:00AM|cam_red|CAM_RED_001_THR.FITS|39",
                      "Feb 20 2000  2:30PM|cam_wide1|CAM_WIDE1_002_THR.FITS|47",
                      "Oct  1 1997 12:00PM|mirror_1|OTA_MIRRORS_001_THR.FITS|42",
                      "Oct  1 1997 12:00PM|mirror_2|OTA_MIRRORS_001_THR.FITS|42"}));

  setup(4);
  qorx_query(1, "drop table #temp1");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(qorx_close_query(1), 0);
  EXPECT_EQ(g_failures, 0);
}

TEST_F(SqliteLayer, DuplicateKeyAndRowCounts) {
  EXPECT_EQ(run("insert into lumsim_row values ('X.FITS', 'x1')"), 1);
  EXPECT_EQ(qorx_record_count(1), 1);
  // The same pair again breaks the unique key: the call gives -1, the status names the cause and
  // the callback fires once.
  EXPECT_EQ(run("insert into lumsim_row values ('X.FITS', 'x1')"), -1);
  EXPECT_EQ(wqorx_get_status(1), WQORX_DUPLICATE_KEY);
  EXPECT_EQ(g_failures, 1);
  // Setting a column to itself changes no data but still counts the rows matched. X.FITS does not
  // match 'CAM%', so the earlier insert does not affect the 7.
  EXPECT_EQ(run("update lumsim_row set compname = compname where file_name like 'CAM%'"), 1);
  EXPECT_EQ(qorx_record_count(1), 7);
}

// The transaction spans several statements: closing one and setting up the next on the same
// connection leaves it open until the rollback.
TEST_F(SqliteLayer, TransactionsAndParameters) {
  EXPECT_EQ(run("begin tran"), 1);
  EXPECT_EQ(qorx_in_transaction(1), QORX_IN_TRAN);
  setup(6);
  qorx_query(1, "insert into lumsim_row values (@f, @c)");
  // Parameters are named without the @ that the SQL text uses. The quote in "it's" needs no
  // doubling, since the value is not part of the statement text.
  qorx_string_param(1, "f", "Y.FITS");
  qorx_string_param(1, "c", "it's");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  qorx_close_query(1);
  EXPECT_EQ(run("rollback tran"), 1);
  EXPECT_EQ(qorx_in_transaction(1), QORX_NOT_IN_TRAN);
  setup(7);
  qorx_query(1, "select count(*) n from lumsim_row where file_name = 'Y.FITS'");
  // Starts at -1 so that a 0 can only come from the bound column, showing that the rollback
  // removed the row.
  int n = -1;
  qorx_bind_int(1, "n", &n);
  EXPECT_EQ(wqorx_get_exec(1), 0);
  EXPECT_EQ(n, 0);
  qorx_close_query(1);
}

// Reads @n as a double, drops any fraction and writes the results to the output parameters: 41
// gives a @sum of 42.
int add_one(dbc::SqliteProcCall& call) {
  double v = 0;
  dbc::sqlite_proc_number(call, "@n", v);
  dbc::sqlite_proc_set_int(call, "@sum", static_cast<std::int64_t>(v) + 1);
  dbc::sqlite_proc_set_text(call, "@word", "component");
  return 0;
}

TEST_F(SqliteLayer, StoredProcedure) {
  dbc::sqlite_register_procedure("add_one", add_one);
  setup(8);
  int sum = 0;
  // Four characters plus the terminator: with a limit of 4, "component" must come back as "comp".
  char word[5];
  ASSERT_EQ(qorx_stored_command(1, "add_one"), 0);
  ASSERT_EQ(qorx_int_param(1, "n", 41), 0);
  ASSERT_EQ(qorx_int_ret_param(1, "sum", &sum), 0);
  ASSERT_EQ(qorx_string_ret_param(1, "word", word, 4), 0);
  // The procedure returns no rows, so the first call already gives 1. The outputs are checked
  // after the close.
  EXPECT_EQ(wqorx_get_exec(1), 1);
  qorx_close_query(1);
  EXPECT_EQ(sum, 42);
  EXPECT_STREQ(word, "comp");
}

TEST_F(SqliteLayer, DeadlockIsRetriedAndRecorded) {
  // Makes one fetch on lumsim_row fail as a deadlock, so the first try fails and the next can
  // succeed.
  dbc::sqlite_inject_deadlock(dbc::SqliteDeadlockAt::fetch, 1, "lumsim_row");
  setup(9);
  qorx_query(1, "select compname from lumsim_row where file_name = 'LAMP_UV_001_THR.TAB'");
  char comp[64];
  qorx_bind_string(1, "compname", comp, 63);
  EXPECT_EQ(wqorx_get_exec(1), 0);  // after one wait, the second try delivers
  EXPECT_STREQ(comp, "lamp_uv");
  qorx_close_query(1);
  // A deadlock cured by a retry must not reach the failure callback.
  EXPECT_EQ(g_failures, 0);
  setup(10);
  qorx_query(1, "select module, cmd, dead_retry, date_time from qorx_deadlock");
  char module[101], when[64];
  int cmd = 0, retry = -1;
  qorx_bind_string(1, "module", module, 100);
  qorx_bind_int(1, "cmd", &cmd);
  qorx_bind_int(1, "dead_retry", &retry);
  qorx_bind_string(1, "date_time", when, 63);
  ASSERT_EQ(wqorx_get_exec(1), 0);
  EXPECT_STREQ(module, "layer_test");
  // The record carries the number given to setup(9), not that of the statement now reading it.
  EXPECT_EQ(cmd, 9);
  EXPECT_EQ(retry, 0);
  // Only the length is checked, as the time differs on each run. Day and hour are padded to two
  // places, so it stays at 19.
  EXPECT_EQ(std::strlen(when), 19u);  // "Dec 17 2026  5:27AM"
  qorx_close_query(1);
}

}  // namespace
