// Test support: the peer in a thread of the test process with a scripted
// engine, and FreeTDS's DB-Library as its client.
//
// Each case controls exactly what the server side answers; the client side is
// libsybdb as users run it, with TDSVER=5.0 and a "host:port" server name.
#pragma once

// DB-Library's SUCCEED and FAIL are the result codes tested here, not the
// test framework's macros of the same names.
#define GTEST_DONT_DEFINE_SUCCEED 1
#define GTEST_DONT_DEFINE_FAIL 1
#include <gtest/gtest.h>

#include <sybfront.h>
#include <sybdb.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tdspeer/peer_server.h"

namespace tdspeer_test {

using tdspeer::PeerColumn;
using tdspeer::PeerMessage;
using tdspeer::PeerResult;
using tdspeer::PeerValue;
using tdspeer::Reply;

// What the scripted engine was asked.
struct Script {
  std::mutex mu;
  std::vector<std::string> batches;             // language texts received
  std::vector<tdspeer::Request> calls;          // procedure calls received
  int opened = 0;
  int closed = 0;
};

extern Script g_script;

// The scripted engine: the answers of each text are in script_peer.cpp.
extern const tdspeer::PeerEngine kScriptEngine;

// A text of 100000 bytes, the value of "select long text".
extern const std::string kLongText;

// What the client was told.
struct Seen {
  std::vector<int> msgnos;          // server messages, in order
  std::vector<std::string> texts;   // their texts
  std::vector<int> severities;      // their severities
  std::vector<std::string> servers; // their server names
  std::vector<int> errnos;          // library errors, in order
};

extern Seen g_seen;

int on_msg(DBPROCESS*, DBINT msgno, int, int severity, char* text, char* server, char*, int);
int on_err(DBPROCESS*, int, int dberr, int, char*, char*);
bool saw_msg(int msgno);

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

}  // namespace tdspeer_test
