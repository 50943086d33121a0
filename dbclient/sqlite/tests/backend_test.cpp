// The embedded client through its Backend table, as the dispatcher calls it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbclient/sqlite/sha256.h"
#include "dbclient/sqlite/test_hooks.h"
#include "dbclient/sqlite/tests/report_stub.h"

namespace dbc::sqlite_test {
namespace {

using Rows = std::vector<std::string>;

// Drives the embedded client through the function table of sqlite_backend() against real database
// files in a directory of its own. The Backend fixture makes a velm_ops database from this script
// and clears the recorded reports and the process-wide hooks; a test then opens a Client and sends
// batches, mostly through query(), which gives each row as text with its columns joined by "|" and
// ends with "FAIL" when the batch fails. Messages and errors collect in g_msgs and g_errs, so a
// test that looks at the latest report, or at the absence of one, clears them first.
constexpr const char* kCalibration = R"(
CREATE TABLE lumsim_file (file_name varchar(64) not null, reference_file_type varchar(20),
  useafter_date datetime, general_availability_date datetime, reject_flag char(1), comment text);
CREATE TABLE lumsim_row (file_name varchar(64), compname varchar(18));
INSERT INTO lumsim_file VALUES
 ('A_OLD.FITS', 'THROUGHPUT', '1999-01-01 00:00:00.000', '1999-01-05 09:30:00.000', 'N', 'old a'),
 ('A_NEW.FITS', 'THROUGHPUT', '2000-06-01 00:00:00.000', '2000-06-02 12:00:00.000', 'N', 'new a'),
 ('B_ONE.FITS', 'THROUGHPUT', '1999-06-01 00:00:00.000', '1999-06-01 15:45:00.000', 'N', 'b'),
 ('B_BAD.FITS', 'THROUGHPUT', '1999-07-01 00:00:00.000', '1999-07-01 00:00:00.000', 'Y', 'rej'),
 ('C_LOW.fits', 'THROUGHPUT', '1999-01-01 00:00:00.000', '1999-01-01 00:00:00.000', 'N', 'lc');
INSERT INTO lumsim_row VALUES ('A_OLD.FITS', 'a'), ('A_NEW.FITS', 'a'), ('B_ONE.FITS', 'b'),
 ('B_BAD.FITS', 'b'), ('C_LOW.fits', 'c');
CREATE TABLE t (k int primary key, s varchar(30), d datetime, x text);
CREATE UNIQUE INDEX "t.t_s" ON t (s);
CREATE TABLE qorx_deadlock (date_time datetime, module varchar(100), cmd int, relname varchar(30),
  dbuser varchar(30), node varchar(10), dead_retry int, image_name varchar(16));
)";

// GoogleTest builds a new fixture for each test, so every test starts with the rows of
// kCalibration and an empty table t. The server directory is a member and exists before SetUp
// runs.
class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_reports();
    sqlite_clear_test_hooks();
    // The answer of the error handler decides what a failed conversion does to a fetch;
    // ConversionFailureGoesToTheErrorHandler depends on this value.
    g_err_answer = INT_CANCEL;
  }
  // Cleared on the way out too, because an injection left by a failed test would hit whatever runs
  // next in the process.
  void TearDown() override { sqlite_clear_test_hooks(); }
  ServerDir server_{"velm_ops", kCalibration};
};

// open reads the variable on each call, so an unset one and one naming a missing directory can be
// tried in turn. Neither attempt gets as far as the login check.
TEST_F(Backend, OpenNeedsTheServerDirectory) {
  const std::string saved = server_.dir;
  unsetenv("QORX_SQLITE_DIR");
  const dbc::Backend* be = sqlite_backend();
  EXPECT_EQ(be->open(LoginSettings{}, "X", nullptr), nullptr);
  EXPECT_TRUE(has_err(20009));
  setenv("QORX_SQLITE_DIR", (saved + "/nonexistent").c_str(), 1);
  EXPECT_EQ(be->open(LoginSettings{}, "X", nullptr), nullptr);
  // The environment belongs to the whole process, so the value has to be put back for what
  // follows.
  setenv("QORX_SQLITE_DIR", saved.c_str(), 1);
}

TEST_F(Backend, UseFindsOnlyExistingFiles) {
  Client c(nullptr);
  ASSERT_NE(c.conn, nullptr);
  EXPECT_EQ(c.be->use(c.conn, "VELM_OPS"), SUCCEED);  // lower-cased
  EXPECT_TRUE(has_msg(5701));
  struct Case {
    const char* name;
  };
  // The first name is well formed but has no file; the others are refused for a dot, a slash or
  // being empty before any file is opened. The message is the same for all, so a caller cannot
  // tell the two cases apart.
  const Case cases[] = {{"nosuch"}, {"../velm_ops"}, {"a/b"}, {""}, {"velm_ops.db"}};
  for (const auto& k : cases) {
    clear_reports();
    EXPECT_EQ(c.be->use(c.conn, k.name), FAIL) << k.name;
    EXPECT_TRUE(has_msg(911)) << k.name;
    EXPECT_EQ(g_msgs.back().severity, 11);
  }
  struct stat st {};
  EXPECT_NE(::stat((server_.dir + "/nosuch.db").c_str(), &st), 0);  // never a new empty file
  // After a failed use the connection still serves the earlier database.
  EXPECT_EQ(c.query("select count(*) from lumsim_row"), Rows{"5"});
}

// A whole working session in order: pick the latest date for each compname into a temporary table,
// index it, join back to it and drop it. Each step needs the table left by the one before, so the
// statements must stay on one connection.
TEST_F(Backend, TheToolsFourStatements) {
  Client c("velm_ops");
  ASSERT_NE(c.conn, nullptr);
  EXPECT_EQ(c.query(" select distinct max(a.useafter_date) useafter_date, compname into #temp1 "
                    "from  lumsim_file a, lumsim_row b where a.useafter_date < \"Jan 1 2000\" "
                    "and a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and "
                    "a.reject_flag = 'N' group by b.compname"),
            Rows{});
  // One row for each compname. The cut-off removes A_NEW, so a keeps 1999-01-01; the reject flag
  // removes B_BAD, so b keeps 1999-06-01; c has its only date.
  EXPECT_EQ(c.be->count(c.conn), 3);
  EXPECT_EQ(c.query(" create unique nonclustered index tmp_i on #temp1(compname, useafter_date)"),
            Rows{});
  const Rows rows = c.query(
      " select a.general_availability_date availability_date, a.file_name file_name, a.comment "
      "comment, b.compname compname from lumsim_file a, lumsim_row b, #temp1 t where "
      "a.reference_file_type = 'THROUGHPUT' and a.file_name = b.file_name and a.reject_flag = "
      "'N' and t.compname = b.compname and t.useafter_date = a.useafter_date and a.file_name "
      "like '%.FITS' order by b.compname");
  // A_NEW is after the cut-off, B_BAD rejected, C_LOW's extension differs in case.
  EXPECT_EQ(rows, (Rows{"Jan  5 1999  9:30AM|A_OLD.FITS|old a|a",
                        "Jun  1 1999  3:45PM|B_ONE.FITS|b|b"}));
  EXPECT_EQ(c.query(" drop table #temp1"), Rows{});
  EXPECT_EQ(c.query("select count(*) from #temp1"), Rows{"FAIL"});
  EXPECT_TRUE(has_msg(208));
}

TEST_F(Backend, TemporaryTablesArePrivate) {
  Client a("velm_ops"), b("velm_ops");
  ASSERT_EQ(a.exec("select compname into #mine from lumsim_row"), SUCCEED);
  EXPECT_EQ(a.query("select count(*) from #mine"), Rows{"5"});
  // Needed because the checks below read g_msgs[0], which must be the first message of the failing
  // query.
  clear_reports();
  EXPECT_EQ(b.query("select count(*) from #mine"), Rows{"FAIL"});
  ASSERT_TRUE(has_msg(208));
  EXPECT_EQ(g_msgs[0].text.substr(0, 16), "#mine not found.");
  EXPECT_EQ(g_msgs[0].severity, 16);
  EXPECT_TRUE(has_err(20018));
  // The same name in the other connection is another table.
  EXPECT_EQ(b.exec("create table #mine (a int)"), SUCCEED);
  // The other connection's #mine holds five rows, so a count of 0 shows that the new table shares
  // nothing with it.
  EXPECT_EQ(b.query("select count(*) from #mine"), Rows{"0"});
}

// The cases share one connection and run in order, so some rest on what earlier ones left behind.
// A null text means that only number and severity are checked.
TEST_F(Backend, ServerMessages) {
  Client c("velm_ops");
  struct Case {
    const char* sql;
    int number;
    int severity;
    const char* text;
  };
  // The duplicate pair keeps its first row, (1, 'a'), because only the second insert breaks the
  // index on s. The next case then breaks the primary key with k = 1. The index was created as
  // "t.t_s", but the message must name it t_s.
  const Case cases[] = {
      {"select * from nosuch", 208, 16, nullptr},
      {"selec 1", 102, 15, "Incorrect syntax near 'selec'."},
      {"select 'open", 105, 15, nullptr},
      {"select nosuchcol from t", 207, 16, "Invalid column name 'nosuchcol'."},
      {"insert into t (k, s) values (1, 'a'); insert into t (k, s) values (2, 'a')", 2601, 14,
       "Attempt to insert duplicate key row in object 't' with unique index 't_s'"},
      {"insert into t (k, s) values (1, 'b')", 2601, 14, nullptr},
      {"drop table nosuch", 3701, 11, nullptr},
      {"create table t (a int)", 2714, 16, "There is already an object named 't' in the database."},
      {"commit tran", 3902, 16, nullptr},
      {"rollback", 3903, 16, nullptr},
      {"select * from t where d < 'Feb 30 2000'", 249, 16, nullptr},
      {"select @x", 137, 15, "Must declare variable '@x'."},
      {"drop index t.nosuch", 3701, 11, nullptr},
  };
  for (const auto& k : cases) {
    clear_reports();
    c.exec(k.sql);
    ASSERT_TRUE(has_msg(k.number)) << k.sql;
    const Msg& m = g_msgs.back();
    EXPECT_EQ(m.number, k.number) << k.sql;
    EXPECT_EQ(m.severity, k.severity) << k.sql;
    if (k.text) {
      EXPECT_EQ(m.text, k.text) << k.sql;
    }
    EXPECT_TRUE(has_err(20018)) << k.sql;
  }
  // report_server stores the number of a message above severity 10, so the 3701 of the last case
  // can still be read by the next batch.
  EXPECT_EQ(c.query("select @@error"), Rows{"3701"});
}

TEST_F(Backend, RowCounts) {
  Client c("velm_ops");
  c.be->cmd(c.conn, "insert into t (k, s) values (1, 'a'); insert into t (k, s) select k + 10, "
                    "s || 'x' from t; update t set x = 'y'; select k from t; create table z (a int)");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  // The second insert copies the single row as k = 11, so the update and the select each see two
  // rows. A create table has no count, which is reported as -1.
  const DBINT want[] = {1, 1, 2, 2, -1};
  const bool can_rows[] = {false, false, false, true, false};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(c.be->results(c.conn), SUCCEED) << i;
    // More commands are announced while a later statement remains, so only the last of the five
    // gives FAIL.
    EXPECT_EQ(c.be->morecmds(c.conn), i < 4 ? SUCCEED : FAIL) << i;
    // Reads each result to its end before its count is checked. For a statement without rows the
    // loop stops at once.
    while (c.be->nextrow(c.conn) == REG_ROW) {
    }
    EXPECT_EQ(c.be->count(c.conn), want[i]) << i;
    EXPECT_EQ(c.be->cmdrow(c.conn), can_rows[i] ? SUCCEED : FAIL) << i;
  }
  EXPECT_EQ(c.be->results(c.conn), NO_MORE_RESULTS);
  // What the layer does when a command returned no rows.
  EXPECT_EQ(c.query("update t set x = 'z' where k > 5"), Rows{});
  // The update above touched only k = 11, hence 1. The second query also gives 1, but that is the
  // single row returned by the first.
  EXPECT_EQ(c.query("select @@rowcount num_row"), Rows{"1"});
  EXPECT_EQ(c.query("select @@rowcount num_row"), Rows{"1"});
}

// Counts follow what the caller has read, not what the query could give: two of five rows are
// fetched before the cancel, so count and @@rowcount are both 2.
TEST_F(Backend, CountsKeptAfterCancel) {
  Client c("velm_ops");
  c.be->cmd(c.conn, "select file_name from lumsim_file order by file_name");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  EXPECT_EQ(c.be->rows(c.conn), SUCCEED);
  EXPECT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(c.be->nextrow(c.conn), REG_ROW);
  // A new batch while rows are unread is refused, as DB-Library does.
  c.be->cmd(c.conn, "select 1");
  EXPECT_EQ(c.be->sqlexec(c.conn), FAIL);
  EXPECT_TRUE(has_err(20019));
  EXPECT_EQ(c.be->cancel(c.conn), SUCCEED);
  c.be->freebuf(c.conn);  // the refused batch stays in the buffer until then
  EXPECT_EQ(c.be->count(c.conn), 2);
  // The cancelled statement is still known as one that returns rows, although fetching from it
  // gives no more.
  EXPECT_EQ(c.be->cmdrow(c.conn), SUCCEED);
  EXPECT_EQ(c.be->nextrow(c.conn), NO_MORE_ROWS);
  EXPECT_EQ(c.query("select @@rowcount"), Rows{"2"});
  // dbcanquery throws away the rest of one result.
  c.be->cmd(c.conn, "select k from t; select 7");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  // Table t is empty, so the first result has columns but no rows. canquery must accept it all the
  // same and let results move on to the select 7.
  EXPECT_EQ(c.be->rows(c.conn), FAIL);
  EXPECT_EQ(c.be->canquery(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  EXPECT_EQ(c.be->rows(c.conn), SUCCEED);
  EXPECT_EQ(c.be->canquery(c.conn), SUCCEED);
  EXPECT_EQ(c.be->results(c.conn), NO_MORE_RESULTS);
}

// Follows the buffer through its states: empty, built from pieces, sent, and freed. Text is joined
// without a separator, so "select " needs its trailing blank.
TEST_F(Backend, CommandBufferLikeDbLibrary) {
  Client c("velm_ops");
  EXPECT_EQ(c.be->sqlexec(c.conn), FAIL);  // empty buffer
  EXPECT_TRUE(has_err(20091));
  c.be->cmd(c.conn, "select ");
  c.be->cmd(c.conn, "42");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  while (c.be->nextrow(c.conn) == REG_ROW) {
  }
  ASSERT_EQ(c.be->results(c.conn), NO_MORE_RESULTS);
  // After a send the next dbcmd starts a new buffer.
  c.be->cmd(c.conn, "select 43");     // the sent buffer is dropped first
  // The empty text adds nothing, so the batch sent is the one already in the buffer. Had the
  // earlier batch been kept, it would read "select 42select 43".
  EXPECT_EQ(c.query(""), Rows{"43"});
  c.be->cmd(c.conn, "select 45");
  c.be->freebuf(c.conn);
  // Without the freebuf, the buffer would hold "select 45select 44".
  EXPECT_EQ(c.query("select 44"), Rows{"44"});
}

// setopt does not act at once: it queues a set command that takes effect with the next batch sent.
// The first part sends it alone, the later DBSTAT case sends it together with a query.
TEST_F(Backend, SetOptionsAndTextSize) {
  Client c("velm_ops");
  ASSERT_EQ(c.exec("insert into t (k, s, x) values (1, 'a', '0123456789')"), SUCCEED);
  // dbsetopt puts the set command in the buffer; the layer then sends it alone.
  ASSERT_EQ(c.be->setopt(c.conn, DBTEXTSIZE, "4", 0), SUCCEED);
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  c.be->cmd(c.conn, "select x, s from t");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);  // results of the set command were not read
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  ASSERT_EQ(c.be->nextrow(c.conn), REG_ROW);
  // The stored value has ten characters; textsize 4 cuts it on delivery, and the length reported
  // is that of the cut value.
  EXPECT_EQ(c.be->datlen(c.conn, 1), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.be->data(c.conn, 1)), 4), "0123");
  EXPECT_EQ(c.be->coltype(c.conn, 1), SYBTEXT);
  EXPECT_EQ(c.be->coltype(c.conn, 2), SYBVARCHAR);
  // Only one row was fetched and the end of the result not reached, so the rest is dropped before
  // the next batch.
  c.be->cancel(c.conn);
  // The cut was made on delivery and not in the table: with a larger textsize the same row comes
  // back whole. The other set commands in the batch must add no rows.
  EXPECT_EQ(c.query("set textsize 500000; set nocount on; set transaction isolation level 1; "
                    "select x from t"),
            Rows{"0123456789"});
  EXPECT_EQ(c.be->setopt(c.conn, DBSTAT, "TIME", 0), SUCCEED);
  // The query is appended to the queued option, so the batch is ";set statistics time on;select
  // 1". A result of just "1" shows that the option gives no row of its own.
  EXPECT_EQ(c.query("select 1"), Rows{"1"});
  EXPECT_EQ(c.be->setopt(c.conn, 99, "x", 0), FAIL);
  // The parameter must consist of digits, so the minus sign is refused and nothing is put in the
  // buffer.
  EXPECT_EQ(c.be->setopt(c.conn, DBTEXTSIZE, "-1", 0), FAIL);
}

// Binds one row of long values and one of nulls to variables that are mostly too small, then
// compares the variables with the raw column data, which binding and cutting leave alone.
TEST_F(Backend, BindsNeverOverrunAndNullsFollowSetnull) {
  Client c("velm_ops");
  ASSERT_EQ(c.exec("insert into t (k, s, d, x) values (1, 'abcdefgh', 'Apr 1 2000 12:00:00 pm', "
                   "'text'); insert into t (k) values (2)"),
            SUCCEED);
  const DBINT minus = -99;
  ASSERT_EQ(c.be->setnull(c.conn, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(const_cast<DBINT*>(&minus))),
            SUCCEED);
  ASSERT_EQ(c.be->setnull(c.conn, DBC_STRINGBIND, 0, reinterpret_cast<BYTE*>(const_cast<char*>("(null)"))),
            SUCCEED);
  c.be->cmd(c.conn, "select k, s, d, s k2 from t order by k");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  ASSERT_EQ(c.be->numcols(c.conn), 4);
  EXPECT_STREQ(c.be->colname(c.conn, 4), "k2");
  EXPECT_EQ(c.be->coltype(c.conn, 3), SYBDATETIME);
  EXPECT_EQ(c.be->colname(c.conn, 5), nullptr);
  EXPECT_TRUE(has_err(20026));

  DBINT k = 0;
  char s[8];
  char guard_s[4] = {'G', 'G', 'G', 'G'};
  char d[32];
  char one = 0;
  char after_one = 'Z';
  std::memset(s, 'X', sizeof s);
  ASSERT_EQ(c.be->bind(c.conn, 1, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&k)), SUCCEED);
  // The length counts characters without the terminator: 5 allows six bytes, s[0] to s[5], of the
  // eight in s.
  ASSERT_EQ(c.be->bind(c.conn, 2, DBC_STRINGBIND, 5, reinterpret_cast<BYTE*>(s)), SUCCEED);
  ASSERT_EQ(c.be->bind(c.conn, 3, DBC_STRINGBIND, 31, reinterpret_cast<BYTE*>(d)), SUCCEED);
  ASSERT_EQ(c.be->bind(c.conn, 4, DBC_CHARBIND, 0, reinterpret_cast<BYTE*>(&one)), SUCCEED);
  // Binds the client refuses.
  EXPECT_EQ(c.be->bind(c.conn, 2, DBC_STRINGBIND, 0, reinterpret_cast<BYTE*>(s)), FAIL);
  EXPECT_EQ(c.be->bind(c.conn, 3, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&k)), FAIL);
  EXPECT_EQ(c.be->bind(c.conn, 9, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&k)), FAIL);
  EXPECT_EQ(c.be->bind(c.conn, 1, 77, 0, reinterpret_cast<BYTE*>(&k)), FAIL);
  EXPECT_EQ(c.be->bind(c.conn, 1, DBC_INTBIND, 0, nullptr), FAIL);
  // Each of the five refused binds has its own code. They leave the earlier binds in force: column
  // 3 still fills d and column 1 still fills k in the fetches below.
  for (int code : {20234, 20033, 20032, 20023, 20046}) EXPECT_TRUE(has_err(code)) << code;

  // Longer than the variables: the row arrives with what fits, and the
  // overflow is reported, once per value cut.
  g_errs.clear();
  ASSERT_EQ(c.be->nextrow(c.conn), REG_ROW);
  int overflows = 0;
  for (const auto& e : g_errs) overflows += e.dberr == 20049;
  // The two cuts are 'abcdefgh' to five characters in s and to one in the single char. The date
  // needs 19 characters and fits in 31.
  EXPECT_EQ(overflows, 2);
  EXPECT_EQ(k, 1);
  EXPECT_STREQ(s, "abcde");
  EXPECT_EQ(s[6], 'X');  // varlen 5: five characters and the terminator, nothing more
  EXPECT_EQ(std::string(guard_s, 4), "GGGG");
  EXPECT_STREQ(d, "Apr  1 2000 12:00PM");
  EXPECT_EQ(one, 'a');
  EXPECT_EQ(after_one, 'Z');
  DBDATEREC rec{};
  // Column 3 is bound as a string, yet its column data stays the 8-byte server date, which is why
  // datecrack can take it.
  ASSERT_EQ(c.be->datlen(c.conn, 3), 8);
  ASSERT_EQ(c.be->datecrack(c.conn, &rec, reinterpret_cast<DBDATETIME*>(c.be->data(c.conn, 3))),
            SUCCEED);
  EXPECT_EQ(rec.dateyear, 2000);
  // Months count from zero, so April is 3.
  EXPECT_EQ(rec.datemonth, 3);
  EXPECT_EQ(rec.datehour, 12);

  ASSERT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(k, 2);
  EXPECT_STREQ(s, "(null");  // the null value, cut like any value
  // The same null text fits here, because d has room for 31 characters where s has five.
  EXPECT_STREQ(d, "(null)");
  EXPECT_EQ(c.be->data(c.conn, 3), nullptr);
  EXPECT_EQ(c.be->datlen(c.conn, 3), 0);
  EXPECT_EQ(c.be->nextrow(c.conn), NO_MORE_ROWS);
  EXPECT_EQ(c.be->datecrack(c.conn, &rec, nullptr), FAIL);
}

// One row that cannot become an integer, followed by one that can. The failure belongs to its row
// alone and does not end the result.
TEST_F(Backend, ConversionFailureGoesToTheErrorHandler) {
  Client c("velm_ops");
  ASSERT_EQ(c.exec("insert into t (k, s) values (1, '12x'), (2, '7')"), SUCCEED);
  c.be->cmd(c.conn, "select s from t order by k");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  // Starts at a value that neither row can produce, so the 0 after the failure must have been
  // written by the fetch.
  DBINT v = 5;
  ASSERT_EQ(c.be->bind(c.conn, 1, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&v)), SUCCEED);
  EXPECT_EQ(c.be->nextrow(c.conn), FAIL);  // the handler said INT_CANCEL
  EXPECT_TRUE(has_err(20050));
  EXPECT_EQ(v, 0);  // the null value, never a half-converted one
  // The failed row counts as passed: this call gives the second row and does not try '12x' again.
  ASSERT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(v, 7);
}

// Nested transactions count up and down, but only the outermost commit makes the work permanent.
// The steps share one connection and follow its @@trancount.
TEST_F(Backend, Transactions) {
  Client c("velm_ops");
  EXPECT_EQ(c.query("begin tran; insert into t (k) values (1); select @@trancount"), Rows{"1"});
  EXPECT_EQ(c.query("begin transaction; select @@trancount"), Rows{"2"});
  // This commit only lowers the count from 2 to 1; the row is visible because the connection sees
  // its own open work.
  EXPECT_EQ(c.query("commit tran; select @@trancount, count(*) from t"), Rows{"1|1"});
  // A rollback ends all levels at once, so the row that the inner commit seemed to keep is gone
  // too.
  EXPECT_EQ(c.query("rollback tran; select @@trancount, count(*) from t"), Rows{"0|0"});
  EXPECT_EQ(c.query("begin tran; insert into t (k) values (2); commit"), Rows{});
  EXPECT_EQ(c.query("select count(*) from t"), Rows{"1"});
  // A failed statement inside a transaction loses only itself.
  EXPECT_EQ(c.query("begin tran; insert into t (k) values (3)"), Rows{});
  EXPECT_EQ(c.query("insert into t (k) values (3)"), Rows{"FAIL"});
  // The duplicate k = 3 lost only itself: the commit keeps the first k = 3 beside the k = 2 from
  // before, hence 2.
  EXPECT_EQ(c.query("commit; select count(*) from t"), Rows{"2"});
  // No use inside a transaction.
  EXPECT_EQ(c.exec("begin tran"), SUCCEED);
  // Refused although the database is the current one; the open transaction alone decides.
  EXPECT_EQ(c.be->use(c.conn, "velm_ops"), FAIL);
  EXPECT_TRUE(has_msg(226));
  EXPECT_EQ(c.exec("rollback"), SUCCEED);
}

TEST_F(Backend, InjectedDeadlockAtExecution) {
  Client c("velm_ops");
  // Two failures are armed for batches that name lumsim_row. The queries on other tables in
  // between do not match and so use up none.
  sqlite_inject_deadlock(SqliteDeadlockAt::exec, 2, "lumsim_row");
  EXPECT_EQ(c.query("select count(*) from lumsim_file"), Rows{"5"});  // no match
  EXPECT_EQ(c.exec("begin tran; insert into t (k) values (1)"), SUCCEED);
  EXPECT_EQ(c.query("select count(*) from lumsim_row"), Rows{"FAIL"});
  ASSERT_TRUE(has_msg(1205));
  EXPECT_EQ(g_msgs.back().severity, 13);
  EXPECT_TRUE(has_err(20018));
  // The victim's transaction is gone.
  EXPECT_EQ(c.query("select @@trancount, count(*) from t"), Rows{"0|0"});
  // The first match took one of the two, and the @@trancount query after it took none.
  EXPECT_EQ(sqlite_deadlocks_left(), 1);
  EXPECT_EQ(c.query("select count(*) from lumsim_row"), Rows{"FAIL"});
  // With the injections used up, the same text succeeds, as a caller that retries after a deadlock
  // expects.
  EXPECT_EQ(c.query("select count(*) from lumsim_row"), Rows{"5"});
  EXPECT_EQ(sqlite_deadlocks_left(), 0);
}

// With after_rows 2 the batch is sent without trouble and two of the five rows arrive; the third
// fetch fails. The empty match text accepts the whole batch.
TEST_F(Backend, InjectedDeadlockAtFetch) {
  Client c("velm_ops");
  sqlite_inject_deadlock(SqliteDeadlockAt::fetch, 1, "", 2);
  c.be->cmd(c.conn, "select file_name from lumsim_file; select 1");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  EXPECT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(c.be->nextrow(c.conn), FAIL);
  EXPECT_TRUE(has_msg(1205));
  EXPECT_EQ(c.be->nextrow(c.conn), NO_MORE_ROWS);
  EXPECT_EQ(c.be->results(c.conn), NO_MORE_RESULTS);  // the batch ended with the deadlock
  // The connection survives the deadlock and needs no cancel before the next batch.
  EXPECT_EQ(c.query("select count(*) from lumsim_file"), Rows{"5"});
}

// SQLite lets one connection write at a time, so the open insert of a blocks b. Once the busy
// timeout has passed, b gets the message of a deadlock victim, so callers need only one kind of
// retry.
TEST_F(Backend, BusyDatabaseIsADeadlock) {
  Client a("velm_ops"), b("velm_ops");
  ASSERT_EQ(a.exec("begin tran; insert into t (k) values (1)"), SUCCEED);
  clear_reports();
  EXPECT_EQ(b.query("insert into t (k) values (2)"), Rows{"FAIL"});
  EXPECT_TRUE(has_msg(1205));
  ASSERT_EQ(a.exec("commit"), SUCCEED);
  // The refused insert left nothing behind, so the repeated one succeeds and the count is 2: one
  // row from each connection.
  EXPECT_EQ(b.query("insert into t (k) values (2); select count(*) from t"), Rows{"2"});
}

int g_checks = 0;
// Reports an interrupt on its first call only, so the handler is asked once in each run. g_checks
// has to be reset before each run.
int check_once(void*) { return ++g_checks == 1; }
int cancel_it(void*) { return INT_CANCEL; }
int go_on(void*) { return INT_CONTINUE; }

TEST_F(Backend, InterruptHandlerCancelsALongStatement) {
  Client c("velm_ops");
  // Counts two million generated rows, enough work for SQLite to call the progress handler many
  // times; a short query could end before the first check.
  const char* longq =
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000000) "
      "select count(*) from n";
  g_checks = 0;
  c.be->setinterrupt(c.conn, check_once, go_on);
  EXPECT_EQ(c.query(longq), Rows{"2000000"});
  // More than one check shows that the statement ran on after the handler chose to continue.
  EXPECT_GT(g_checks, 1);
  g_checks = 0;
  c.be->setinterrupt(c.conn, check_once, cancel_it);
  clear_reports();
  EXPECT_EQ(c.query(longq), Rows{"FAIL"});
  EXPECT_TRUE(g_msgs.empty());  // a cancel is no server error
  // The cancel ended only its own statement. check_once has already used its one positive answer,
  // so this query is not interrupted.
  EXPECT_EQ(c.query("select 1"), Rows{"1"});
}

// Adds the master database with its login table, which the other tests do without. The stored hash
// is that of the salt followed by the password, here "salt" and "right".
TEST_F(Backend, LoginCheckedAgainstMasterDatabase) {
  const std::string sql =
      "CREATE TABLE syslogins (name text primary key, salt text, pwhash text);"
      "INSERT INTO syslogins VALUES ('calread', 'salt', '" + sqlite::sha256_hex("saltright") + "');";
  server_.add_database("master", sql.c_str());
  const dbc::Backend* be = sqlite_backend();
  LoginSettings login;
  login.user = "calread";
  login.password = "right";
  void* ok = be->open(login, "EMBEDDED", nullptr);
  EXPECT_NE(ok, nullptr);
  // This connection is opened without a Client, so the test has to close it itself. The refused
  // one below gives null and leaves nothing to close.
  be->close(ok);
  login.password = "wrong";
  EXPECT_EQ(be->open(login, "EMBEDDED", nullptr), nullptr);
  // As FreeTDS against a server: the server's message, then the general
  // error that points at it.
  EXPECT_TRUE(has_msg(4002));
  EXPECT_TRUE(has_err(20018));
  EXPECT_FALSE(has_err(20014));
  // Every recorded text is searched, since a rejected password must not reach the logs of a
  // message or error handler.
  for (const auto& m : g_msgs) EXPECT_EQ(m.text.find("wrong"), std::string::npos);
  for (const auto& e : g_errs) EXPECT_EQ(e.text.find("wrong"), std::string::npos);
}

// Generates the rows in the database, so that the length of the result is what is tested. The last
// row shows that order and content hold to the end: k sorts as a number, so 5000 comes last.
TEST_F(Backend, ThousandsOfRows) {
  Client c("velm_ops");
  ASSERT_EQ(c.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                   "insert into t (k, s, d) select i, 'row ' || i, '2000-01-01 00:00:00.000' "
                   "from n"),
            SUCCEED);
  const Rows rows = c.query("select k, s, d from t order by k");
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows.back(), "5000|row 5000|Jan  1 2000 12:00AM");
}

// A user's own database holds dates as its users wrote them.
constexpr const char* kUserDates = R"(
CREATE TABLE u (k int, d datetime, s smalldatetime, dd date, ts timestamp);
INSERT INTO u VALUES
 (1, '2000-01-01 00:00:00.000', '2000-01-01 00:00:00.000', '2000-01-01', '2000-01-01'),
 (2, '1999-06-30T12:00:00', '1999-06-30T12:00:00', '1999-06-30T12:00:00', '1999-06-30T12:00'),
 (3, 'Jan  1 2002 12:00PM', 'Jan  1 2002 12:00PM', 'Jan  1 2002 12:00PM', 'Jan  1 2002 12:00PM'),
 (4, '12/31/2030', '12/31/2030', '12/31/2030', '12/31/2030'),
 (5, null, null, null, null);
CREATE TABLE bad (k int, d datetime);
INSERT INTO bad VALUES (1, '2000-01-01'), (2, 'someday');
CREATE TABLE empty (k int, d datetime);
INSERT INTO empty VALUES (1, '2000-01-01'), (2, '');
)";

// Runs the same checks on four columns of different declared types that hold the same dates in
// different spellings. The row of nulls must appear in neither comparison nor influence the
// maximum.
TEST_F(Backend, StoredDatesOfEveryFormCompareAsDates) {
  server_.add_database("userdb", kUserDates);
  Client c("userdb");
  ASSERT_NE(c.conn, nullptr);
  for (const char* col : {"d", "s", "dd", "ts"}) {
    const std::string d = col;
    EXPECT_EQ(c.query("select k from u where " + d + " < 'Jan 1 2001' order by " + d),
              (Rows{"2", "1"})) << d;
    // Tells date order from text order: as text, 'Jan  1 2002 12:00PM' sorts after '12/31/2030',
    // which would give 3 before 4. The max below would go wrong in the same way.
    EXPECT_EQ(c.query("select k from u where " + d + " > '2001-01-01' order by " + d + " desc"),
              (Rows{"4", "3"})) << d;
    EXPECT_EQ(c.query("select max(" + d + ") from u"), Rows{"Dec 31 2030 12:00AM"}) << d;
    EXPECT_EQ(c.query("select " + d + " from u where k = 3"), Rows{"Jan  1 2002 12:00PM"}) << d;
    // Whatever type the table declares, the caller sees one server type. The query just above is
    // the result being asked about.
    EXPECT_EQ(c.be->coltype(c.conn, 1), SYBDATETIME) << d;
  }
  // A date made by the translation compares equal with one stored otherwise.
  EXPECT_EQ(c.query("select count(*) from u a, u b where a.d = b.ts"), Rows{"4"});
  // No error may have been reported for any of the spellings, including the join above, where each
  // of the four dates meets its own copy and the null matches nothing.
  EXPECT_TRUE(g_errs.empty());
}

// The same bad value is met in two places: inside a comparison, where the statement fails, and in
// a delivered column, where the fetch fails. Both must be reported as failures of the server.
TEST_F(Backend, AStoredValueThatIsNoDateIsAConversionError) {
  server_.add_database("userdb", kUserDates);
  Client c("userdb");
  // Compared: the statement fails when it meets the value.
  const Rows rows = c.query("select k from bad where d < 'Jan 1 2001'");
  ASSERT_FALSE(rows.empty());
  // Only the last entry is checked, because rows found before the bad value may come first.
  EXPECT_EQ(rows.back(), "FAIL");
  ASSERT_TRUE(has_msg(249));
  EXPECT_NE(g_msgs.back().text.find("'someday' to a DATETIME field"), std::string::npos);
  // The server's failure, as a server reports it: the library's general
  // error, never the one of a conversion made in the client.
  EXPECT_TRUE(has_err(20018));
  EXPECT_FALSE(has_err(20050));
  // Delivered: the rows before it arrive, then the fetch fails.
  clear_reports();
  c.be->cmd(c.conn, "select k, d from bad order by k");
  ASSERT_EQ(c.be->sqlexec(c.conn), SUCCEED);
  ASSERT_EQ(c.be->results(c.conn), SUCCEED);
  // Row 1 holds a proper date and is delivered; row 2 holds 'someday' and fails the next fetch.
  EXPECT_EQ(c.be->nextrow(c.conn), REG_ROW);
  EXPECT_EQ(c.be->nextrow(c.conn), FAIL);
  EXPECT_TRUE(has_msg(249));
  EXPECT_TRUE(has_err(20018));
  EXPECT_FALSE(has_err(20050));
  // The connection goes on once the caller has cancelled the rest.
  EXPECT_EQ(c.be->cancel(c.conn), SUCCEED);
  EXPECT_EQ(c.query("select k from u where k = 1"), Rows{"1"});
}

TEST_F(Backend, AnEmptyStoredDateIsTheSameConversionError) {
  server_.add_database("userdb", kUserDates);
  Client c("userdb");
  // The first statement meets the value in its where clause, the second while delivering the
  // column d.
  for (const char* sql : {"select k from empty where d < 'Jan 1 2001'", "select k, d from empty order by k"}) {
    clear_reports();
    const Rows rows = c.query(sql);
    ASSERT_FALSE(rows.empty()) << sql;
    EXPECT_EQ(rows.back(), "FAIL") << sql;
    ASSERT_TRUE(has_msg(249)) << sql;
    EXPECT_NE(g_msgs.back().text.find("VARCHAR value '' to a DATETIME field"), std::string::npos)
        << g_msgs.back().text;
    EXPECT_FALSE(has_msg(50000)) << sql;
    EXPECT_TRUE(has_err(20018)) << sql;
    EXPECT_FALSE(has_err(20050)) << sql;
    // A failed fetch can leave the rest of the result open, which has to be dropped before the
    // next statement is sent.
    c.be->cancel(c.conn);
  }
}

// Converts raw server values to characters outside any result. The call returns the length
// written, or -1 after reporting an error.
TEST_F(Backend, ConvertGivesTheTextOfAStringBind) {
  Client c("velm_ops");
  struct Case {
    int type;
    std::string bytes;
    const char* text;
  };
  const DBINT i = 42;
  const double f = 2.5;
  // Days count from 1 January 1900 and time in 1/300 second. Day 36524 is 1 January 2000, and 60
  // more give 1 March in that leap year; 13:30 is 48600 seconds, or 14580000 units.
  const DBDATETIME dt{36584, ((13u * 60 + 30) * 60) * 300};
  const Case cases[] = {
      {SYBINT4, std::string(reinterpret_cast<const char*>(&i), 4), "42"},
      {SYBFLT8, std::string(reinterpret_cast<const char*>(&f), 8), "2.5"},
      {SYBDATETIME, std::string(reinterpret_cast<const char*>(&dt), 8), "Mar  1 2000  1:30PM"},
      {SYBVARCHAR, "abc", "abc"},
      {SYBBINARY, "\x01\xff", "01ff"},
  };
  for (const Case& k : cases) {
    char out[32];
    const DBINT n = c.be->convert(c.conn, k.type, reinterpret_cast<const BYTE*>(k.bytes.data()),
                                  static_cast<DBINT>(k.bytes.size()), SYBCHAR,
                                  reinterpret_cast<BYTE*>(out), sizeof out);
    ASSERT_GE(n, 0) << k.text;
    // The text is built from the returned length, so the check does not depend on a terminator.
    // Binary gives two hex digits a byte: two bytes become "01ff".
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), k.text);
  }
  char small[2];
  // "42" needs two characters and the call is told of one, so it fails as a whole instead of
  // giving a shortened number.
  EXPECT_EQ(c.be->convert(c.conn, SYBINT4, reinterpret_cast<const BYTE*>(&i), 4, SYBCHAR,
                          reinterpret_cast<BYTE*>(small), 1),
            -1);
  EXPECT_TRUE(has_err(20049));
  // A fixed-size value shorter than its type is refused, never read past.
  EXPECT_EQ(c.be->convert(c.conn, SYBDATETIME, reinterpret_cast<const BYTE*>(&i), 4, SYBCHAR,
                          reinterpret_cast<BYTE*>(small), 2),
            -1);
  EXPECT_TRUE(has_err(20053));
}

}  // namespace
}  // namespace dbc::sqlite_test
