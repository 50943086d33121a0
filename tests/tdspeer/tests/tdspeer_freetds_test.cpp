// The peer against FreeTDS's real DB-Library over a loopback socket.
//
// The peer runs in a thread of this process with a scripted engine, so that
// each case controls exactly what the server side answers; the client side is
// libsybdb as users run it, with TDSVER=5.0 and a "host:port" server name.
// DB-Library's SUCCEED and FAIL are the result codes tested here, not the
// test framework's macros of the same names.
#define GTEST_DONT_DEFINE_SUCCEED 1
#define GTEST_DONT_DEFINE_FAIL 1
#include <gtest/gtest.h>

#include <sybfront.h>
#include <sybdb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/tdspeer/peer_server.h"
#include "tests/tdspeer/tds_packet.h"
#include "tests/tdspeer/tests/login_record.h"

namespace {

using tdspeer::PeerColumn;
using tdspeer::PeerMessage;
using tdspeer::PeerResult;
using tdspeer::PeerValue;
using tdspeer::Reply;

// ---- Scripted engine ----------------------------------------------------

struct Script {
  std::mutex mu;
  std::vector<std::string> batches;             // language texts received
  std::vector<tdspeer::Request> calls;          // procedure calls received
  int opened = 0;
  int closed = 0;
};

Script g_script;

PeerValue int_value(std::int64_t i) {
  PeerValue v;
  v.null = false;
  v.i = i;
  return v;
}

PeerValue float_value(double f) {
  PeerValue v;
  v.null = false;
  v.f = f;
  return v;
}

PeerValue text_value(const std::string& s) {
  PeerValue v;
  v.null = false;
  v.bytes = s;
  return v;
}

PeerValue date_value(std::int32_t days, std::uint32_t time) {
  PeerValue v;
  v.null = false;
  v.days = days;
  v.time = time;
  return v;
}

PeerColumn column(const char* name, int type) {
  PeerColumn c;
  c.name = name;
  c.type = type;
  return c;
}

PeerMessage message(int number, int severity, const std::string& text) {
  PeerMessage m;
  m.number = number;
  m.severity = severity;
  m.text = text;
  return m;
}

void* script_open(void*, const tdspeer::LoginRecord& login, Reply& reply) {
  if (login.user == "refused_by_engine") {
    PeerMessage m = message(4002, 14, "Login failed.");
    m.server = login.server;  // the peer gives the name the client used, port and all
    reply_message(reply, m);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_script.mu);
  ++g_script.opened;
  return &g_script;
}

bool script_use(void*, const std::string& db, Reply& reply) {
  if (db == "caldb") return true;
  reply_message(reply, message(911, 11,
                               "Attempt to locate entry in sysdatabases for database '" + db +
                                   "' by name failed - no entry found under that name. Make "
                                   "sure that name is entered properly."));
  return false;
}

const std::string kLongText(100000, 'x');

void script_language(void*, const std::string& text, Reply& reply) {
  {
    std::lock_guard<std::mutex> lock(g_script.mu);
    g_script.batches.push_back(text);
  }
  if (text == "select rows") {
    PeerResult r;
    r.columns = {column("id", tdspeer::kSybInt4), column("small", tdspeer::kSybInt2),
                 column("tiny", tdspeer::kSybInt1), column("weight", tdspeer::kSybFlt8),
                 column("ratio", tdspeer::kSybReal), column("name", tdspeer::kSybVarchar),
                 column("code", tdspeer::kSybChar), column("useafter", tdspeer::kSybDatetime),
                 column("comment", tdspeer::kSybText)};
    r.rows.push_back({int_value(1), int_value(-2), int_value(200), float_value(2.5),
                      float_value(0.25), text_value("acs_f555w"), text_value("A"),
                      date_value(36525, 300 * 3600 + 150), text_value("first comment")});
    r.rows.push_back({int_value(-2147483647 - 1), int_value(32767), int_value(0),
                      float_value(-1e300), float_value(-3.5), PeerValue{}, text_value(""),
                      PeerValue{}, PeerValue{}});
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
  } else if (text == "select empty") {
    PeerResult r;
    r.columns = {column("id", tdspeer::kSybInt4)};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 0);
  } else if (text == "two results") {
    PeerResult a, b;
    a.columns = {column("a", tdspeer::kSybInt4)};
    a.rows = {{int_value(1)}, {int_value(2)}};
    b.columns = {column("b", tdspeer::kSybVarchar), column("c", tdspeer::kSybInt4)};
    b.rows = {{text_value("x"), int_value(3)}};
    reply_result(reply, a);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
    reply_result(reply, b);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 1);
  } else if (text == "update three") {
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 3);
  } else if (text == "create table t (a int)") {
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneFinal, 0);
  } else if (text == "insert duplicate") {
    reply_message(reply, message(2601, 14,
                                 "Attempt to insert duplicate key row in object 't' with unique "
                                 "index 'ti'"));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneError, 0);
  } else if (text == "print hello") {
    reply_message(reply, message(0, 10, "hello"));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneFinal, 0);
  } else if (text == "select long text") {
    PeerResult r;
    r.columns = {column("comment", tdspeer::kSybText)};
    r.rows = {{text_value(kLongText)}};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 1);
  } else if (text == "select long char") {
    PeerResult r;
    r.columns = {column("name", tdspeer::kSybVarchar)};
    r.rows = {{text_value(std::string(1000, 'c'))}, {text_value("short")}};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
  } else if (text == "select many") {
    PeerResult r;
    r.columns = {column("n", tdspeer::kSybInt4), column("pad", tdspeer::kSybVarchar)};
    for (int k = 0; k < 5000; ++k) r.rows.push_back({int_value(k), text_value(std::string(200, 'p'))});
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 5000);
  } else {
    reply_message(reply, message(156, 15, "Incorrect syntax near '" + text + "'."));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneError, 0);
  }
}

void script_rpc(void*, const tdspeer::Request& call, Reply& reply) {
  {
    std::lock_guard<std::mutex> lock(g_script.mu);
    g_script.calls.push_back(call);
  }
  if (call.text == "get_comp") {
    // One result, then the return parameters computed from the inputs.
    PeerResult r;
    r.columns = {column("compname", tdspeer::kSybVarchar)};
    r.rows = {{text_value("acs_f555w")}};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDoneInProc, tdspeer::kDoneCount, 1);
    reply_return_status(reply, 0);
    std::vector<PeerColumn> outs;
    std::vector<PeerValue> vals;
    for (std::size_t k = 0; k < call.params.size(); ++k) {
      if (!call.params[k].output) continue;
      PeerColumn c = call.params[k];
      outs.push_back(c);
      switch (c.type) {
        case tdspeer::kSybInt4: vals.push_back(int_value(42)); break;
        case tdspeer::kSybInt2: vals.push_back(int_value(-7)); break;
        case tdspeer::kSybFlt8: vals.push_back(float_value(6.25)); break;
        case tdspeer::kSybReal: vals.push_back(float_value(1.5)); break;
        default: vals.push_back(text_value("returned text")); break;
      }
    }
    reply_return_params(reply, outs, vals);
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneFinal, 0);
  } else if (call.text == "fails") {
    reply_return_status(reply, -6);
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneFinal, 0);
  } else {
    reply_message(reply, message(2812, 16, "Stored procedure '" + call.text + "' not found."));
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneError, 0);
  }
}

void script_close(void*) {
  std::lock_guard<std::mutex> lock(g_script.mu);
  ++g_script.closed;
}

// No deadlock injection of its own: the peer answers those requests itself.
const tdspeer::PeerEngine kScriptEngine = {"script",   script_open,  script_use, script_language,
                                           script_rpc, script_close, nullptr,    nullptr};

// ---- Client side --------------------------------------------------------

struct Seen {
  std::vector<int> msgnos;          // server messages, in order
  std::vector<std::string> texts;   // their texts
  std::vector<int> severities;      // their severities
  std::vector<std::string> servers; // their server names
  std::vector<int> errnos;          // library errors, in order
};

Seen g_seen;

int on_msg(DBPROCESS*, DBINT msgno, int, int severity, char* text, char* server, char*, int) {
  g_seen.servers.push_back(server ? server : "");
  g_seen.msgnos.push_back(msgno);
  g_seen.texts.push_back(text ? text : "");
  g_seen.severities.push_back(severity);
  return 0;
}

int on_err(DBPROCESS*, int, int dberr, int, char*, char*) {
  g_seen.errnos.push_back(dberr);
  return INT_CANCEL;
}

bool saw_msg(int msgno) {
  for (int m : g_seen.msgnos) {
    if (m == msgno) return true;
  }
  return false;
}

class PeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TDSVER", "5.0", 1);
    ASSERT_EQ(dbinit(), SUCCEED);
    dbmsghandle(on_msg);
    dberrhandle(on_err);
  }

  void SetUp() override {
    g_seen = Seen{};
    {
      std::lock_guard<std::mutex> lock(g_script.mu);
      g_script.batches.clear();
      g_script.calls.clear();
      g_script.opened = 0;
      g_script.closed = 0;
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("tdspeer_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    users_ = (dir_ / "users").string();
    std::ofstream(users_) << "# user password\nqvt secret\nrefused_by_engine any\n";
    peer_.settings.users_file = users_;
    peer_.settings.control_file = (dir_ / "control").string();
    peer_.settings.io_timeout_ms = 5000;
    peer_.settings.idle_timeout_ms = 60000;
    peer_.engine = &kScriptEngine;
  }

  void Start() {
    std::string why;
    ASSERT_TRUE(tdspeer::peer_listen(peer_, why)) << why;
    server_ = "127.0.0.1:" + std::to_string(peer_.port);
    thread_ = std::thread([this] {
      while (!stop_.load() && tdspeer::peer_step(peer_, 50)) {
      }
    });
  }

  void TearDown() override {
    for (DBPROCESS* p : open_) dbclose(p);
    open_.clear();
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
    }
    tdspeer::peer_close(peer_);
    std::filesystem::remove_all(dir_);
  }

  DBPROCESS* Login(const char* user, const char* password) {
    LOGINREC* login = dblogin();
    DBSETLUSER(login, user);
    DBSETLPWD(login, password);
    DBSETLAPP(login, "tdspeer_test");
    DBPROCESS* p = dbopen(login, server_.c_str());
    dbloginfree(login);
    if (p != nullptr) open_.push_back(p);
    return p;
  }

  DBPROCESS* Connect() {
    DBPROCESS* p = Login("qvt", "secret");
    EXPECT_NE(p, nullptr);
    return p;
  }

  // Reads what is left of the current results.
  static void Drain(DBPROCESS* p) {
    for (int k = 0; k < 1000; ++k) {
      while (dbnextrow(p) == REG_ROW) {
      }
      if (dbresults(p) != SUCCEED) return;
    }
  }

  // Runs a batch and reads every result; the counts of rows per result.
  std::vector<int> RunAll(DBPROCESS* p, const char* sql, RETCODE* exec_rc = nullptr) {
    std::vector<int> rows;
    dbcmd(p, sql);
    RETCODE rc = dbsqlexec(p);
    if (exec_rc) *exec_rc = rc;
    if (rc != SUCCEED) return rows;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS && rows.size() < 100) {
      if (rc != SUCCEED) {
        rows.push_back(-1);
        continue;
      }
      int n = 0;
      while (dbnextrow(p) == REG_ROW) ++n;
      rows.push_back(n);
    }
    return rows;
  }

  tdspeer::Peer peer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string server_;
  std::filesystem::path dir_;
  std::string users_;
  std::vector<DBPROCESS*> open_;
};

// ---- Login --------------------------------------------------------------

TEST_F(PeerTest, LoginFromUsersFileThenUseAndSpid) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dbuse(p, "caldb"), SUCCEED);
  EXPECT_STREQ(dbname(p), "caldb");
  EXPECT_EQ(dbspid(p), 1);
  EXPECT_EQ(g_script.opened, 1);
}

TEST_F(PeerTest, RefusedLogins) {
  Start();
  struct Case {
    const char* user;
    const char* password;
  };
  const Case cases[] = {{"qvt", "wrong"},    {"qvt", ""},       {"nobody", "secret"},
                        {"QVT", "secret"},   {"qvt", "SECRET"}, {"refused_by_engine", "any"}};
  for (const Case& c : cases) {
    g_seen = Seen{};
    EXPECT_EQ(Login(c.user, c.password), nullptr) << c.user << "/" << c.password;
    // FreeTDS reports the server's message, then its general error for it.
    EXPECT_EQ(g_seen.msgnos, std::vector<int>{4002}) << c.user;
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
  ASSERT_EQ(dbbind(p, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&id)), SUCCEED);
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
  EXPECT_EQ(dt->dtdays, 36525);
  EXPECT_EQ(dt->dttime, 300u * 3600 + 150);
  DBDATEREC rec;
  ASSERT_EQ(dbdatecrack(p, &rec, dt), SUCCEED);
  EXPECT_EQ(rec.dateyear, 2000);
  EXPECT_EQ(rec.datehour, 1);
  EXPECT_EQ(rec.datemsecond, 500);
  ASSERT_EQ(dbdatlen(p, 9), 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbdata(p, 9)), 13), "first comment");

  ASSERT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(id, -2147483647 - 1);
  EXPECT_EQ(*reinterpret_cast<DBSMALLINT*>(dbdata(p, 2)), 32767);
  EXPECT_DOUBLE_EQ(weight, -1e300);
  EXPECT_EQ(dbdatlen(p, 6), 0);  // null
  EXPECT_EQ(dbdatlen(p, 7), 0);  // empty string: no empty value on the wire
  EXPECT_EQ(dbdatlen(p, 8), 0);
  EXPECT_EQ(dbdatlen(p, 9), 0);

  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(DBCOUNT(p), 2);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);
}

TEST_F(PeerTest, ResultShapesAndCounts) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* sql;
    std::vector<int> rows;  // rows per result; -1 a failed statement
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
    int count = -2;
    RETCODE cmdrow = -2;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS) {
      ASSERT_EQ(rc, SUCCEED) << c.sql;
      int n = 0;
      while (dbnextrow(p) == REG_ROW) ++n;
      got.push_back(n);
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
  EXPECT_EQ(dbdatlen(p, 1), 5);
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);

  // Text is cut at the connection's text size, which the client sets (FreeTDS
  // sends "set textsize N" at once).
  struct Case {
    const char* textsize;
    int length;
  };
  const Case cases[] = {{"500000", 100000}, {"1000", 1000}, {"0", 32768}};
  for (const Case& c : cases) {
    ASSERT_EQ(dbsetopt(p, DBTEXTSIZE, c.textsize, 0), SUCCEED);
    dbcmd(p, "select long text");
    ASSERT_EQ(dbsqlexec(p), SUCCEED);
    ASSERT_EQ(dbresults(p), SUCCEED);
    ASSERT_EQ(dbnextrow(p), REG_ROW);
    EXPECT_EQ(dbdatlen(p, 1), c.length) << c.textsize;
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
  EXPECT_EQ(g_seen.severities.back(), 14);
  EXPECT_NE(g_seen.texts.back().find("duplicate key"), std::string::npos);

  g_seen = Seen{};
  RunAll(p, "print hello", &rc);
  EXPECT_EQ(rc, SUCCEED);
  ASSERT_EQ(g_seen.texts.size(), 1u);
  EXPECT_EQ(g_seen.texts[0], "hello");

  // The connection serves the next statement after an error.
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
}

// ---- Deadlock injection -------------------------------------------------

TEST_F(PeerTest, DeadlockInjectedIntoNextMatchingRequests) {
  peer_.settings.deadlock_count = 2;
  peer_.settings.deadlock_match = "select rows";
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(dbuse(p, "caldb"), SUCCEED);
  // Requests that do not hold the text, in its letter case, are not chosen.
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
  RETCODE rc;
  RunAll(p, "SELECT ROWS", &rc);
  EXPECT_FALSE(saw_msg(1205));
  for (int k = 0; k < 2; ++k) {
    g_seen = Seen{};
    RunAll(p, "select rows", &rc);
    EXPECT_EQ(rc, FAIL) << k;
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
  for (const auto& b : g_script.batches) seen += b == "select rows";
  EXPECT_EQ(seen, 1);
}

TEST_F(PeerTest, DeadlockOfAProcedureCallMatchesItsName) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  std::ofstream(peer_.settings.control_file) << "deadlock 1 get_\n";
  ASSERT_EQ(dbrpcinit(p, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  EXPECT_EQ(dbsqlok(p), FAIL);
  EXPECT_EQ(g_seen.msgnos, std::vector<int>{1205});
  Drain(p);
  ASSERT_EQ(dbrpcinit(p, "get_comp", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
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
    std::ofstream(peer_.settings.control_file) << "deadlock 1\n";
  }
  RunAll(p, "select rows", &rc);
  EXPECT_EQ(rc, FAIL);
  EXPECT_TRUE(saw_msg(1205));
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
  ASSERT_EQ(dbrpcparam(p, "@t", 0, SYBCHAR, -1, 7, reinterpret_cast<BYTE*>(in_text)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@b", 0, SYBBINARY, -1, 3, in_bin), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@z", 0, SYBBINARY, -1, 0, nullptr), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@oi", DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&out_int)),
            SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@os", DBRPCRETURN, SYBINT2, -1, -1,
                       reinterpret_cast<BYTE*>(&out_short)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@od", DBRPCRETURN, SYBFLT8, -1, -1,
                       reinterpret_cast<BYTE*>(&out_double)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, "@or", DBRPCRETURN, SYBREAL, -1, -1,
                       reinterpret_cast<BYTE*>(&out_real)), SUCCEED);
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
  EXPECT_EQ(dbretstatus(p), 0);
  ASSERT_EQ(dbnumrets(p), 5);
  EXPECT_STREQ(dbretname(p, 1), "@oi");
  EXPECT_EQ(dbrettype(p, 1), SYBINT4);
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbretdata(p, 1)), 42);
  EXPECT_EQ(*reinterpret_cast<DBSMALLINT*>(dbretdata(p, 2)), -7);
  EXPECT_DOUBLE_EQ(*reinterpret_cast<DBFLT8*>(dbretdata(p, 3)), 6.25);
  EXPECT_FLOAT_EQ(*reinterpret_cast<DBREAL*>(dbretdata(p, 4)), 1.5f);
  EXPECT_STREQ(dbretname(p, 5), "@ot");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbretdata(p, 5)), dbretlen(p, 5)),
            "returned text");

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
  EXPECT_DOUBLE_EQ(call.values[3].f, 0.5);
  EXPECT_EQ(call.params[4].type, tdspeer::kSybChar);
  EXPECT_EQ(call.values[4].bytes, "o'brien");
  EXPECT_EQ(call.params[5].type, tdspeer::kSybBinary);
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
  ASSERT_EQ(dbsqlok(p), SUCCEED);
  Drain(p);
  EXPECT_EQ(dbretstatus(p), -6);

  ASSERT_EQ(dbrpcinit(p, "nosuchproc", 0), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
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
  EXPECT_EQ(RunAll(p, "two results"), (std::vector<int>{2, 1}));
  // A cancel with nothing running.
  EXPECT_EQ(dbcancel(p), SUCCEED);
  EXPECT_EQ(RunAll(p, "select rows"), std::vector<int>{2});
  EXPECT_FALSE(dbdead(p));
}

TEST_F(PeerTest, LogoutClosesTheEngineConnection) {
  Start();
  DBPROCESS* p = Connect();
  ASSERT_NE(p, nullptr);
  dbclose(p);
  open_.clear();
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

// ---- Bad input, byte by byte --------------------------------------------

// The bytes of a literal, without its terminator (they may hold zeros).
template <std::size_t N>
std::string B(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

class RawPeerTest : public PeerTest {
 protected:
  int Raw() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(peer_.port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    raw_.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  static void SendMessage(int fd, unsigned type, const std::string& body) {
    ASSERT_TRUE(tdspeer::write_message(fd, type, body, 512, 2000));
  }

  // True when the peer closes the socket within `ms` (whatever it sent first).
  static bool ClosedWithin(int fd, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      timeval tv{0, 50000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    }
    return false;
  }

  static tdspeer::TdsMessage Reply(int fd) {
    tdspeer::TdsMessage m{};
    EXPECT_EQ(tdspeer::read_message(fd, 2000, 1 << 20, m), tdspeer::ReadStatus::ok);
    return m;
  }

  // A logged-in raw connection.
  int LoggedIn() {
    int fd = Raw();
    SendMessage(fd, tdspeer::kPacketLogin, tdspeer_test::login_record("qvt", "secret"));
    tdspeer::TdsMessage m = Reply(fd);
    EXPECT_NE(m.body.find(B("\xad\x11\x00\x05")), std::string::npos);
    return fd;
  }

  void TearDown() override {
    for (int fd : raw_) ::close(fd);
    PeerTest::TearDown();
  }

  std::vector<int> raw_;
};

TEST_F(RawPeerTest, ClientsThatDoNotSpeakTheProtocolAreClosed) {
  peer_.settings.io_timeout_ms = 300;
  Start();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string short_login = tdspeer_test::login_record("qvt", "secret").substr(0, 100);
  const Case cases[] = {
      {"language before login", B("\x01\x01\x00\x0c\x00\x00\x01\x00" "go!!")},
      {"packet length below its header", B("\x02\x01\x00\x04\x00\x00\x01\x00")},
      {"login record too short",
       B("\x02\x01\x00\x6c\x00\x00\x01\x00") + short_login},
      {"packet cut short, then silence", B("\x02\x01\x02\x00\x00\x00\x01\x00" "abc")},
      {"half a header, then silence", B("\x02\x01\x02")},
      {"types change within a message",
       B("\x02\x00\x00\x09\x00\x00\x01\x00" "a" "\x0f\x01\x00\x09\x00\x00\x02\x00" "b")},
  };
  for (const Case& c : cases) {
    int fd = Raw();
    Send(fd, c.bytes);
    EXPECT_TRUE(ClosedWithin(fd, 3000)) << c.what;
  }
  // A login that asks for an encrypted password is refused.
  int fd = Raw();
  std::string rec = tdspeer_test::login_record("qvt", "secret");
  rec[514] = 1;
  SendMessage(fd, tdspeer::kPacketLogin, rec);
  tdspeer::TdsMessage m = Reply(fd);
  EXPECT_NE(m.body.find(B("\xad\x11\x00\x06")), std::string::npos);
  // The peer goes on serving.
  EXPECT_NE(Connect(), nullptr);
}

TEST_F(RawPeerTest, BadRequestsGetAnErrorAndTheSessionGoesOn) {
  Start();
  int fd = LoggedIn();
  struct Case {
    const char* what;
    unsigned type;
    std::string body;
  };
  const Case cases[] = {
      {"unknown token", tdspeer::kPacketNormal, "\x99"},
      {"empty request", tdspeer::kPacketNormal, ""},
      {"language token longer than its message", tdspeer::kPacketNormal,
       B("\x21\xff\x00\x00\x00\x00" "select")},
      {"procedure call cut short", tdspeer::kPacketNormal, B("\xe6\x20\x00\x03" "abc")},
      {"parameter of a type not carried", tdspeer::kPacketNormal,
       B("\xe6\x06\x00\x03" "abc\x02\x00"
                   "\xec\x0c\x00\x01\x00" "\x02@p\x00\x00\x00\x00\x00\x99\x00"
                   "\xd7\x00")},
      {"parameter values missing", tdspeer::kPacketNormal,
       B("\xe6\x06\x00\x03" "abc\x02\x00"
                   "\xec\x0d\x00\x01\x00" "\x02@p\x00\x00\x00\x00\x00\x26\x04\x00"
                   "\xd7\x04\x01")},
      {"old procedure call packet", tdspeer::kPacketRpc, "abc"},
  };
  for (const Case& c : cases) {
    SendMessage(fd, c.type, c.body);
    tdspeer::TdsMessage m = Reply(fd);
    EXPECT_EQ(m.body[0], '\xe5') << c.what;  // a message first
    EXPECT_EQ(m.body.substr(m.body.size() - 9, 3), B("\xfd\x02\x00")) << c.what;
  }
  // The same session still runs statements, raw language packets included.
  SendMessage(fd, tdspeer::kPacketLanguage, "update three");
  tdspeer::TdsMessage m = Reply(fd);
  EXPECT_EQ(m.body, B("\xfd\x10\x00\x00\x00\x03\x00\x00\x00"));
}

TEST_F(PeerTest, TwoClientsTakeTurns) {
  Start();
  DBPROCESS* a = Connect();
  DBPROCESS* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(dbspid(a), dbspid(b));
  dbcmd(a, "two results");
  dbcmd(b, "select rows");
  ASSERT_EQ(dbsqlexec(a), SUCCEED);
  ASSERT_EQ(dbsqlexec(b), SUCCEED);
  ASSERT_EQ(dbresults(b), SUCCEED);
  ASSERT_EQ(dbresults(a), SUCCEED);
  Drain(a);
  Drain(b);
  EXPECT_EQ(RunAll(a, "select rows"), std::vector<int>{2});
  EXPECT_EQ(RunAll(b, "two results"), (std::vector<int>{2, 1}));
}

}  // namespace
