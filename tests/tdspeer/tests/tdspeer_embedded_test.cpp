// The peer program end to end: FreeTDS's DB-Library in this process, the
// peer in another (this test runs as its command), the embedded client behind
// it on databases this test makes in TDSPEER_DBDIR.
#define GTEST_DONT_DEFINE_SUCCEED 1
// Both macros must be set before gtest.h is included, so that SUCCEED and FAIL below mean
// DB-Library's return codes.
#define GTEST_DONT_DEFINE_FAIL 1
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sybfront.h>
#include <sybdb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tdspeer/peer_env.h"

namespace {

// Login of the fixture: salt "s4lt", password "secret".
constexpr const char* kUser = "qvt";
constexpr const char* kPassword = "secret";
// Goes into syslogins together with the salt; a new password or salt needs a new value here, or
// the suite can't log in.
constexpr const char* kHash = "56fb59a0918a8e898cc46532428936acd1717e608c197eef668b7c6ef2f3c655";
const std::string kLongComment(40000, 'L');  // longer than the default text size

// An unset variable gives an empty string, because building a std::string from a null pointer is
// undefined. Callers can't tell unset from empty.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

struct Seen {
  std::vector<int> msgnos;
  std::vector<std::string> texts;
  std::vector<int> errnos;
};

// Global because DB-Library's handlers are plain functions without a context argument. SetUp
// clears it, and tests clear it again before a step whose messages they compare exactly.
Seen g_seen;

// Keeps the server's messages for the tests. The notice skipped here would otherwise turn up in
// exact comparisons such as {2601}.
int on_msg(DBPROCESS*, DBINT msgno, int, int severity, char* text, char*, char*, int) {
  if (severity <= 10 && msgno == 5701) return 0;  // database changed
  g_seen.msgnos.push_back(msgno);
  g_seen.texts.push_back(text != nullptr ? text : "");
  return 0;
}

int on_err(DBPROCESS*, int, int dberr, int, char*, char*) {
  g_seen.errnos.push_back(dberr);
  // INT_CANCEL makes the failing DB-Library call return an error to the test instead of ending the
  // process.
  return INT_CANCEL;
}

// Opens the file directly with SQLite, without the peer. The handle is closed on failure too,
// since a failed open can still leave one to release, and closing a null handle does nothing.
bool sqlite_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

class Embedded : public ::testing::Test {
 protected:
  // The order matters: the login needs syslogins, and Open needs caldb to exist, so both files are
  // written before the first connection. The tests share the three rows made here: one full, one
  // with nulls, one with a long comment.
  static void SetUpTestSuite() {
    ASSERT_FALSE(env("TDSPEER_SERVER").empty()) << "run this test under the tdspeer program";
    ASSERT_EQ(env("TDSVER"), "5.0");
    std::string dir = env("TDSPEER_DBDIR");
    ASSERT_TRUE(sqlite_exec(dir + "/master.db",
                            "create table syslogins(name text primary key, salt text, pwhash text);"
                            "insert into syslogins values ('qvt', 's4lt', '" +
                                std::string(kHash) + "')"));
    // SQLite doesn't write a new database file until something in it changes; setting user_version
    // creates caldb without adding a table.
    ASSERT_TRUE(sqlite_exec(dir + "/caldb.db", "pragma user_version = 1"));
    ASSERT_EQ(dbinit(), SUCCEED);
    dbmsghandle(on_msg);
    dberrhandle(on_err);
    // The tables are made through the peer, in the server's own dialect.
    DBPROCESS* p = Open(kUser, kPassword);
    ASSERT_NE(p, nullptr);
    // A braced list in a range-for needs one element type. The last element is a std::string built
    // with +, so the others are wrapped to match.
    for (const std::string& sql : {
             std::string("create table comps (id int not null, name varchar(32) not null, "
                         "weight float null, useafter datetime null, comment text null)"),
             std::string("create unique index comps_name on comps (name)"),
             std::string("insert into comps values (1, 'acs_f555w', 2.5, 'Jan 2 2000 1:02:03PM', "
                         "'first comment')"),
             std::string("insert into comps values (2, 'wfc_f814w', null, null, null)"),
             "insert into comps values (3, 'long', 0.125, null, '" + kLongComment + "')"}) {
      dbcmd(p, sql.c_str());
      ASSERT_EQ(dbsqlexec(p), SUCCEED) << sql;
      // The results of each statement must be read to the end before the connection accepts the
      // next one.
      while (dbresults(p) == SUCCEED) {
      }
    }
    dbclose(p);
  }

  // Logs in and changes to caldb. Null means that either step failed; in the second case the
  // connection has already been closed. Otherwise the caller owns the result and must dbclose it.
  static DBPROCESS* Open(const char* user, const char* password) {
    LOGINREC* login = dblogin();
    DBSETLUSER(login, user);
    DBSETLPWD(login, password);
    DBPROCESS* p = dbopen(login, env("TDSPEER_SERVER").c_str());
    dbloginfree(login);
    if (p != nullptr && dbuse(p, "caldb") != SUCCEED) {
      dbclose(p);
      return nullptr;
    }
    return p;
  }

  void SetUp() override {
    g_seen = Seen{};
    p_ = Open(kUser, kPassword);
    ASSERT_NE(p_, nullptr);
  }

  void TearDown() override {
    if (p_ != nullptr) dbclose(p_);
  }

  // Runs a batch to its end; rows per result (-1 a failed one), or nothing
  // when dbsqlexec failed.
  std::vector<int> Run(const char* sql, RETCODE* exec_rc = nullptr) {
    std::vector<int> rows;
    dbcmd(p_, sql);
    RETCODE rc = dbsqlexec(p_);
    // An empty list alone doesn't say why nothing was read, so the code of dbsqlexec is handed out
    // separately.
    if (exec_rc != nullptr) *exec_rc = rc;
    if (rc != SUCCEED) return rows;
    // Each pass appends one entry, so the limit of 100 ends the loop even if dbresults keeps
    // failing. A statement without rows, such as an update, counts as a result with 0 rows.
    while ((rc = dbresults(p_)) != NO_MORE_RESULTS && rows.size() < 100) {
      if (rc != SUCCEED) {
        rows.push_back(-1);
        continue;
      }
      int n = 0;
      while (dbnextrow(p_) == REG_ROW) ++n;
      rows.push_back(n);
    }
    return rows;
  }

  // Column data has no terminating NUL, so the length must come from dbdatlen. Null gives an empty
  // string. Columns count from 1.
  std::string Text(int col) {
    BYTE* d = dbdata(p_, col);
    return d == nullptr ? std::string() : std::string(reinterpret_cast<char*>(d), dbdatlen(p_, col));
  }

  DBPROCESS* p_ = nullptr;
};

TEST_F(Embedded, LoginsAreTheEmbeddedServers) {
  struct Case {
    const char* user;
    const char* password;
  };
  // A wrong password, the right one in the wrong letter case, and an unknown user. The client gets
  // the same message 4002 for each, so it can't tell which part was wrong.
  for (const Case& c : {Case{"qvt", "wrong"}, Case{"qvt", "SECRET"}, Case{"nobody", "secret"}}) {
    g_seen = Seen{};
    LOGINREC* login = dblogin();
    DBSETLUSER(login, c.user);
    DBSETLPWD(login, c.password);
    DBPROCESS* p = dbopen(login, env("TDSPEER_SERVER").c_str());
    dbloginfree(login);
    EXPECT_EQ(p, nullptr) << c.user;
    // Reached when a login that should fail succeeds; the connection is not in p_, so TearDown
    // wouldn't close it.
    if (p != nullptr) dbclose(p);
    EXPECT_EQ(g_seen.msgnos, std::vector<int>{4002}) << c.user;
    EXPECT_EQ(g_seen.errnos, std::vector<int>{SYBESMSG}) << c.user;
  }
}

TEST_F(Embedded, RowsOfEveryTypeThroughFreeTDS) {
  dbcmd(p_, "select id, name, weight, useafter, comment from comps order by id");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnumcols(p_), 5);
  EXPECT_STREQ(dbcolname(p_, 2), "name");
  // The client must see the plain types here, although weight, useafter and comment accept nulls.
  EXPECT_EQ(dbcoltype(p_, 1), SYBINT4);
  EXPECT_EQ(dbcoltype(p_, 3), SYBFLT8);
  EXPECT_EQ(dbcoltype(p_, 4), SYBDATETIME);
  EXPECT_EQ(dbcoltype(p_, 5), SYBTEXT);

  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbdata(p_, 1)), 1);
  EXPECT_EQ(Text(2), "acs_f555w");
  EXPECT_DOUBLE_EQ(*reinterpret_cast<DBFLT8*>(dbdata(p_, 3)), 2.5);
  DBDATEREC rec;
  ASSERT_EQ(dbdatecrack(p_, &rec, reinterpret_cast<DBDATETIME*>(dbdata(p_, 4))), SUCCEED);
  EXPECT_EQ(rec.dateyear, 2000);
  // datedmonth is the day of the month. The row was inserted as 'Jan 2 2000 1:02:03PM', so the
  // hour is 13.
  EXPECT_EQ(rec.datedmonth, 2);
  EXPECT_EQ(rec.datehour, 13);
  EXPECT_EQ(rec.dateminute, 2);
  EXPECT_EQ(rec.datesecond, 3);
  EXPECT_EQ(Text(5), "first comment");

  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  // A null column has no data pointer and length 0.
  EXPECT_EQ(dbdata(p_, 3), nullptr);
  EXPECT_EQ(dbdatlen(p_, 4), 0);
  EXPECT_EQ(dbdatlen(p_, 5), 0);

  // The long comment is cut at the default text size of a connection...
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(dbdatlen(p_, 5), 32768);
  EXPECT_EQ(dbnextrow(p_), NO_MORE_ROWS);
  // The count is read after the last row, when the statement's end has arrived.
  EXPECT_EQ(DBCOUNT(p_), 3);
  EXPECT_EQ(dbresults(p_), NO_MORE_RESULTS);

  // ...and arrives whole once the client raises it, as the database layer does.
  ASSERT_EQ(dbsetopt(p_, DBTEXTSIZE, "500000", 0), SUCCEED);
  dbcmd(p_, "select comment from comps where id = 3");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  // 500000 is above the comment's 40000 bytes, so nothing is cut this time.
  EXPECT_EQ(Text(1), kLongComment);
  EXPECT_EQ(dbnextrow(p_), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p_), NO_MORE_RESULTS);
}

TEST_F(Embedded, CountsAndSessionVariables) {
  // An update gives one result without rows; the number of changed rows is in DBCOUNT.
  EXPECT_EQ(Run("update comps set weight = weight where id > 0"), std::vector<int>{0});
  EXPECT_EQ(DBCOUNT(p_), 3);
  // Must directly follow the update, because @@rowcount tells about the statement before it.
  dbcmd(p_, "select @@rowcount num_row");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbdata(p_, 1)), 3);
  while (dbnextrow(p_) == REG_ROW) {
  }
  while (dbresults(p_) == SUCCEED) {
  }
  // A transaction lives in the peer's connection to the embedded server.
  EXPECT_EQ(Run("begin tran"), std::vector<int>{0});
  dbcmd(p_, "select @@trancount in_trans");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  // The transaction was begun in an earlier batch, so 1 shows that the session keeps its state
  // between batches.
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbdata(p_, 1)), 1);
  while (dbnextrow(p_) == REG_ROW) {
  }
  while (dbresults(p_) == SUCCEED) {
  }
  EXPECT_EQ(Run("rollback tran"), std::vector<int>{0});
}

// The name of row 1 is inserted again with a new id, which breaks the unique index on name. The
// select afterwards shows that the failed insert left no second row and that the connection still
// works.
TEST_F(Embedded, DuplicateKeyIsServerMessage2601) {
  RETCODE rc;
  Run("insert into comps (id, name) values (9, 'acs_f555w')", &rc);
  EXPECT_EQ(rc, FAIL);
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{2601});
  EXPECT_EQ(Run("select id from comps where name = 'acs_f555w'"), std::vector<int>{1});
}

TEST_F(Embedded, DeadlockInjectedIntoTheEmbeddedServer) {
  // Arms two deadlocks for statements that contain this text. The first two runs use them up and
  // the third gets its row.
  ASSERT_TRUE(tdspeer::inject_deadlock(2, "from comps where id = 1"));
  RETCODE rc;
  for (int k = 0; k < 2; ++k) {
    g_seen = Seen{};
    Run("select name from comps where id = 1", &rc);
    EXPECT_EQ(rc, FAIL) << k;
    // An ASSERT, because the next line reads texts[0].
    ASSERT_EQ(g_seen.msgnos, std::vector<int>{1205}) << k;
    EXPECT_NE(g_seen.texts[0].find("deadlock"), std::string::npos);
  }
  g_seen = Seen{};
  EXPECT_EQ(Run("select name from comps where id = 1", &rc), std::vector<int>{1});
  EXPECT_TRUE(g_seen.msgnos.empty());
}

TEST_F(Embedded, DeadlockAtTheFirstFetch) {
  // The server has sent the row format when the deadlock comes: to FreeTDS
  // the statement ends without rows and with the message.
  ASSERT_TRUE(tdspeer::inject_deadlock(1, "from comps where id = 1", true, 0));
  RETCODE rc;
  std::vector<int> rows = Run("select name from comps where id = 1", &rc);
  // Unlike a deadlock of the whole statement, this one leaves dbsqlexec successful, so the message
  // is what tells it from an empty result.
  EXPECT_EQ(rc, SUCCEED);
  EXPECT_EQ(rows, std::vector<int>{0});
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{1205});
}

// Calls get_comp with 5, which gives @oi = 10, @od = 5 / 4 = 1.25 and @ot = "got wfc_f814w", then
// with -1, and last calls a name that isn't registered.
TEST_F(Embedded, ProcedureWithReturnParameters) {
  char name[] = "wfc_f814w";
  DBINT n = 5;
  DBINT oi = 0;
  char ot[33] = "";
  DBFLT8 od = 0;
  ASSERT_EQ(dbrpcinit(p_, "get_comp", 0), SUCCEED);
  // 9 is the length of "wfc_f814w". Fixed-size types pass -1 for both lengths. DB-Library keeps
  // the pointers until dbrpcsend, so the variables must live and stay unchanged until then.
  ASSERT_EQ(dbrpcparam(p_, "@name", 0, SYBCHAR, -1, 9, reinterpret_cast<BYTE*>(name)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@n", 0, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&n)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@oi", DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&oi)),
            SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@ot", DBRPCRETURN, SYBCHAR, 32, 0, reinterpret_cast<BYTE*>(ot)),
            SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@od", DBRPCRETURN, SYBFLT8, -1, -1, reinterpret_cast<BYTE*>(&od)),
            SUCCEED);
  ASSERT_EQ(dbrpcsend(p_), SUCCEED);
  ASSERT_EQ(dbsqlok(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbdata(p_, 1)), 2);
  EXPECT_EQ(dbnextrow(p_), NO_MORE_ROWS);
  RETCODE rc;
  int guard = 0;
  // The return status and parameters come after the rows, so the results are read to the end
  // first. guard stops the loop if they never end.
  while ((rc = dbresults(p_)) == SUCCEED && ++guard < 10) {
  }
  EXPECT_EQ(rc, NO_MORE_RESULTS);
  EXPECT_EQ(dbretstatus(p_), 0);
  // Input parameters aren't counted; the outputs keep the order of the call and are numbered from
  // 1.
  ASSERT_EQ(dbnumrets(p_), 3);
  EXPECT_STREQ(dbretname(p_, 1), "@oi");
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbretdata(p_, 1)), 10);
  EXPECT_STREQ(dbretname(p_, 2), "@ot");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbretdata(p_, 2)), dbretlen(p_, 2)),
            "got wfc_f814w");
  EXPECT_DOUBLE_EQ(*reinterpret_cast<DBFLT8*>(dbretdata(p_, 3)), 1.25);

  // A negative count makes the procedure fail with status -6.
  n = -1;
  // No output parameters this time: the procedure returns -6 before it would set them or add its
  // select.
  ASSERT_EQ(dbrpcinit(p_, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@name", 0, SYBCHAR, -1, 9, reinterpret_cast<BYTE*>(name)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p_, "@n", 0, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&n)), SUCCEED);
  ASSERT_EQ(dbrpcsend(p_), SUCCEED);
  ASSERT_EQ(dbsqlok(p_), SUCCEED);
  guard = 0;
  while (dbresults(p_) == SUCCEED && ++guard < 10) {
  }
  EXPECT_EQ(dbretstatus(p_), -6);

  // An unknown procedure is the server's message 2812.
  g_seen = Seen{};
  ASSERT_EQ(dbrpcinit(p_, "no_such_proc", 0), SUCCEED);
  // Sending succeeds even for an unknown name; the failure shows in dbsqlok, which reads the
  // server's answer.
  ASSERT_EQ(dbrpcsend(p_), SUCCEED);
  EXPECT_EQ(dbsqlok(p_), FAIL);
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{2812});
  guard = 0;
  while (dbresults(p_) == SUCCEED && ++guard < 10) {
  }
  EXPECT_EQ(Run("select id from comps"), std::vector<int>{3});
}

TEST_F(Embedded, CancelInTheMiddleOfAResult) {
  dbcmd(p_, "select id from comps order by id");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(dbcancel(p_), SUCCEED);
  // All three rows of the new query must arrive, with none left over from the cancelled one.
  EXPECT_EQ(Run("select id from comps"), std::vector<int>{3});
  EXPECT_FALSE(dbdead(p_));
}

TEST_F(Embedded, AValueThatDoesNotConvertComesAfterTheRowsBeforeIt) {
  // Stored directly, as a user's own database may hold it.
  ASSERT_TRUE(sqlite_exec(env("TDSPEER_DBDIR") + "/caldb.db",
                          "create table if not exists baddates (id int, d datetime);"
                          "delete from baddates; insert into baddates values "
                          "(1, '2000-01-01 00:00:00'), (2, 'someday'), (3, '2001-01-01')"));
  // Row 2 can't be converted to a datetime, yet row 1 must reach the client first, without a
  // message.
  dbcmd(p_, "select id, d from baddates order by id");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbdata(p_, 1)), 1);
  EXPECT_TRUE(g_seen.msgnos.empty());
  // The server's message, then the end of the rows.
  EXPECT_NE(dbnextrow(p_), REG_ROW);
  ASSERT_EQ(g_seen.msgnos, std::vector<int>{249});
  EXPECT_NE(g_seen.texts[0].find("'someday'"), std::string::npos);
  EXPECT_EQ(g_seen.errnos, std::vector<int>{SYBESMSG});
  // Reads the rest so the connection is left with nothing pending.
  while (dbresults(p_) == SUCCEED) {
  }
}

TEST_F(Embedded, DeadlockAfterARowComesAfterIt) {
  // The last argument is the number of rows delivered before the deadlock: 1 here, against 0 in
  // DeadlockAtTheFirstFetch.
  ASSERT_TRUE(tdspeer::inject_deadlock(1, "from comps order by id", true, 1));
  dbcmd(p_, "select id from comps order by id");
  ASSERT_EQ(dbsqlexec(p_), SUCCEED);
  ASSERT_EQ(dbresults(p_), SUCCEED);
  ASSERT_EQ(dbnextrow(p_), REG_ROW);
  EXPECT_TRUE(g_seen.msgnos.empty());
  // The message must arrive with this call and not with the first row, which the check above has
  // shown to come without one.
  EXPECT_NE(dbnextrow(p_), REG_ROW);
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{1205});
  while (dbresults(p_) == SUCCEED) {
  }
}

}  // namespace
