// The peer against FreeTDS's real DB-Library over a loopback socket, with
// the scripted engine of script_peer.cpp behind it.
#include "tests/tdspeer/tests/script_peer.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tdspeer_test {
namespace {

// ---- Login --------------------------------------------------------------

TEST_F(PeerTest, LoginFromUsersFileThenUseAndSpid) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dbuse(p, "caldb"), SUCCEED);
  EXPECT_STREQ(dbname(p), "caldb");
  // The first connection gets process id 1, the number that the deadlock text further down
  // repeats.
  EXPECT_EQ(dbspid(p), 1);
  EXPECT_EQ(g_script.opened, 1);
}

TEST_F(PeerTest, RefusedLogins) {
  Start();
  struct Case {
    const char* user;
    const char* password;
  };
  // The users file holds "qvt secret" and "refused_by_engine any". Names and passwords are
  // compared with their letter case. The last case matches the file and is turned down by the
  // engine, yet looks the same to the client.
  const Case cases[] = {{"qvt", "wrong"},    {"qvt", ""},       {"nobody", "secret"},
                        {"QVT", "secret"},   {"qvt", "SECRET"}, {"refused_by_engine", "any"}};
  for (const Case& c : cases) {
    g_seen = Seen{};
    EXPECT_EQ(Login(c.user, c.password), nullptr) << c.user << "/" << c.password;
    // FreeTDS reports the server's message, then its general error for it.
    EXPECT_EQ(g_seen.msgnos, std::vector<int>{4002}) << c.user;
    // The server name in the message is the "host:port" the client connected to.
    EXPECT_EQ(g_seen.servers, std::vector<std::string>{server_}) << c.user;
    EXPECT_EQ(g_seen.errnos, std::vector<int>{SYBESMSG}) << c.user;
  }
  // The peer stays up for the next client.
  EXPECT_NE(Connect(), nullptr);
}

TEST_F(PeerTest, UnknownDatabaseIsRefused) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dbuse(p, "nosuchdb"), FAIL);
  EXPECT_TRUE(saw_msg(911));
  // A refused dbuse leaves the connection in the database it had, and the next dbuse still works.
  EXPECT_STREQ(dbname(p), "master");
  EXPECT_EQ(dbuse(p, "caldb"), SUCCEED);
}

// ---- Rows and types -----------------------------------------------------

TEST_F(PeerTest, RowsCarryEveryTypeAndNulls) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  dbcmd(p, "select rows");
  ASSERT_EQ(dbsqlexec(p), SUCCEED);
  ASSERT_EQ(dbresults(p), SUCCEED);
  ASSERT_EQ(dbnumcols(p), 9);
  const char* names[] = {"id", "small", "tiny", "weight", "ratio", "name", "code", "useafter",
                         "comment"};
  // DB-Library numbers columns from 1, the array from 0.
  for (int c = 0; c < 9; ++c) EXPECT_STREQ(dbcolname(p, c + 1), names[c]);
  EXPECT_EQ(dbcoltype(p, 1), SYBINT4);
  EXPECT_EQ(dbcoltype(p, 2), SYBINT2);
  EXPECT_EQ(dbcoltype(p, 3), SYBINT1);
  EXPECT_EQ(dbcoltype(p, 4), SYBFLT8);
  EXPECT_EQ(dbcoltype(p, 5), SYBREAL);
  EXPECT_EQ(dbcoltype(p, 8), SYBDATETIME);
  EXPECT_EQ(dbcoltype(p, 9), SYBTEXT);

  DBINT id = 0;
  char name[64];
  DBFLT8 weight = 0;
  // Binding comes after dbresults and before dbnextrow; each later dbnextrow refills the
  // variables. The other columns are read in place through dbdata.
  ASSERT_EQ(dbbind(p, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&id)), SUCCEED);
  // NTBSTRINGBIND adds a terminating NUL and drops trailing blanks; the size keeps the copy inside
  // name.
  ASSERT_EQ(dbbind(p, 6, NTBSTRINGBIND, sizeof name, reinterpret_cast<BYTE*>(name)), SUCCEED);
  ASSERT_EQ(dbbind(p, 4, FLT8BIND, 0, reinterpret_cast<BYTE*>(&weight)), SUCCEED);

  ASSERT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(id, 1);
  EXPECT_STREQ(name, "acs_f555w");
  EXPECT_DOUBLE_EQ(weight, 2.5);
  EXPECT_EQ(*reinterpret_cast<DBSMALLINT*>(dbdata(p, 2)), -2);
  EXPECT_EQ(*dbdata(p, 3), 200);
  EXPECT_FLOAT_EQ(*reinterpret_cast<DBREAL*>(dbdata(p, 5)), 0.25f);
  EXPECT_EQ(dbdatlen(p, 7), 1);
  DBDATETIME* dt = reinterpret_cast<DBDATETIME*>(dbdata(p, 8));
  ASSERT_NE(dt, nullptr);
  // 36525 days after 1 January 1900 is 2 January 2000.
  EXPECT_EQ(dt->dtdays, 36525);
  // The time counts three-hundredths of a second: one hour is 300 * 3600, and 150 more are half a
  // second, the 500 ms checked below.
  EXPECT_EQ(dt->dttime, 300u * 3600 + 150);
  DBDATEREC rec;
  ASSERT_EQ(dbdatecrack(p, &rec, dt), SUCCEED);
  EXPECT_EQ(rec.dateyear, 2000);
  EXPECT_EQ(rec.datehour, 1);
  EXPECT_EQ(rec.datemsecond, 500);
  // An ASSERT, because the next line reads 13 bytes.
  ASSERT_EQ(dbdatlen(p, 9), 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbdata(p, 9)), 13), "first comment");

  ASSERT_EQ(dbnextrow(p), REG_ROW);
  // The smallest 32-bit integer, written as a difference because 2147483648 doesn't fit an int.
  EXPECT_EQ(id, -2147483647 - 1);
  EXPECT_EQ(*reinterpret_cast<DBSMALLINT*>(dbdata(p, 2)), 32767);
  // Far outside the range of a 4-byte float, so the value must have travelled in 8 bytes.
  EXPECT_DOUBLE_EQ(weight, -1e300);
  EXPECT_EQ(dbdatlen(p, 6), 0);  // null
  EXPECT_EQ(dbdatlen(p, 7), 0);  // empty string: no empty value on the wire
  EXPECT_EQ(dbdatlen(p, 8), 0);
  EXPECT_EQ(dbdatlen(p, 9), 0);

  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(DBCOUNT(p), 2);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);
}

// Checks how many results each text gives, the rows in each, and what DB-Library says about the
// last one. dbcmdrow tells a select from other statements: "select empty" has no rows but still
// SUCCEED, while "update three" has a count of 3 and FAIL.
TEST_F(PeerTest, ResultShapesAndCounts) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* sql;
    std::vector<int> rows;  // rows per result; -1 a failed statement
    // -1 stands for a statement that reports no count.
    int last_count;         // dbcount after the last result
    int cmdrow;             // dbcmdrow of the last result
  };
  const Case cases[] = {
      {"two results", {2, 1}, 1, SUCCEED},
      {"select empty", {0}, 0, SUCCEED},
      {"update three", {0}, 3, FAIL},
      {"create table t (a int)", {0}, -1, FAIL},
      {"   ", {0}, -1, FAIL},
      {"select many", {5000}, 5000, SUCCEED},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    dbcmd(p, c.sql);
    ASSERT_EQ(dbsqlexec(p), SUCCEED) << c.sql;
    RETCODE rc;
    // -2 matches no row of the table, so a batch without results can't pass by accident.
    int count = -2;
    RETCODE cmdrow = -2;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS) {
      ASSERT_EQ(rc, SUCCEED) << c.sql;
      int n = 0;
      while (dbnextrow(p) == REG_ROW) ++n;
      got.push_back(n);
      // Read after the rows, because the count comes with the end of the result. The last pass
      // wins: "two results" has 2 and then 1 row, so 1 is expected.
      count = DBCOUNT(p);
      cmdrow = dbcmdrow(p);
    }
    EXPECT_EQ(got, c.rows) << c.sql;
    EXPECT_EQ(count, c.last_count) << c.sql;
    EXPECT_EQ(cmdrow, c.cmdrow) << c.sql;
  }
}

TEST_F(PeerTest, LongValues) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  // A value past 255 bytes changes the column to the long form.
  dbcmd(p, "select long char");
  ASSERT_EQ(dbsqlexec(p), SUCCEED);
  ASSERT_EQ(dbresults(p), SUCCEED);
  ASSERT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(dbdatlen(p, 1), 1000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbdata(p, 1)), 1000), std::string(1000, 'c'));
  ASSERT_EQ(dbnextrow(p), REG_ROW);
  // The short value travels in the same long column and must keep its own length of 5.
  EXPECT_EQ(dbdatlen(p, 1), 5);
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);

  // Text is cut at the connection's text size, which the client sets (FreeTDS
  // sends "set textsize N" at once).
  struct Case {
    const char* textsize;
    int length;
  };
  // 500000 is above the 100000 bytes of the text, so it arrives whole; 1000 cuts it; "0" brings
  // back the default of 32768.
  const Case cases[] = {{"500000", 100000}, {"1000", 1000}, {"0", 32768}};
  for (const Case& c : cases) {
    ASSERT_EQ(dbsetopt(p, DBTEXTSIZE, c.textsize, 0), SUCCEED);
    dbcmd(p, "select long text");
    ASSERT_EQ(dbsqlexec(p), SUCCEED);
    ASSERT_EQ(dbresults(p), SUCCEED);
    ASSERT_EQ(dbnextrow(p), REG_ROW);
    EXPECT_EQ(dbdatlen(p, 1), c.length) << c.textsize;
    // Without this the rest of the result would still be pending when the next pass sends its
    // option.
    Drain(p);
  }
}

// ---- Messages and errors ------------------------------------------------

TEST_F(PeerTest, ServerMessagesAndErrorFlag) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  RETCODE rc;
  RunAll(p, "insert duplicate", &rc);
  EXPECT_EQ(rc, FAIL);
  ASSERT_TRUE(saw_msg(2601));
  // back() is the newest message, here the one about the duplicate key.
  EXPECT_EQ(g_seen.severities.back(), 14);
  EXPECT_NE(g_seen.texts.back().find("duplicate key"), std::string::npos);

  g_seen = Seen{};
  // A print reaches the message handler like an error does, but the batch succeeds.
  RunAll(p, "print hello", &rc);
  EXPECT_EQ(rc, SUCCEED);
  ASSERT_EQ(g_seen.texts.size(), 1u);
  EXPECT_EQ(g_seen.texts[0], "hello");

  // The connection serves the next statement after an error.
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
}

// ---- Deadlock injection -------------------------------------------------

TEST_F(PeerTest, DeadlockInjectedIntoNextMatchingRequests) {
  // Set before Start, because from then on the peer's thread uses peer_ without a lock.
  peer_.settings.deadlock_count = 2;
  peer_.settings.deadlock_match = "select rows";
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(dbuse(p, "caldb"), SUCCEED);
  // Requests that do not hold the text, in its letter case, are not chosen.
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
  RETCODE rc;
  // Its result isn't of interest, just that the upper-case text draws no deadlock and so leaves
  // both for the loop below.
  RunAll(p, "SELECT ROWS", &rc);
  EXPECT_FALSE(saw_msg(1205));
  for (int k = 0; k < 2; ++k) {
    g_seen = Seen{};
    RunAll(p, "select rows", &rc);
    EXPECT_EQ(rc, FAIL) << k;
    // Exactly one message, checked with an ASSERT because its entries are read by index next.
    ASSERT_EQ(g_seen.msgnos.size(), 1u);
    EXPECT_EQ(g_seen.msgnos[0], 1205);
    EXPECT_EQ(g_seen.severities[0], 13);
    EXPECT_EQ(g_seen.texts[0],
              "Your server command (family id #0, process id #1) encountered a deadlock "
              "situation. Please re-run your command.");
    EXPECT_EQ(g_seen.servers[0], server_);
  }
  g_seen = Seen{};
  EXPECT_EQ(RunAll(p, "select rows"), std::vector<int>{2});
  EXPECT_TRUE(g_seen.msgnos.empty());
  std::lock_guard<std::mutex> lock(g_script.mu);
  // The deadlocked requests never reached the engine.
  int seen = 0;
  // Counts the exact text, so "SELECT ROWS" isn't included. Three were sent and two were
  // deadlocked, which leaves 1.
  for (const auto& b : g_script.batches) seen += b == "select rows";
  EXPECT_EQ(seen, 1);
}

TEST_F(PeerTest, DeadlockOfAProcedureCallMatchesItsName) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  // The peer is already running; the temporary stream closes at the end of this statement, so the
  // line is in the file before the call is sent. "get_" is just part of "get_comp", which is
  // enough to match.
  std::ofstream(peer_.settings.control_file) << "deadlock 1 get_\n";
  ASSERT_EQ(dbrpcinit(p, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  EXPECT_EQ(dbsqlok(p), FAIL);
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{1205});
  // The failed call must be read to its end before the next one can be sent.
  Drain(p);
  ASSERT_EQ(dbrpcinit(p, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  // The single deadlock was used up, so the same call now goes through.
  EXPECT_EQ(dbsqlok(p), SUCCEED);
  Drain(p);
}

TEST_F(PeerTest, DeadlockArmedThroughControlFile) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  RETCODE rc;
  RunAll(p, "select rows", &rc);
  EXPECT_EQ(rc, SUCCEED);
  {
    // Without a text the line applies to the next request, whatever it holds. The braces close the
    // file before that request is sent.
    std::ofstream(peer_.settings.control_file) << "deadlock 1\n";
  }
  RunAll(p, "select rows", &rc);
  EXPECT_EQ(rc, FAIL);
  EXPECT_TRUE(saw_msg(1205));
  // The peer removes the file once it has read it, so the same line can't arm a second deadlock.
  EXPECT_FALSE(std::filesystem::exists(peer_.settings.control_file));
  RunAll(p, "select rows", &rc);
  EXPECT_EQ(rc, SUCCEED);
  // Lines it does not understand change nothing; a fetch deadlock needs an
  // engine that can fail a fetch.
  {
    std::ofstream(peer_.settings.control_file) << "deadlock lots\nexplode 1\ndeadlock-fetch 1 0\n";
  }
  RunAll(p, "select rows", &rc);
  EXPECT_EQ(rc, SUCCEED);
}

// ---- Procedure calls ----------------------------------------------------

TEST_F(PeerTest, ProcedureWithInputAndReturnParameters) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  // DB-Library keeps the addresses of these variables, so they must stay alive until dbrpcsend.
  DBINT in_int = 5;
  DBSMALLINT in_short = -3;
  DBFLT8 in_double = 1.25;
  DBREAL in_real = 0.5f;
  char in_text[] = "o'brien";
  BYTE in_bin[] = {0x00, 0xFF, 0x10};
  DBINT out_int = 0;
  DBSMALLINT out_short = 0;
  DBFLT8 out_double = 0;
  DBREAL out_real = 0;
  char out_text[21] = "";

  ASSERT_EQ(dbrpcinit(p, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@n", 0, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&in_int)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@s", 0, SYBINT2, -1, -1, reinterpret_cast<BYTE*>(&in_short)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@d", 0, SYBFLT8, -1, -1, reinterpret_cast<BYTE*>(&in_double)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@r", 0, SYBREAL, -1, -1, reinterpret_cast<BYTE*>(&in_real)), SUCCEED);
  // 7 is the length of "o'brien"; the quote must arrive as it is, since a call's values aren't SQL
  // text.
  ASSERT_EQ(dbrpcparam(p, "@t", 0, SYBCHAR, -1, 7, reinterpret_cast<BYTE*>(in_text)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@b", 0, SYBBINARY, -1, 3, in_bin), SUCCEED);
  // A null pointer with length 0 sends a null, which the engine must see as one.
  ASSERT_EQ(dbrpcparam(p, "@z", 0, SYBBINARY, -1, 0, nullptr), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@oi", DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&out_int)),
            SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@os", DBRPCRETURN, SYBINT2, -1, -1,
                       reinterpret_cast<BYTE*>(&out_short)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@od", DBRPCRETURN, SYBFLT8, -1, -1,
                       reinterpret_cast<BYTE*>(&out_double)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@or", DBRPCRETURN, SYBREAL, -1, -1,
                       reinterpret_cast<BYTE*>(&out_real)), SUCCEED);
  // At most 20 bytes may come back.
  ASSERT_EQ(dbrpcparam(p, "@ot", DBRPCRETURN, SYBCHAR, 20, 20, reinterpret_cast<BYTE*>(out_text)),
            SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  ASSERT_EQ(dbsqlok(p), SUCCEED);

  ASSERT_EQ(dbresults(p), SUCCEED);
  ASSERT_EQ(dbnumcols(p), 1);
  ASSERT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbdata(p, 1)), dbdatlen(p, 1)), "acs_f555w");
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);
  // The status and return parameters are read after the last result, since they come behind the
  // rows.
  EXPECT_EQ(dbretstatus(p), 0);
  ASSERT_EQ(dbnumrets(p), 5);
  EXPECT_STREQ(dbretname(p, 1), "@oi");
  EXPECT_EQ(dbrettype(p, 1), SYBINT4);
  // Returned values are read through dbretdata, numbered from 1 among the outputs; @oi is 1 here
  // but params[7] in the recorded call.
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbretdata(p, 1)), 42);
  EXPECT_EQ(*reinterpret_cast<DBSMALLINT*>(dbretdata(p, 2)), -7);
  EXPECT_DOUBLE_EQ(*reinterpret_cast<DBFLT8*>(dbretdata(p, 3)), 6.25);
  EXPECT_FLOAT_EQ(*reinterpret_cast<DBREAL*>(dbretdata(p, 4)), 1.5f);
  EXPECT_STREQ(dbretname(p, 5), "@ot");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbretdata(p, 5)), dbretlen(p, 5)),
            "returned text");

  // The peer's thread writes g_script, so reading it needs the lock.
  std::lock_guard<std::mutex> lock(g_script.mu);
  ASSERT_EQ(g_script.calls.size(), 1u);
  const tdspeer::Request& call = g_script.calls[0];
  ASSERT_EQ(call.params.size(), 12u);
  EXPECT_EQ(call.params[0].name, "@n");
  EXPECT_EQ(call.params[0].type, tdspeer::kSybInt4);
  EXPECT_EQ(call.values[0].i, 5);
  EXPECT_EQ(call.params[1].type, tdspeer::kSybInt2);
  EXPECT_EQ(call.values[1].i, -3);
  EXPECT_EQ(call.params[2].type, tdspeer::kSybFlt8);
  EXPECT_DOUBLE_EQ(call.values[2].f, 1.25);
  EXPECT_EQ(call.params[3].type, tdspeer::kSybReal);
  // 0.5 is exact in four bytes, so widening it to a double changes nothing.
  EXPECT_DOUBLE_EQ(call.values[3].f, 0.5);
  EXPECT_EQ(call.params[4].type, tdspeer::kSybChar);
  EXPECT_EQ(call.values[4].bytes, "o'brien");
  EXPECT_EQ(call.params[5].type, tdspeer::kSybBinary);
  // The length 3 is needed because the first byte is NUL.
  EXPECT_EQ(call.values[5].bytes, std::string("\x00\xff\x10", 3));
  EXPECT_TRUE(call.values[6].null);
  for (int k = 0; k < 7; ++k) EXPECT_FALSE(call.params[k].output) << k;
  for (int k = 7; k < 12; ++k) EXPECT_TRUE(call.params[k].output) << k;
}

TEST_F(PeerTest, ProcedureStatusAndUnknownProcedure) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(dbrpcinit(p, "fails", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  // A negative status isn't an error: the call succeeds and the client learns of -6 from
  // dbretstatus, after the results are read.
  ASSERT_EQ(dbsqlok(p), SUCCEED);
  Drain(p);
  EXPECT_EQ(dbretstatus(p), -6);

  ASSERT_EQ(dbrpcinit(p, "nosuchproc", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  // An unknown name fails in dbsqlok with a message, and the connection must still serve the batch
  // below.
  EXPECT_EQ(dbsqlok(p), FAIL);
  EXPECT_TRUE(saw_msg(2812));
  Drain(p);
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
}

// ---- Attention and logout -----------------------------------------------

TEST_F(PeerTest, CancelIsAcknowledgedAndConnectionGoesOn) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  dbcmd(p, "select many");
  ASSERT_EQ(dbsqlexec(p), SUCCEED);
  ASSERT_EQ(dbresults(p), SUCCEED);
  ASSERT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(dbcancel(p), SUCCEED);
  // One of 5000 rows was read before the cancel; the counts 2 and 1 show that none of the others
  // leak into this batch.
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
  // A cancel with nothing running.
  EXPECT_EQ(dbcancel(p), SUCCEED);
  // The acknowledgement of the idle cancel must not be taken for the answer to this batch.
  EXPECT_EQ(RunAll(p, "select rows"), std::vector<int>{2});
  EXPECT_FALSE(dbdead(p));
}

TEST_F(PeerTest, LogoutClosesTheEngineConnection) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  dbclose(p);
  // Emptied by hand, or TearDown would close the same connection a second time.
  open_.clear();
  // The peer handles the logout in its own thread, so the test polls for up to 100 * 20 ms, or 2
  // seconds. The lock is released before each sleep to let the engine record the close.
  for (int k = 0; k < 100; ++k) {
    {
      std::lock_guard<std::mutex> lock(g_script.mu);
      if (g_script.closed == g_script.opened) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard<std::mutex> lock(g_script.mu);
  EXPECT_EQ(g_script.closed, g_script.opened);
}

TEST_F(PeerTest, TwoClientsTakeTurns) {
  Start();
  DBPROCESS* a = Connect();
  DBPROCESS* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(dbspid(a), dbspid(b));
  // Both batches are sent before either answer is read, and b is read first, so each answer must
  // go to its own client.
  dbcmd(a, "two results");
  dbcmd(b, "select rows");
  ASSERT_EQ(dbsqlexec(a), SUCCEED);
  ASSERT_EQ(dbsqlexec(b), SUCCEED);
  ASSERT_EQ(dbresults(b), SUCCEED);
  ASSERT_EQ(dbresults(a), SUCCEED);
  Drain(a);
  Drain(b);
  // Each client now runs the other's text, to show that both connections are still in order.
  EXPECT_EQ(RunAll(a, "select rows"), std::vector<int>{2});
  EXPECT_EQ(RunAll(b, "two results"), (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace tdspeer_test
