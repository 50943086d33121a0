// Procedure calls of the embedded client: registered procedures, their
// arguments, results, return status and return parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbclient/sqlite/test_hooks.h"
#include "dbclient/sqlite/tests/report_stub.h"

namespace dbc::sqlite_test {
namespace {

using Rows = std::vector<std::string>;

// add_one @n int, @label char, @sum int output, @text char output:
// returns rows of t whose k is at most @n, @sum = n + 1, @text = "label:<label>".
int add_one(SqliteProcCall& call) {
  double n = 0;
  std::string label;
  // Without a numeric @n the procedure ends with status 1 before it queues any statement.
  if (!sqlite_proc_number(call, "@n", n)) return 1;
  sqlite_proc_text(call, "@label", label);
  sqlite_proc_set_int(call, "@sum", static_cast<std::int64_t>(n) + 1);
  sqlite_proc_set_text(call, "@text", "label:" + label);
  // The queued statement is run by the client after this function returns, and can refer to the
  // call's arguments by name, here @n.
  call.statements.push_back("select k from t where k <= @n order by k");
  return 0;
}

int failing(SqliteProcCall&) { return -6; }

// Queues no statement, so the call has a null return parameter but no rows.
int silent(SqliteProcCall& call) {
  sqlite_proc_set_null(call, "@out");
  return 0;
}

// Reports success itself; the fault appears when the client runs the queued statement.
int bad_sql(SqliteProcCall& call) {
  call.statements.push_back("select k from nosuch");
  return 0;
}

class Rpc : public ::testing::Test {
 protected:
  // Reports, registered procedures and injected faults outlive a single test, so they are reset
  // before the procedures are registered.
  void SetUp() override {
    clear_reports();
    sqlite_clear_test_hooks();
    sqlite_register_procedure("add_one", add_one);
    sqlite_register_procedure("failing", failing);
    sqlite_register_procedure("silent", silent);
    sqlite_register_procedure("bad_sql", bad_sql);
  }
  void TearDown() override { sqlite_clear_test_hooks(); }
  // Must stay ahead of c_: members are built in order of declaration, and the client needs the
  // directory. Destruction runs the other way, so the connection closes before the directory is
  // removed.
  ServerDir server_{"velm_ops",
                    "CREATE TABLE t (k int); INSERT INTO t VALUES (1), (2), (3), (4);"};
  Client c_{"velm_ops"};
};

TEST_F(Rpc, ArgumentsResultsAndReturnParameters) {
  const dbc::Backend* be = c_.be;
  DBINT n = 2;
  char label[] = "abc";
  DBINT sum_in = 0;
  // A call goes through rpcinit, one rpcparam per argument, rpcsend and sqlok before its results
  // can be read.
  ASSERT_EQ(be->rpcinit(c_.conn, "add_one", 0), SUCCEED);
  // Fixed-length types pass -1 for both lengths; character data has to state its actual length, as
  // the next call does.
  ASSERT_EQ(be->rpcparam(c_.conn, "@n", 0, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&n)), SUCCEED);
  ASSERT_EQ(be->rpcparam(c_.conn, "@label", 0, SYBCHAR, -1, 3, reinterpret_cast<BYTE*>(label)),
            SUCCEED);
  ASSERT_EQ(be->rpcparam(c_.conn, "@sum", DBRPCRETURN, SYBINT4, -1, -1,
                         reinterpret_cast<BYTE*>(&sum_in)),
            SUCCEED);
  // The 6 is the maximum length of the returned value and the 1 is the length of the value passed
  // in.
  ASSERT_EQ(be->rpcparam(c_.conn, "@text", DBRPCRETURN, SYBCHAR, 6, 1,
                         reinterpret_cast<BYTE*>(label)),
            SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  ASSERT_EQ(be->sqlok(c_.conn), SUCCEED);
  ASSERT_EQ(be->results(c_.conn), SUCCEED);
  EXPECT_EQ(be->retstatus(c_.conn), 0);
  DBINT k = 0;
  ASSERT_EQ(be->bind(c_.conn, 1, DBC_INTBIND, 0, reinterpret_cast<BYTE*>(&k)), SUCCEED);
  std::vector<DBINT> got;
  while (be->nextrow(c_.conn) == REG_ROW) got.push_back(k);
  EXPECT_EQ(got, (std::vector<DBINT>{1, 2}));
  EXPECT_EQ(be->results(c_.conn), NO_MORE_RESULTS);

  // Return parameters are read after the results are used up. They are numbered from 1 and count
  // only those passed with DBRPCRETURN, so four arguments give two.
  ASSERT_EQ(be->numrets(c_.conn), 2);
  EXPECT_STREQ(be->retname(c_.conn, 1), "@sum");
  EXPECT_EQ(be->rettype(c_.conn, 1), SYBINT4);
  ASSERT_EQ(be->retlen(c_.conn, 1), 4);
  DBINT sum = 0;
  // The value comes back as a byte pointer, so it is copied rather than read through a cast. With
  // @n = 2 the sum is 3.
  std::memcpy(&sum, be->retdata(c_.conn, 1), 4);
  EXPECT_EQ(sum, 3);
  EXPECT_STREQ(be->retname(c_.conn, 2), "@text");
  ASSERT_EQ(be->retlen(c_.conn, 2), 6);  // "label:abc" cut to the maximum length
  EXPECT_EQ(std::string(reinterpret_cast<char*>(be->retdata(c_.conn, 2)), 6), "label:");
  // A number out of range yields a null name or a length of -1.
  EXPECT_EQ(be->retname(c_.conn, 3), nullptr);
  EXPECT_EQ(be->retlen(c_.conn, 0), -1);
}

TEST_F(Rpc, ProcedureWithoutRowsAndNullValues) {
  const dbc::Backend* be = c_.be;
  ASSERT_EQ(be->rpcinit(c_.conn, "silent", 0), SUCCEED);
  ASSERT_EQ(be->rpcparam(c_.conn, "@in", 0, SYBBINARY, -1, 0, nullptr), SUCCEED);  // a null input
  DBINT v = 5;
  ASSERT_EQ(be->rpcparam(c_.conn, "@out", DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&v)),
            SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  ASSERT_EQ(be->sqlok(c_.conn), SUCCEED);
  // Even without statements the call yields one result, which has no rows, before NO_MORE_RESULTS.
  ASSERT_EQ(be->results(c_.conn), SUCCEED);
  EXPECT_EQ(be->rows(c_.conn), FAIL);
  EXPECT_EQ(be->nextrow(c_.conn), NO_MORE_ROWS);
  EXPECT_EQ(be->results(c_.conn), NO_MORE_RESULTS);
  ASSERT_EQ(be->numrets(c_.conn), 1);
  // Null is reported as length 0 with a null pointer; the 5 passed in does not survive.
  EXPECT_EQ(be->retlen(c_.conn, 1), 0);
  EXPECT_EQ(be->retdata(c_.conn, 1), nullptr);
}

TEST_F(Rpc, StatusAndFaults) {
  const dbc::Backend* be = c_.be;
  ASSERT_EQ(be->rpcinit(c_.conn, "failing", 0), SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  ASSERT_EQ(be->sqlok(c_.conn), SUCCEED);
  ASSERT_EQ(be->results(c_.conn), SUCCEED);
  EXPECT_EQ(be->retstatus(c_.conn), -6);
  EXPECT_EQ(be->results(c_.conn), NO_MORE_RESULTS);

  // An unknown procedure goes unnoticed by rpcinit and rpcsend; the failure and message 2812 come
  // from sqlok.
  ASSERT_EQ(be->rpcinit(c_.conn, "nosuch", 0), SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  EXPECT_EQ(be->sqlok(c_.conn), FAIL);
  EXPECT_TRUE(has_msg(2812));
  EXPECT_EQ(g_msgs.back().severity, 16);

  // Old messages are dropped so that the checks below see those of the next call alone.
  clear_reports();
  ASSERT_EQ(be->rpcinit(c_.conn, "bad_sql", 0), SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  EXPECT_EQ(be->sqlok(c_.conn), FAIL);
  ASSERT_TRUE(has_msg(208));
  EXPECT_EQ(g_msgs.back().proc, "bad_sql");  // the message names the procedure

  // dbrpcparam refuses what DB-Library refuses.
  EXPECT_EQ(be->rpcparam(c_.conn, "@x", 0, SYBINT4, -1, -1, nullptr), FAIL);  // no dbrpcinit
  ASSERT_EQ(be->rpcinit(c_.conn, "add_one", 0), SUCCEED);
  char text[] = "x";
  // Refused in turn: character data without a length, a length of 1 with no data, and a type
  // number that is not known.
  EXPECT_EQ(be->rpcparam(c_.conn, "@x", 0, SYBCHAR, -1, -1, reinterpret_cast<BYTE*>(text)), FAIL);
  EXPECT_EQ(be->rpcparam(c_.conn, "@x", 0, SYBCHAR, -1, 1, nullptr), FAIL);
  EXPECT_EQ(be->rpcparam(c_.conn, "@x", 0, 999, -1, 1, reinterpret_cast<BYTE*>(text)), FAIL);
  // Discards the half-built add_one call, so that the batch below starts from a clean connection.
  be->cancel(c_.conn);

  // A language batch cannot use procedure arguments.
  clear_reports();
  EXPECT_EQ(c_.query("select k from t where k = @n"), Rows{"FAIL"});
  EXPECT_TRUE(has_msg(137));
}

TEST_F(Rpc, InjectedDeadlockMatchesTheProcedureName) {
  const dbc::Backend* be = c_.be;
  // The 1 limits the injection to a single hit: the first call to silent fails with 1205 and the
  // repeat succeeds. The call has to be built again from rpcinit, as a client retrying after a
  // deadlock would do.
  sqlite_inject_deadlock(SqliteDeadlockAt::exec, 1, "silent");
  ASSERT_EQ(be->rpcinit(c_.conn, "silent", 0), SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  EXPECT_EQ(be->sqlok(c_.conn), FAIL);
  EXPECT_TRUE(has_msg(1205));
  ASSERT_EQ(be->rpcinit(c_.conn, "silent", 0), SUCCEED);
  ASSERT_EQ(be->rpcsend(c_.conn), SUCCEED);
  EXPECT_EQ(be->sqlok(c_.conn), SUCCEED);
}

}  // namespace
}  // namespace dbc::sqlite_test
