// What the client reported through the dispatcher's handlers, for tests that
// drive the Backend table directly; and a small fixture around one database.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbclient/backend.h"

namespace dbc::sqlite_test {

struct Msg {
  int number;
  int severity;
  std::string text;
  std::string proc;
};

struct Err {
  int dberr;
  int severity;
  std::string text;
};

extern std::vector<Msg> g_msgs;
extern std::vector<Err> g_errs;
extern int g_err_answer;  // what the error handler returns (INT_CANCEL unless a test says)

void clear_reports();
bool has_msg(int number);
bool has_err(int dberr);

// A directory for QORX_SQLITE_DIR with one database file made from `sql`;
// removed again at the end.
struct ServerDir {
  std::string dir;
  explicit ServerDir(const char* dbname = "testdb", const char* sql = "");
  ~ServerDir();
  void add_database(const char* dbname, const char* sql) const;
};

// One open connection of the embedded client, used through its Backend table.
struct Client {
  const Backend* be;
  void* conn = nullptr;
  explicit Client(const char* dbname = "testdb", const char* password = "pw");
  ~Client();
  // Runs `sql` and returns every row of every result, columns joined by '|',
  // read through string binds of 255 characters; "FAIL" when a call fails.
  std::vector<std::string> query(const std::string& sql);
  RETCODE exec(const std::string& sql);  // dbcmd + dbsqlexec, results drained
};

}  // namespace dbc::sqlite_test
