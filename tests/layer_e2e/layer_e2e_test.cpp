// The database layer end to end on whichever transport runs it, with the
// same expectations: the embedded client in this process, or FreeTDS against
// the peer program when this test is the peer's command (tdspeer_add_test).
//
// The fixture (logins, the calibration tables, the password files) is made
// here, in the directory of the databases the transport serves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbaccess/qorx.h"
#include "dbaccess/qorx_byref.h"
#include "dbaccess/qorx_internal.h"
#include "dbclient/sqlite/test_hooks.h"
#include "tests/layer_e2e/e2e_procedures.h"
#include "tests/tdspeer/peer_env.h"

namespace layer_e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Logins of the fixture: both have the password "secret" (salt "s4lt"); the
// password file of badpw holds another one.
constexpr const char* kHash = "56fb59a0918a8e898cc46532428936acd1717e608c197eef668b7c6ef2f3c655";

// A comment far longer than a short string column carries.
std::string long_comment() {
  // Whole copies of a 33-character phrase are added until 5000 is reached, so the text has 152 *
  // 33 = 5016 characters. It has double blanks inside and a blank at its end, and
  // TheToolsFourStatements expects both back unchanged from the text column.
  std::string s;
  while (s.size() < 5000) s += "Throughput measured  in the lab, ";
  return s;
}

// Filled by SetUpTestSuite before the first test and only read after that; the tests ask `peer`
// where a deadlock has to be injected.
struct Transport {
  bool peer = false;       // through FreeTDS and the peer
  fs::path dbdir;          // databases of the embedded client
  fs::path acarea;         // password files
  std::string server;      // server name as the layer shows it
  bool own_dbdir = false;  // made (and removed) by this process
};

Transport g_t;
// The error handler and the wait hook are free functions with no context argument, so what they
// see is kept in globals. SetUp clears both before each test.
int g_handler_calls = 0;
std::vector<int> g_waits;

// Only counts and returns, so a failing call comes back to the test with its status. Where a null
// handler is passed instead, the process ends, as WrongPasswordOnTheToolsRoadEndsTheProcess
// expects.
void counting_handler() { ++g_handler_calls; }
// Notes the seconds asked for and does not sleep, so a test can check the waits between retries
// without spending them.
void record_wait(int seconds) { g_waits.push_back(seconds); }

// Runs a script of several statements straight through SQLite, past the layer under test.
// sqlite3_exec stops at the first statement that fails, and the ones before it stay done unless
// the script opened a transaction.
bool sqlite_script(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
            sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // sqlite3_open can hand back a handle even when it fails, so the close runs on both outcomes;
  // closing a null handle does nothing.
  sqlite3_close(h);
  return ok;
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, hence the step through unsigned
  // char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void make_fixture() {
  ASSERT_TRUE(sqlite_script(g_t.dbdir / "master.db",
                            "create table syslogins (name varchar(30) not null primary key, "
                            "salt varchar(30) not null, pwhash char(64) not null);"
                            "insert into syslogins values ('qvt', 's4lt', '" +
                                std::string(kHash) + "'), ('badpw', 's4lt', '" + kHash + "');"));
  // Each file of comp_a tests one condition of the tool's query: A_OLD is superseded, A_NEW is the
  // one wanted, A_LATER lies after the cut-off and D_REJ is rejected although it is newer than
  // A_NEW. B_ONE belongs to two comps and carries the long comment; C_ONE.TAB has nulls and a name
  // that does not end in .FITS.
  ASSERT_TRUE(sqlite_script(
      g_t.dbdir / "velm_ops.db",
      "create table lumsim_file (file_name varchar(64) not null primary key, "
      "reference_file_type varchar(20) not null, useafter_date datetime not null, "
      "general_availability_date datetime null, reject_flag char(1) not null, comment text null);"
      "create table lumsim_row (file_name varchar(64) not null, compname varchar(18) not null, "
      "primary key (file_name, compname));"
      "create table qorx_deadlock (date_time datetime not null, module varchar(100) null, "
      "cmd int null, relname varchar(30) null, dbuser varchar(30) null, node varchar(10) null, "
      "dead_retry int null, image_name varchar(16) null);"
      "insert into lumsim_file values "
      "('A_OLD.FITS', 'THROUGHPUT', '1998-05-01 00:00:00.000', '1998-05-04 10:15:00.000', 'N', "
      "'Old file of comp a.'),"
      "('A_NEW.FITS', 'THROUGHPUT', '2000-02-15 12:00:00.000', '2000-02-20 14:30:00.000', 'N', "
      "'Comp a in force.'),"
      "('A_LATER.FITS', 'THROUGHPUT', '2001-06-01 00:00:00.000', '2001-06-03 09:00:00.000', 'N', "
      "'After the cut-off.'),"
      "('D_REJ.FITS', 'THROUGHPUT', '2000-06-01 00:00:00.000', '2000-06-02 00:00:00.000', 'Y', "
      "'Rejected.'),"
      "('B_ONE.FITS', 'THROUGHPUT', '1999-03-01 00:00:00.000', '1999-03-02 08:00:00.000', 'N', '" +
          long_comment() +
          "'),"
          "('C_ONE.TAB', 'THROUGHPUT', '1999-01-01 00:00:00.000', null, 'N', null);"
          "insert into lumsim_row values ('A_OLD.FITS', 'comp_a'), ('A_NEW.FITS', 'comp_a'), "
          "('A_LATER.FITS', 'comp_a'), ('D_REJ.FITS', 'comp_a'), ('B_ONE.FITS', 'comp_b'), "
          "('B_ONE.FITS', 'comp_b2'), ('C_ONE.TAB', 'comp_c');"));
  fs::create_directories(g_t.acarea);
  // The files name the server in lower case while g_t.server is in upper case. In qvt.dat a line
  // for another server comes first, so taking the first line would give the wrong password.
  std::string srv = lower(g_t.server);
  std::ofstream(g_t.acarea / "qvt.dat") << "otherserver nothing\n" << srv << " secret\n";
  std::ofstream(g_t.acarea / "badpw.dat") << srv << " wrong\n";
}

// Chooses the transport once per suite and gives each test a reset layer that reports into a
// temporary file. The tests work on slot 1 and are written against the layer's calls, so the same
// expectations serve both transports.
class LayerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Starts from the defaults because the suite's set-up can run again in one process, as with
    // --gtest_repeat.
    g_t = Transport{};
    g_t.peer = tdspeer::through_peer();
    fs::path base;
    if (g_t.peer) {
      g_t.dbdir = tdspeer::peer_dbdir();
      base = g_t.dbdir;
      // With an empty directory the paths built below would be relative to the working directory.
      ASSERT_FALSE(g_t.dbdir.empty());
    } else {
      base = fs::temp_directory_path() / ("layer_e2e_" + std::to_string(::getpid()));
      // A process id can come round again, so what an earlier process left under this name is
      // removed first.
      fs::remove_all(base);
      g_t.dbdir = base / "db";
      fs::create_directories(g_t.dbdir);
      g_t.own_dbdir = true;
      ::setenv("QORX_SQLITE_DIR", g_t.dbdir.c_str(), 1);
      ::setenv("DSQUERY", "embedded", 1);
    }
    g_t.acarea = base / "acarea";
    // Read after the branch above, which sets DSQUERY on the embedded transport.
    g_t.server = upper(tdspeer::peer_env("DSQUERY"));
    ::setenv("ACAREA", g_t.acarea.c_str(), 1);
    // Report settings in the caller's environment would otherwise reach the layer and could change
    // what the tests look for.
    for (const char* v : {"QORX_REPORT_LEVEL", "QORX_REPORT_FILE", "QORX_STAT_ON"}) ::unsetenv(v);
    ::setenv("QORX_REGRESS", "1", 1);
    // The fixture's create table statements fail on tables that exist, so a directory that already
    // has velm_ops.db is used as it is. On the embedded transport the directory has just been
    // emptied, so the databases are made anew.
    if (!fs::exists(g_t.dbdir / "velm_ops.db")) make_fixture();
  }

  static void TearDownTestSuite() {
    // The parent of dbdir is the base directory, so the password files go with the databases. A
    // directory given by the peer is left alone.
    if (g_t.own_dbdir) fs::remove_all(g_t.dbdir.parent_path());
  }

  // The reset comes first; the wait hook, the procedures and the report destination are then set
  // on the state it leaves.
  void SetUp() override {
    qorx::reset_for_tests();
    qorx::set_wait_hook(record_wait);
    dbc::sqlite_clear_test_hooks();
    // Serves the embedded transport. The peer is another process and registers the same procedures
    // in its peer_fixture_setup.
    register_procedures();
    g_handler_calls = 0;
    g_waits.clear();
    out_ = std::tmpfile();
    qorx_init_connection();
    qorx_set_report_destination(out_, nullptr);
  }

  void TearDown() override {
    qorx::reset_for_tests();
    qorx::set_wait_hook(nullptr);
    dbc::sqlite_clear_test_hooks();
    // Closed only after the reset, because the layer was given this stream as its report
    // destination.
    if (out_ != nullptr) std::fclose(out_);
  }

  // Returns everything reported since SetUp, not just what is new since the last call. Reading
  // runs to the end of the file, which leaves the stream where the next message has to be written,
  // so it can be called in the middle of a test.
  std::string output() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    return text;
  }

  void Connect() {
    // No password is passed here: it comes from qvt.dat in the directory that ACAREA names.
    wqorx_setup(1, QORX_OPT_USER, "qvt");
    ASSERT_EQ(wqorx_connect(1, QORX_SYBASE, "", "velm_ops", counting_handler), 0) << output();
  }

  // The deadlock has to arise in the process that runs the SQL: the peer when there is one,
  // otherwise this one. `match` is a piece of the statement's text, so other statements on the
  // connection do not use up the count.
  static void InjectDeadlock(int times, const std::string& match, bool at_fetch) {
    if (g_t.peer) {
      ASSERT_TRUE(tdspeer::inject_deadlock(times, match, at_fetch, 0));
    } else {
      dbc::sqlite_inject_deadlock(
          at_fetch ? dbc::SqliteDeadlockAt::fetch : dbc::SqliteDeadlockAt::exec, times, match);
    }
  }

  // Runs one statement with no result columns to its end on slot 1.
  void Statement(const char* module, int number, const std::string& sql) {
    // Runs on the connection slot 1 already has, or opens it when there is none. A statement
    // without rows answers 1, the end, at its first wqorx_get_exec; 0 would be a row and -1 an
    // error.
    wqorx_query_setup(1, module, number, QORX_SQL, "", "velm_ops", counting_handler);
    qorx_query(1, sql.c_str());
    EXPECT_EQ(wqorx_get_exec(1), 1) << sql << "\n" << output();
    EXPECT_EQ(qorx_close_query(1), 0);
  }

  // The values of one int column of a statement, in order.
  std::vector<int> IntColumn(const std::string& sql, const char* column) {
    // Each fetch overwrites the bound variable, so its value is copied before the next one. An
    // error ends the loop just as the last row does and shows as a list that is too short; the
    // limit of 100 stops a client that never reports the end.
    std::vector<int> values;
    qorx_query_setup(1, "e2e_check", 1);
    qorx_query(1, sql.c_str());
    int v = 0;
    qorx_bind_int(1, column, &v);
    while (qorx_get_exec(1) == 0 && values.size() < 100) values.push_back(v);
    qorx_close_query(1);
    return values;
  }

  std::FILE* out_ = nullptr;
};

TEST_F(LayerE2E, LoginWithThePasswordFile) {
  Connect();
  EXPECT_EQ(qorx_connected(1), QORX_CONNECTED);
  // make_fixture inserts six files, so this count shows that the session really reads velm_ops.
  EXPECT_EQ(IntColumn("select count(*) n from lumsim_file", "n"), std::vector<int>{6});
  EXPECT_EQ(g_handler_calls, 0) << output();
}

// The password in badpw.dat does not fit the hash in syslogins. The output must carry both the
// server's message 4002 and the layer's own two, while the handler is called once for the whole
// failure.
TEST_F(LayerE2E, WrongPasswordIsRefused) {
  wqorx_setup(1, QORX_OPT_USER, "badpw");
  EXPECT_EQ(wqorx_connect(1, QORX_SYBASE, "", "velm_ops", counting_handler), -1);
  EXPECT_EQ(qorx_connected(1), QORX_NOT_CONNECTED);
  EXPECT_EQ(g_handler_calls, 1);
  std::string out = output();
  EXPECT_THAT(out, HasSubstr("Msg 4002, Level 14, State 1"));
  EXPECT_THAT(out, HasSubstr("Login failed."));
  EXPECT_THAT(out, HasSubstr("Couldn't connect with server <" + g_t.server + ">"));
  EXPECT_THAT(out, HasSubstr("Unable to QORX connect to: velm_ops"));
}

TEST_F(LayerE2E, WrongPasswordOnTheToolsRoadEndsTheProcess) {
  // The name becomes part of a regular expression, so everything but letters and digits is
  // escaped; a dot, for one, would otherwise match any character.
  std::string server;
  for (char c : g_t.server) {
    if (!std::isalnum(static_cast<unsigned char>(c))) server += '\\';
    server += c;
  }
  // The block runs in a child process whose standard error is matched. Its exit(0) is reached only
  // if the set-up returns, and that fails the test, which wants status 1 from the null handler's
  // path.
  EXPECT_EXIT(
      {
        wqorx_setup(1, QORX_OPT_USER, "badpw");
        wqorx_query_setup(1, "comptab_qry", 1, QORX_SQL, "", "velm_ops", nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "QORX_DEFAULT_ERROR_HANDLER has been entered.*Msg 4002, Level 14, State 1.*Login failed\\."
      ".*Couldn't connect with server <" + server + ">.*Program will be terminated due to DB error");
}

TEST_F(LayerE2E, TheToolsFourStatements) {
  // The first statement's setup opens the connection, as on the tool's road.
  wqorx_setup(1, QORX_OPT_USER, "qvt");
  // Leaves one row per comp in #temp1. For comp_a the cut-off removes A_LATER and the flag removes
  // D_REJ, so the maximum is A_NEW's 2000-02-15. If D_REJ counted, the date would be 2000-06-01
  // and comp_a would find no match in statement 3.
  Statement("comptab_qry", 1,
            "select distinct max(a.useafter_date) useafter_date, compname into #temp1 from "
            "lumsim_file a, lumsim_row b where a.useafter_date < 'Jan 1 2001 12:00AM' and "
            "a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
            "a.reject_flag = 'N' group by b.compname");
  // #temp1 belongs to the session, so the four statements have to share one connection. The index
  // can be unique because the grouping left a single row per compname.
  Statement("comptab_qry", 2, "create unique nonclustered index tmp_i on #temp1(compname, useafter_date)");

  // #temp1 holds four comps, but comp_c has only C_ONE.TAB, which the like pattern drops. That
  // leaves three rows, two of them for B_ONE.
  wqorx_query_setup(1, "comptab_qry", 3, QORX_SQL, "", "velm_ops", counting_handler);
  qorx_query(1,
             "select a.general_availability_date availability_date, a.file_name file_name, "
             "a.comment comment, b.compname compname from lumsim_file a, lumsim_row b, #temp1 t "
             "where a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
             "a.reject_flag = 'N' and t.compname = b.compname and t.useafter_date = "
             "a.useafter_date and a.file_name like '%.FITS' order by b.compname");
  // Each buffer is one byte longer than the length given to its bind, which leaves room for the
  // terminating null.
  char date[64], file[64], comp[64];
  static char comment[16001];
  int comment_len = 0;
  qorx_bind_string(1, "availability_date", date, 63);
  qorx_bind_string(1, "compname", comp, 63);
  qorx_bind_string(1, "file_name", file, 63);
  qorx_bind_text(1, "comment", comment, &comment_len, 16000);
  struct Row {
    std::string date, comp, file, comment;
    bool operator==(const Row&) const = default;
  };
  // The bound buffers are filled again by each fetch, so every row is copied out before the next
  // call. The comment is taken by its reported length.
  std::vector<Row> rows;
  while (wqorx_get_exec(1) == 0 && rows.size() < 10) {
    rows.push_back({date, comp, file, std::string(comment, static_cast<std::size_t>(comment_len))});
  }
  EXPECT_EQ(qorx_close_query(1), 0);
  Statement("comptab_qry", 4, "drop table #temp1");

  // Fatal, because the loop below uses the row number as an index into lists of three.
  ASSERT_EQ(rows.size(), 3u) << output();
  const std::vector<std::string> comps = {"comp_a", "comp_b", "comp_b2"};
  const std::vector<std::string> files = {"A_NEW.FITS", "B_ONE.FITS", "B_ONE.FITS"};
  const std::vector<std::string> comments = {"Comp a in force.", long_comment(), long_comment()};
  // Both clients write a date-time bound as a string in the server's default form.
  const std::vector<std::string> dates = {"Feb 20 2000  2:30PM", "Mar  2 1999  8:00AM",
                                          "Mar  2 1999  8:00AM"};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].comp, comps[k]) << k;
    EXPECT_EQ(rows[k].file, files[k]) << k;
    EXPECT_EQ(rows[k].comment, comments[k]) << k;
    EXPECT_EQ(rows[k].date, dates[k]) << k;
  }
  EXPECT_EQ(g_handler_calls, 0) << output();
}

// A statement gets three attempts in all. Two deadlocks leave the third attempt to succeed, with
// retries 0 and 1 recorded; three use up every attempt and record 0, 1 and 2. A deadlock at the
// first fetch is retried as well, since no row has been handed out yet.
TEST_F(LayerE2E, DeadlockIsRetriedAndRecorded) {
  Connect();
  Statement("e2e_setup", 1, "delete from qorx_deadlock");
  const std::string sql = "select compname from lumsim_row where file_name = 'B_ONE.FITS' order by compname";
  struct Case {
    int deadlocks;                 // injected into the statement
    bool at_fetch;                 // at the first fetch instead of at execution
    int result;                    // of the first qorx_get_exec
    std::vector<int> dead_retry;   // rows of qorx_deadlock
  };
  const Case cases[] = {{2, false, 0, {0, 1}}, {3, false, -1, {0, 1, 2}}, {1, true, 0, {0}}};
  for (const Case& c : cases) {
    // Emptied before the injection, so the table then holds only this case's records.
    Statement("e2e_setup", 2, "delete from qorx_deadlock");
    g_waits.clear();
    g_handler_calls = 0;
    InjectDeadlock(c.deadlocks, "where file_name = 'B_ONE.FITS'", c.at_fetch);
    // The module name and the number 7 are what the layer writes to qorx_deadlock; the check at
    // the end of the case selects by them.
    qorx_query_setup(1, "e2e_deadlock", 7);
    qorx_query(1, sql.c_str());
    char comp[64];
    qorx_bind_string(1, "compname", comp, 63);
    int rc = qorx_get_exec(1);
    EXPECT_EQ(rc, c.result) << c.deadlocks << "\n" << output();
    // After the retries the rows must start from the first one, with none missing or repeated.
    if (rc == 0) {
      EXPECT_STREQ(comp, "comp_b");
      EXPECT_EQ(qorx_get_exec(1), 0);
      EXPECT_STREQ(comp, "comp_b2");
      EXPECT_EQ(qorx_get_exec(1), 1);
      EXPECT_EQ(g_handler_calls, 0);
    } else {
      EXPECT_EQ(g_handler_calls, 1);
      EXPECT_THAT(output(), HasSubstr("Query retries for deadlock all failed"));
    }
    qorx_close_query(1);
    // There is a wait of 10 seconds before each new attempt and none after the last failure: 2
    // deadlocks give two waits, 3 also give two, and 1 gives one.
    EXPECT_EQ(g_waits, std::vector<int>(static_cast<std::size_t>(c.deadlocks < 3 ? c.deadlocks : 2), 10));
    EXPECT_EQ(IntColumn("select dead_retry from qorx_deadlock where module = 'e2e_deadlock' and "
                        "cmd = 7 order by dead_retry",
                        "dead_retry"),
              c.dead_retry)
        << c.deadlocks;
  }
  EXPECT_THAT(output(), HasSubstr("Msg 1205, Level 13"));
}

TEST_F(LayerE2E, ProcedureWithReturnParameters) {
  Connect();
  qorx_query_setup(1, "e2e_proc", 1);
  ASSERT_EQ(qorx_stored_command(1, "comp_files"), 0) << output();
  qorx_string_param(1, "compname", "comp_a");
  qorx_int_param(1, "n", 7);
  // The return parameters are bound before the execution but looked at only after the loop has
  // seen the end of the rows.
  int twice = 0;
  char label[33] = {};
  double quarter = 0;
  qorx_int_ret_param(1, "twice", &twice);
  qorx_string_ret_param(1, "label", label, 32);
  qorx_double_ret_param(1, "quarter", &quarter);
  char file[64];
  qorx_bind_string(1, "file_name", file, 63);
  std::vector<std::string> files;
  int rc;
  while ((rc = qorx_get_exec(1)) == 0 && files.size() < 10) files.push_back(file);
  EXPECT_EQ(rc, 1) << output();
  // comp_files reads lumsim_row alone, so the rejected file and the later one are listed too.
  EXPECT_EQ(files, (std::vector<std::string>{"A_LATER.FITS", "A_NEW.FITS", "A_OLD.FITS",
                                             "D_REJ.FITS"}));
  // With n = 7 the procedure sets 2 * 7 = 14 here and 7 / 4 = 1.75 below.
  EXPECT_EQ(twice, 14);
  EXPECT_STREQ(label, "files of comp_a");
  EXPECT_DOUBLE_EQ(quarter, 1.75);
  EXPECT_EQ(qorx_close_query(1), 0);

  // A procedure whose status is not 0 fails the execution.
  qorx_query_setup(1, "e2e_proc", 2);
  // Naming the procedure succeeds; its status of -6 turns into -1 only when it is executed.
  ASSERT_EQ(qorx_stored_command(1, "always_fails"), 0);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  qorx_close_query(1);
}

// ---- The two clients agree ----------------------------------------------
// Each case runs on the embedded client and through FreeTDS and the peer
// with the same expectations.

// A table of its own per case, made in the database file (as a user's own
// database would be), not through the transport.
void user_table(const std::string& sql) {
  ASSERT_TRUE(sqlite_script(g_t.dbdir / "velm_ops.db", sql));
}

// As plain text these values would sort wrongly: '12/31/2030' comes before '1999-06-30T12:00:00',
// and 'Jan  1 2002 12:00PM' after both. The expected order holds only if stored values and
// literals are compared as dates. The null row belongs to neither side of the cut.
TEST_F(LayerE2E, DatesOfEveryFormCompareAsDates) {
  // Dropped first, since a directory supplied by the peer may still hold the table from an earlier
  // run.
  user_table(
      "drop table if exists e2e_dates;"
      "create table e2e_dates (name varchar(10) not null, d datetime null, s smalldatetime null, "
      "  dd date null, ts timestamp null);"
      "insert into e2e_dates values "
      "('iso_ms', '2000-01-01 00:00:00.000', '2000-01-01 00:00:00.000', '2000-01-01', "
      "  '2000-01-01 00:00:00.000'),"
      "('iso_t', '1999-06-30T12:00:00', '1999-06-30T12:00:00', '1999-06-30T12:00:00', "
      "  '1999-06-30T12:00:00'),"
      "('server', 'Jan  1 2002 12:00PM', 'Jan  1 2002 12:00PM', 'Jan  1 2002 12:00PM', "
      "  'Jan  1 2002 12:00PM'),"
      "('us', '12/31/2030', '12/31/2030', '12/31/2030', '12/31/2030'),"
      "('iso_s', '2001-03-04 05:06:07', '2001-03-04 05:06:07', '2001-03-04 05:06:07', "
      "  '2001-03-04 05:06:07'),"
      "('none', null, null, null, null);");
  Connect();
  auto names = [&](const std::string& sql) {
    std::vector<std::string> got;
    qorx_query_setup(1, "e2e_dates", 1);
    qorx_query(1, sql.c_str());
    char name[16];
    qorx_bind_string(1, "name", name, 15);
    while (qorx_get_exec(1) == 0 && got.size() < 10) got.push_back(name);
    qorx_close_query(1);
    return got;
  };
  // The four columns hold the same moments under different declared types, so one set of
  // expectations covers them all.
  for (const char* col : {"d", "s", "dd", "ts"}) {
    const std::string c = col;
    EXPECT_EQ(names("select name from e2e_dates where " + c + " < 'Jan 1 2001' order by " + c),
              (std::vector<std::string>{"iso_t", "iso_ms"}))
        << c << output();
    EXPECT_EQ(names("select name from e2e_dates where " + c + " >= 'Jan 1 2001' order by " + c +
                    " desc"),
              (std::vector<std::string>{"us", "server", "iso_s"}))
        << c;
    EXPECT_EQ(names("select name from e2e_dates where " + c +
                    " = (select max(" + c + ") from e2e_dates)"),
              std::vector<std::string>{"us"})
        << c;
    // Delivered as a string: the server's default text whatever was stored.
    qorx_query_setup(1, "e2e_dates", 2);
    // The maximum was stored as '12/31/2030' and the minimum as '1999-06-30T12:00:00'; both must
    // come back in the one default form.
    qorx_query(1, ("select max(" + c + ") latest, min(" + c + ") first from e2e_dates").c_str());
    char latest[32], first[32];
    qorx_bind_string(1, "latest", latest, 31);
    qorx_bind_string(1, "first", first, 31);
    ASSERT_EQ(qorx_get_exec(1), 0) << c << output();
    EXPECT_STREQ(latest, "Dec 31 2030 12:00AM") << c;
    EXPECT_STREQ(first, "Jun 30 1999 12:00PM") << c;
    qorx_close_query(1);
  }
  EXPECT_EQ(g_handler_calls, 0) << output();
}

TEST_F(LayerE2E, AStoredValueThatIsNoDateFailsTheFetchAfterTheRowsBeforeIt) {
  // SQLite keeps the text 'someday' in a datetime column without complaint. It stands in the
  // middle row, so the test can tell rows delivered before it from the failure itself.
  user_table(
      "drop table if exists e2e_baddate;"
      "create table e2e_baddate (n int not null, d datetime null);"
      "insert into e2e_baddate values (1, '2000-01-01'), (2, 'someday'), (3, '2001-01-01');");
  Connect();
  // Delivered: the first row arrives, the second fails.
  qorx_query_setup(1, "e2e_baddate", 1);
  qorx_query(1, "select n, d from e2e_baddate order by n");
  int n = 0;
  char d[32];
  qorx_bind_int(1, "n", &n);
  qorx_bind_string(1, "d", d, 31);
  ASSERT_EQ(qorx_get_exec(1), 0) << output();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
  qorx_close_query(1);
  EXPECT_THAT(output(), HasSubstr("Msg 249, Level 16"));
  EXPECT_THAT(output(), HasSubstr("VARCHAR value 'someday' to a"));
  // Compared: the statement fails.
  g_handler_calls = 0;
  qorx_query_setup(1, "e2e_baddate", 2);
  qorx_query(1, "select n from e2e_baddate where d < 'Jan 1 2005'");
  qorx_bind_int(1, "n", &n);
  int rc;
  // The failure may come at once or after some rows, so up to five rows are passed over; what
  // counts is that the statement ends with -1.
  for (int k = 0; (rc = qorx_get_exec(1)) == 0 && k < 5; ++k) {
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(g_handler_calls, 1);
  qorx_close_query(1);
}

// Once comp_b has been handed out, running the statement again would deliver it twice. The layer
// therefore returns the error, and the empty g_waits shows that no retry was begun.
TEST_F(LayerE2E, DeadlockAfterARowComesAfterItAndIsNotRetried) {
  Connect();
  const std::string match = "where file_name = 'B_ONE.FITS'";
  // The last argument lets one row through before the deadlock. InjectDeadlock always passes 0
  // there, so the two clients are called directly.
  if (g_t.peer) {
    ASSERT_TRUE(tdspeer::inject_deadlock(1, match, true, 1));
  } else {
    dbc::sqlite_inject_deadlock(dbc::SqliteDeadlockAt::fetch, 1, match, 1);
  }
  qorx_query_setup(1, "e2e_deadlock", 8);
  qorx_query(1, "select compname from lumsim_row where file_name = 'B_ONE.FITS' order by compname");
  char comp[64];
  qorx_bind_string(1, "compname", comp, 63);
  ASSERT_EQ(qorx_get_exec(1), 0) << output();
  EXPECT_STREQ(comp, "comp_b");
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_TRUE(g_waits.empty());
  EXPECT_THAT(output(), HasSubstr("Msg 1205, Level 13"));
  qorx_close_query(1);
}

TEST_F(LayerE2E, AValueLongerThanTheVariableIsAnError) {
  Connect();
  struct Case {
    const char* sql;
    int length;          // of the string variable
    bool fits;
  };
  // A file name as long as its column allows fits a variable of that length.
  const std::string name64(64, 'F');
  // Deleted first, so a repeated run does not break the primary key. The row goes into lumsim_row
  // only, which leaves the six files of lumsim_file as other tests count them.
  user_table("delete from lumsim_row where compname = 'comp_long';"
             "insert into lumsim_row values ('" + name64 + "', 'comp_long');");
  // Each value is tried at its exact length and at one less: 64 and 63 for the long name, 10 and 9
  // for A_OLD.FITS.
  const Case cases[] = {
      {"select file_name from lumsim_row where compname = 'comp_long'", 64, true},
      {"select file_name from lumsim_row where compname = 'comp_long'", 63, false},
      {"select file_name from lumsim_file where file_name = 'A_OLD.FITS'", 10, true},
      {"select file_name from lumsim_file where file_name = 'A_OLD.FITS'", 9, false},
  };
  for (const Case& c : cases) {
    g_handler_calls = 0;
    qorx_query_setup(1, "e2e_long", 1);
    qorx_query(1, c.sql);
    char file[80];
    qorx_bind_string(1, "file_name", file, c.length);
    int rc = qorx_get_exec(1);
    std::string out = output();
    // The row arrives with what fits; the overflow error fails the query
    // at the next call.
    EXPECT_EQ(rc, 0) << c.sql << out;
    // Holds in both outcomes: a value that does not fit is cut to the length of the variable, so
    // 63 or 9 characters arrive.
    EXPECT_EQ(std::strlen(file), static_cast<std::size_t>(c.length)) << c.sql;
    rc = qorx_get_exec(1);
    out = output();
    if (c.fits) {
      EXPECT_EQ(rc, 1) << c.sql << out;
      EXPECT_EQ(g_handler_calls, 0);
    } else {
      EXPECT_EQ(rc, -1) << c.sql << c.length;
      EXPECT_EQ(g_handler_calls, 1);
      EXPECT_THAT(out, HasSubstr("(20049) Data conversion resulted in overflow\n"));
    }
    // A library error of its own carries no system error.
    EXPECT_THAT(out, ::testing::Not(HasSubstr("Operating-system error")));
    qorx_close_query(1);
  }
}

TEST_F(LayerE2E, TrailingBlanksOfAStringAreDropped) {
  Connect();
  qorx_query_setup(1, "e2e_blanks", 1);
  // A value of blanks alone comes back as the empty string, with not even one blank kept.
  qorx_query(1, "select 'padded   ' s, '   ' b");
  char s[16], b[16];
  qorx_bind_string(1, "s", s, 15);
  qorx_bind_string(1, "b", b, 15);
  ASSERT_EQ(qorx_get_exec(1), 0) << output();
  EXPECT_STREQ(s, "padded");
  EXPECT_STREQ(b, "");
  qorx_close_query(1);
}

TEST_F(LayerE2E, ByReferenceStringsOfOtherTypesAreText) {
  Connect();
  qorx_query_setup(1, "e2e_byref", 1);
  qorx_query(1, "select count(*) n, 2.5 f, useafter_date d from lumsim_file "
                "where file_name = 'A_NEW.FITS'");
  const int slot = 1;
  // These buffers are filled with blanks to their full size and have no terminating null, so the
  // comparisons below build strings of exactly 8, 8 and 24 characters.
  char n[8], f[8], d[24];
  const int nlen = 1, flen = 1, dlen = 1;
  const int nsize = 8, fsize = 8, dsize = 24;
  qorx_bind_string_fc(&slot, "n", &nlen, n, &nsize);
  qorx_bind_string_fc(&slot, "f", &flen, f, &fsize);
  qorx_bind_string_fc(&slot, "d", &dlen, d, &dsize);
  ASSERT_EQ(qorx_get_exec(1), 0) << output();
  EXPECT_EQ(std::string(n, 8), "1       ");
  EXPECT_EQ(std::string(f, 8), "2.5     ");
  // The default date text takes 19 characters, and five blanks fill the rest of the 24.
  EXPECT_EQ(std::string(d, 24), "Feb 15 2000 12:00PM     ");
  qorx_close_query(1);
}

}  // namespace
}  // namespace layer_e2e
