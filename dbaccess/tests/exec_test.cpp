// Execution: result sets matched to binds by name, rows delivered one per call,
// special binds, failures that the library reports quietly, and deadlock retry.
#include <cstring>
#include <string>

#include "dbaccess/tests/layer_fixture.h"

namespace layer_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives query execution against the scripted client. A test queues batches in the script, sets a
// statement and its binds, and calls get_exec: 0 delivers a row, 1 means the rows are finished,
// and -1 is a failure. Afterwards it checks the variables, the statements sent, the waits in
// g_waits and the handler calls. The deadlock tests pin down when a batch may be sent again: up to
// two retries, and not once a row was delivered, an earlier statement completed, or a transaction
// is open.
constexpr int kDeadlock = 1205;

class Exec : public Layer {
 protected:
  void SetUp() override {
    Layer::SetUp();
    connect();
    // Whatever connecting sent is dropped, so the first entry is the test's own statement.
    fake::state().sent.clear();
    ASSERT_EQ(qorx_query_setup(1, "mod", 3), 0);
  }
  // The deadlock table exists: every deadlock is written.
  static void with_deadlock_table() {
    // Replies are chosen by the text of the statement, unlike the script, so this lookup does not
    // use up a queued batch.
    fake::state().replies.push_back(
        {"select object_id('qorx_deadlock')", fake::batch_of({fake::rows_of({"obj_id"}, {{"77"}})})});
  }
  static std::vector<std::string> inserts() {
    std::vector<std::string> out;
    for (const std::string& s : fake::state().sent) {
      // rfind limited to position 0 tests for a prefix without searching the whole string.
      if (s.rfind("insert into qorx_deadlock", 0) == 0) out.push_back(s);
    }
    return out;
  }
  static int sends_of(const std::string& text) {
    int n = 0;
    for (const std::string& s : fake::state().sent) n += s == text;
    return n;
  }
  // after_rows is how many rows arrive before the error. fails_fetch decides whether the fetch
  // reports a failure or the rows just seem to end.
  static fake::Result deadlocked_fetch(int after_rows, bool fails_fetch) {
    fake::Result r = fake::rows_of({"a"}, {{"1"}, {"2"}});
    r.error_after_rows = after_rows;
    r.error_msgno = kDeadlock;
    r.error_fails_fetch = fails_fetch;
    return r;
  }
};

// Binds match columns without regard to case or trailing blanks, so "Name  " finds name. The
// second row's 70 letters are cut to 63, which with the terminator fills name exactly.
TEST_F(Exec, RowsIntoBoundVariables) {
  fake::state().script.push_back(fake::batch_of({fake::rows_of(
      {"name", "n", "h", "d", "f", "c", "b"},
      {{"first", "10", "3", "1.5", "2.5", "yes", "BIN"}, {std::string(70, 'L'), "20", "4", "0", "0", "n", "X"}})}));
  qorx_query(1, "select NAME, n, h, d, f, c, b from t");
  char name[64];
  char guard = 0x5a;
  int n = 0;
  short h = 0;
  double d = 0;
  float f = 0;
  char c = 0;
  unsigned char b[4] = {0, 0, 0, 0};
  ASSERT_EQ(qorx_bind_string(1, "Name  ", name, 63), 0);
  qorx_bind_int(1, "n", &n);
  qorx_bind_short(1, "h", &h);
  qorx_bind_double(1, "d", &d);
  qorx_bind_float(1, "f", &f);
  qorx_bind_single_char(1, "c", &c);
  // The length is 3 and the area has 4 bytes, so a terminator written after the data would show in
  // b[3].
  qorx_bind_binary(1, "b", b, 3);
  ASSERT_EQ(wqorx_get_exec(1), 0);
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(n, 10);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "BIN");
  EXPECT_EQ(b[3], 0) << "binary bind holds its length";
  EXPECT_EQ(qorx_current_record_count(1), 1);
  ASSERT_EQ(wqorx_get_exec(1), 0);
  EXPECT_EQ(std::string(name), std::string(63, 'L')) << "cut to the bound length";
  EXPECT_EQ(guard, 0x5a);
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(wqorx_get_status(1), 0);
  EXPECT_EQ(qorx_record_count(1), 2);
  EXPECT_EQ(qorx_close_query(1), 0);
  EXPECT_EQ(fake::state().sent.at(0), " select name, n, h, d, f, c, b from t");
}

// Nothing is scripted, so the fake answers without rows; the statement still runs, and 1 is not a
// failure.
TEST_F(Exec, StatementWithoutRowsEndsAtTheFirstCall) {
  qorx_query(1, "create index i on t(a)");
  EXPECT_EQ(wqorx_get_exec(1), 1);
  EXPECT_EQ(g_handler_calls, 0);
}

TEST_F(Exec, ColumnMatching) {
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a", "b"}, {{"1", "2"}})}));
  qorx_query(1, "select a, b from t");
  int a = 0;
  EXPECT_EQ(qorx_bind_int(1, "a", &a), 0);
  // A column without a bind is an error, since its value would have nowhere to go; a bind without
  // a column, tested further down, only gives a warning.
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_THAT(output(), HasSubstr("Missing bind statement for column <b> in this query"));
  qorx_close_query(1);

  qorx_set_report_level(QORX_WARN);
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a", "a"}, {{"1", "2"}})}));
  qorx_query_setup(1, "mod", 4);
  qorx_query(1, "select a, a from t");
  int a1 = 0;
  int a2 = 0;
  int missing = 0;
  qorx_bind_int(1, "A", &a1);
  qorx_bind_int(1, "a ", &a2);
  qorx_bind_int(1, "zz", &missing);
  EXPECT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(a1, 1);
  EXPECT_EQ(a2, 2) << "two binds of one name take the two columns in order";
  EXPECT_THAT(output(), HasSubstr("No binding has been done on column <zz> in this query"));
  EXPECT_EQ(qorx_is_null(1, &a1), QORX_NOT_NULL);
  // The bind found no column, so its null state is unknown and -1 comes back.
  EXPECT_EQ(qorx_is_null(1, &missing), -1);
  EXPECT_THAT(output(), HasSubstr("Can't check for database NULLs on unbound application variable"));
}

TEST_F(Exec, TextBindNeverWritesPastTheCallersArea) {
  fake::Result r = fake::rows_of({"comment"}, {{std::string(100, 'c')}, {"short"}});
  r.rows.push_back({fake::Value{true, ""}});
  fake::state().script.push_back(fake::batch_of({r}));
  qorx_set_report_level(QORX_WARN);
  qorx_query(1, "select comment from t");
  // Six bytes more than the bound length, to catch a write or a terminator past the tenth.
  char area[16];
  std::memset(area, '#', sizeof area);
  int len = -1;
  ASSERT_EQ(qorx_bind_text(1, "comment", area, &len, 10), 0);
  ASSERT_EQ(qorx_get_exec(1), 0);
  // The length reports the bytes stored, 10, and not the column's 100. Text gets no terminator, so
  // the caller must rely on this number.
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::string(area, 16), std::string(10, 'c') + std::string(6, '#'));
  EXPECT_THAT(output(), HasSubstr("Text column <comment> value of 100 bytes cut to 10 bytes"));
  ASSERT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(area, 5), "short");
  ASSERT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(len, 0) << "null";
  EXPECT_EQ(qorx_is_null(1, area), QORX_NULL);
}

TEST_F(Exec, DateAndPaddedStringBinds) {
  dbc::DBDATETIME dt{40000, 1234};
  // The fake hands over the raw bytes of the structure, as the column's value has no text form
  // here.
  std::string raw(reinterpret_cast<const char*>(&dt), sizeof dt);
  fake::Result r;
  r.cols = {"when", "s"};
  r.rows.push_back({fake::Value{false, raw}, fake::Value{false, "ab"}});
  r.rows.push_back({fake::Value{true, ""}, fake::Value{false, "abcdefgh"}});
  fake::state().script.push_back(fake::batch_of({r}));
  // Set before the bind and the fetch, so that strings are filled with blanks and get no
  // terminator.
  qorx::g_ctx[1].padded_strings = 1;
  qorx_query(1, "select when, s from t");
  int when[10];
  char s[6];
  qorx_bind_datetime(1, "when", when);
  qorx_bind_string(1, "s", s, 5);
  ASSERT_EQ(qorx_get_exec(1), 0);
  // The ten ints hold the day number first and the time in element 7. A null date is zeros with -1
  // in element 1, which tells it from day 0.
  EXPECT_EQ(when[0], 40000);
  EXPECT_EQ(when[7], 1234);
  EXPECT_EQ(std::string(s, 5), "ab   ");
  s[5] = '#';
  ASSERT_EQ(qorx_get_exec(1), 0);
  const int null_date[10] = {0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(when, null_date, sizeof when), 0);
  EXPECT_EQ(std::string(s, 6), "abcde#") << "cut, no terminator";
}

TEST_F(Exec, ServerErrorDuringFetchIsNotSuccess) {
  // The library ends the rows quietly after the server's error.
  fake::Result r = fake::rows_of({"a"}, {{"1"}, {"2"}});
  // The fetch itself does not fail here, so without a look at the server's error the second call
  // would return 1, as at a normal end.
  r.error_after_rows = 1;
  r.error_msgno = 8115;
  fake::state().script.push_back(fake::batch_of({r}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(wqorx_get_exec(1), 0);
  EXPECT_EQ(wqorx_get_exec(1), -1);
  EXPECT_EQ(wqorx_get_status(1), -1);
  EXPECT_EQ(g_handler_calls, 1);
}

// The second of four statements fails and the later ones succeed; their success must not hide the
// failure.
TEST_F(Exec, FailedStatementInsideABatchIsNotSuccess) {
  fake::Result bad;
  bad.fails = true;
  bad.error_msgno = 208;
  fake::state().script.push_back(
      fake::batch_of({fake::Result{{}, {}, false}, bad, fake::Result{{}, {}, false}, fake::Result{{}, {}, false}}));
  qorx_query(1, "insert t values (1) insert nothere values (1) insert t values (2) insert t values (3)");
  EXPECT_EQ(qorx_get_exec(1), -1);
}

TEST_F(Exec, DuplicateKeyGivesTheAlternateStatus) {
  fake::Batch b;
  b.exec_error = 2601;
  fake::state().script.push_back(b);
  qorx_query(1, "insert t values (1)");
  EXPECT_EQ(wqorx_get_exec(1), -1);
  // The two status calls differ: the outer one turns the duplicate key error into its own code,
  // the inner one gives the server's number 2601.
  EXPECT_EQ(wqorx_get_status(1), WQORX_DUPLICATE_KEY);
  EXPECT_EQ(qorx_get_status(1), 2601);
  EXPECT_THAT(output(), HasSubstr("Failed to execute query:\n insert t values (1)\n"));
}

TEST_F(Exec, DeadlockAtFirstFetchIsRetriedTwiceThenFails) {
  with_deadlock_table();
  // One batch for the first attempt and one for each of the two retries.
  for (int i = 0; i < 3; ++i) {
    fake::state().script.push_back(fake::batch_of({deadlocked_fetch(0, true)}));
  }
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_EQ(sends_of(" select a from t"), 3) << "sent at most three times";
  EXPECT_EQ(g_waits, (std::vector<int>{10, 10}));
  std::vector<std::string> rows = inserts();
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(rows[size_t(i)], HasSubstr("'mod', 3, 'UNKNOWN', ")) << rows[size_t(i)];
    // Each attempt writes its own row, numbered 0, 1 and 2.
    EXPECT_THAT(rows[size_t(i)], HasSubstr(", " + std::to_string(i) + ", '")) << rows[size_t(i)];
  }
  EXPECT_THAT(output(), HasSubstr("Query retries for deadlock all failed.\nFailed to execute query:\n"));
}

TEST_F(Exec, DeadlockRetriedThenRowsArrive) {
  fake::state().script.push_back(fake::batch_of({deadlocked_fetch(0, true)}));
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a"}, {{"42"}})}));
  qorx_set_report_level(QORX_STAT);
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(a, 42);
  EXPECT_EQ(qorx_get_exec(1), 1);
  EXPECT_EQ(g_waits, (std::vector<int>{10}));
  // No reply is set up for the table lookup, so the layer finds no table and goes on with the
  // retry.
  EXPECT_TRUE(inserts().empty()) << "no deadlock table: nothing written";
  EXPECT_THAT(output(), HasSubstr(" Deadlocked: WAIT ... query will be automatically retried in about 10 seconds"));
}

TEST_F(Exec, QuietDeadlockAtTheEndOfRowsIsRetried) {
  // The rows end without a failed fetch. Unless the error is checked at that point, the deadlock
  // would pass for an empty result.
  fake::state().script.push_back(fake::batch_of({deadlocked_fetch(0, false)}));
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a"}, {{"7"}})}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(g_waits.size(), 1u);
}

TEST_F(Exec, DeadlockAtSendIsRetried) {
  fake::Batch dead;
  dead.exec_error = kDeadlock;
  fake::state().script.push_back(dead);
  qorx_query(1, "update t set a = 1");
  // The second send has no script and yields no rows, hence 1 and not 0.
  EXPECT_EQ(qorx_get_exec(1), 1);
  EXPECT_EQ(sends_of(" update t set a = 1"), 2);
}

// The application already has the first row, and sending the query again would deliver it twice.
TEST_F(Exec, DeadlockAfterRowsIsNotRetried) {
  fake::state().script.push_back(fake::batch_of({deadlocked_fetch(1, true)}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), 0);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_TRUE(g_waits.empty());
  EXPECT_EQ(sends_of(" select a from t"), 1);
}

TEST_F(Exec, DeadlockAfterAnEarlierStatementOfTheBatchCompletedIsNotRetried) {
  // Sending the batch again would insert the first row twice.
  fake::Result dead;
  dead.fails = true;
  dead.error_msgno = kDeadlock;
  fake::state().script.push_back(fake::batch_of({fake::Result{{}, {}, false}, dead}));
  qorx_query(1, "insert t values (1) update u set a = 2");
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_TRUE(g_waits.empty());
  EXPECT_EQ(fake::state().sent.size(), 1u);
}

// A retry would repeat one statement after the server had already undone the whole transaction, so
// the deadlock is recorded and reported as a failure.
TEST_F(Exec, DeadlockInATransactionIsNotRetried) {
  with_deadlock_table();
  qorx_query(1, "begin tran");
  EXPECT_EQ(qorx_get_exec(1), 1);
  qorx_close_query(1);
  // The server's answer says no transaction, yet the deadlock below is still treated as inside
  // one, so that decision does not rest on this answer.
  EXPECT_EQ(qorx_in_transaction(1), QORX_NOT_IN_TRAN) << "the fake server answers no row";
  fake::state().script.push_back(fake::batch_of({deadlocked_fetch(0, true)}));
  qorx_query_setup(1, "mod", 4);
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), -1);
  EXPECT_TRUE(g_waits.empty());
  ASSERT_EQ(inserts().size(), 1u);
  EXPECT_THAT(inserts()[0], HasSubstr("'mod', 4, 'UNKNOWN', "));
  // The single row carries retry number 0, as no second attempt is made.
  EXPECT_THAT(inserts()[0], HasSubstr("', 0, '"));
  EXPECT_THAT(output(),
              HasSubstr("Database deadlock encountered in transaction. QORX cannot retry the query."));
}

TEST_F(Exec, DeadlockRowQuotesItsValues) {
  with_deadlock_table();
  // The module name belongs to the query setup, so the query from SetUp is closed and a new one
  // started.
  qorx_close_query(1);
  qorx_query_setup(1, "o'brien's module", 9);
  fake::state().script.push_back(fake::batch_of({deadlocked_fetch(0, true)}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  qorx_get_exec(1);
  ASSERT_FALSE(inserts().empty());
  EXPECT_THAT(inserts()[0], HasSubstr(", 'o''brien''s module', 9, 'UNKNOWN', "));
  EXPECT_THAT(inserts()[0], HasSubstr("insert into qorx_deadlock (date_time, module, cmd, relname, "
                                      "dbuser, node, dead_retry,image_name) values ('"));
}

TEST_F(Exec, InTransactionBeforeTheQueryFinishedFails) {
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a"}, {{"1"}, {"2"}})}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  // One of two rows is taken, so the query is still in progress when the transaction state is
  // asked for.
  qorx_get_exec(1);
  EXPECT_EQ(qorx_in_transaction(1), -1);
  EXPECT_THAT(output(), HasSubstr("Application has called qorx_in_transaction before current query "
                                  "processing \ncompleted"));
}

TEST_F(Exec, CancelDiscardsTheRows) {
  fake::state().script.push_back(fake::batch_of({fake::rows_of({"a"}, {{"1"}, {"2"}})}));
  qorx_query(1, "select a from t");
  int a = 0;
  qorx_bind_int(1, "a", &a);
  EXPECT_EQ(qorx_get_exec(1), 0);
  qorx_cancel(1);
  // The second row is gone: the call reports the end of the rows, not an error.
  EXPECT_EQ(qorx_get_exec(1), 1);
}

}  // namespace
}  // namespace layer_test
