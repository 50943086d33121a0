// The layer on the embedded client: a whole query over a SQLite file, the
// tool's binds, a missing database, and a deadlock injected by the client.
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dbaccess/tests/layer_fixture.h"
#include "dbclient/sqlite/test_hooks.h"

namespace layer_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the same calls against a real SQLite file instead of the scripted client. Each test gets
// its own directory, named through QORX_SQLITE_DIR, with a calib.db holding two rows, and slot 1
// is prepared for login without a password file. Deadlocks cannot be provoked easily there, so the
// client's hook injects a set number of them at fetch or exec.
class Embedded : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    // Clearing the override has to follow the base set-up so that the embedded client answers.
    dbc::set_backend_override(nullptr);
    dir_ = fs::temp_directory_path() / ("qorx_embedded_" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id would already hold the table, and
    // creating it again would fail.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("QORX_SQLITE_DIR", dir_.c_str(), 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "calib.db").c_str(), &db), SQLITE_OK);
    // The rows go in with b_comp first, so the order seen later comes from the query's order by.
    const char* sql =
        "create table parts (compname text, n int, comment text);"
        "insert into parts values ('b_comp', 2, 'second one');"
        "insert into parts values ('a_comp', 1, 'It''s the first');";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    wqorx_setup(1, QORX_OPT_USER, "reader");
    wqorx_setup(1, QORX_OPT_NO_PASSWORD_FILE, "TRUE");
  }
  void TearDown() override {
    // A count of zero cancels injected deadlocks that a failed test did not use up.
    dbc::sqlite_inject_deadlock(dbc::SqliteDeadlockAt::fetch, 0);
    Layer::TearDown();
    unsetenv("QORX_SQLITE_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(Embedded, ToolsRoad) {
  // The setup opens the connection as well, and "CALIB" reaches calib.db because database names
  // are lowered.
  wqorx_query_setup(1, "comptab_qry", 3, QORX_SQL, "SRV", "CALIB", counting_handler);
  ASSERT_EQ(qorx_connected(1), QORX_CONNECTED) << output();
  // The capital N is lowered along with the statement, which lets the column match the bind "n".
  qorx_query(1, "select compname, N, comment from parts where n >= @low order by compname");
  qorx_int_param(1, "low", 1);
  char name[64];
  int n = 0;
  char comment[16001];
  int comment_len = 0;
  qorx_bind_string(1, "compname", name, 63);
  qorx_bind_int(1, "n", &n);
  qorx_bind_text(1, "comment", comment, &comment_len, 16000);
  ASSERT_EQ(wqorx_get_exec(1), 0) << output();
  EXPECT_STREQ(name, "a_comp");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::string(comment, size_t(comment_len)), "It's the first");
  ASSERT_EQ(wqorx_get_exec(1), 0);
  EXPECT_STREQ(name, "b_comp");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(qorx_close_query(1), 0);
  EXPECT_EQ(g_handler_calls, 0) << output();
}

TEST_F(Embedded, MissingDatabaseIsAFailedUse) {
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "nosuch", counting_handler), -1);
  EXPECT_THAT(output(), HasSubstr("Cannot access database <nosuch> on server <SRV>"));
  // SQLite's plain open creates a missing file, so the absence of one is checked as well.
  EXPECT_FALSE(fs::exists(dir_ / "nosuch.db")) << "never a new empty database";
}

TEST_F(Embedded, InjectedDeadlockIsRetried) {
  ASSERT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "calib", counting_handler), 0) << output();
  qorx_query_setup(1, "mod", 1);
  qorx_query(1, "select n from parts order by n");
  int n = 0;
  qorx_bind_int(1, "n", &n);
  // One deadlock is injected, so the first attempt fails and the second delivers the row after one
  // recorded wait of 10 seconds.
  dbc::sqlite_inject_deadlock(dbc::SqliteDeadlockAt::fetch, 1, "parts");
  ASSERT_EQ(qorx_get_exec(1), 0) << output();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(g_waits, (std::vector<int>{10}));
  // Zero left proves that the deadlock really happened.
  EXPECT_EQ(dbc::sqlite_deadlocks_left(), 0);
  qorx_close_query(1);
}

TEST_F(Embedded, DeadlocksBeyondTheRetriesFail) {
  ASSERT_EQ(wqorx_connect(1, QORX_SYBASE, "SRV", "calib", counting_handler), 0) << output();
  qorx_query_setup(1, "mod", 1);
  qorx_query(1, "update parts set n = n + 1");
  // Three deadlocks use up the first attempt and both retries; there are two waits, as nothing
  // follows the last attempt.
  dbc::sqlite_inject_deadlock(dbc::SqliteDeadlockAt::exec, 3, "update parts");
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(g_waits.size(), 2u);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_THAT(output(), HasSubstr("Query retries for deadlock all failed"));
}

}  // namespace
}  // namespace layer_test
