/*
 * Provides the report functions the client calls and records what they are given in global lists
 * that tests inspect and clear. ServerDir prepares a directory of database files and points the
 * environment at it; Client then opens a connection and runs SQL through the Backend table. A
 * ServerDir therefore has to exist before the Client that uses it.
 */
#include "dbclient/sqlite/tests/report_stub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace dbc {

int report_msg(DBPROCESS*, DBINT msgno, int, int severity, const char* text, const char*,
               const char* proc, int) {
  // Null strings are stored as empty ones, because a std::string must not be built from a null
  // pointer.
  sqlite_test::g_msgs.push_back({msgno, severity, text ? text : "", proc ? proc : ""});
  return 0;
}

int report_err(DBPROCESS*, int severity, int dberr, int, const char* dberrstr, const char*) {
  sqlite_test::g_errs.push_back({dberr, severity, dberrstr ? dberrstr : ""});
  // The answer is a global so that a test can choose how the client is told to go on after an
  // error.
  return sqlite_test::g_err_answer;
}

namespace sqlite_test {

std::vector<Msg> g_msgs;
std::vector<Err> g_errs;
int g_err_answer = INT_CANCEL;

void clear_reports() {
  g_msgs.clear();
  g_errs.clear();
}

bool has_msg(int number) {
  for (const auto& m : g_msgs) {
    if (m.number == number) return true;
  }
  return false;
}

bool has_err(int dberr) {
  for (const auto& e : g_errs) {
    if (e.dberr == dberr) return true;
  }
  return false;
}

ServerDir::ServerDir(const char* dbname, const char* sql) {
  char tmpl[] = "/tmp/sqlite_client_XXXXXX";
  // A constructor cannot use the ASSERT macros, and without a directory no test could run, so the
  // process stops.
  if (!mkdtemp(tmpl)) std::abort();
  dir = tmpl;
  // The environment belongs to the whole process, so the ServerDir built last is the one in force.
  setenv("QORX_SQLITE_DIR", dir.c_str(), 1);
  add_database(dbname, sql);
}

ServerDir::~ServerDir() { std::filesystem::remove_all(dir); }

void ServerDir::add_database(const char* dbname, const char* sql) const {
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/" + dbname + ".db").c_str(), &db);
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Bad fixture SQL is recorded as a failure, but the clean-up below still runs.
    ADD_FAILURE() << "fixture SQL: " << (err ? err : "?");
  }
  sqlite3_free(err);
  sqlite3_close(db);
}

Client::Client(const char* dbname, const char* password) : be(sqlite_backend()) {
  be->init();
  LoginSettings login;
  login.user = "calread";
  login.password = password;
  // The address serves only as a handle; the report functions above do not look at it.
  conn = be->open(login, "EMBEDDED", reinterpret_cast<DBPROCESS*>(this));
  // A failed use closes the connection and leaves conn null, just as a failed open does.
  if (conn && dbname && be->use(conn, dbname) != SUCCEED) {
    be->close(conn);
    conn = nullptr;
  }
}

Client::~Client() {
  if (conn) be->close(conn);
}

RETCODE Client::exec(const std::string& sql) {
  be->cmd(conn, sql.c_str());
  RETCODE rc = be->sqlexec(conn);
  if (rc != SUCCEED) return rc;
  // All results are fetched and their rows discarded, so that the connection is free for the next
  // command.
  while ((rc = be->results(conn)) != NO_MORE_RESULTS) {
    if (rc == FAIL) return FAIL;
    while (be->nextrow(conn) == REG_ROW) {
    }
  }
  return SUCCEED;
}

std::vector<std::string> Client::query(const std::string& sql) {
  std::vector<std::string> out;
  be->cmd(conn, sql.c_str());
  if (be->sqlexec(conn) != SUCCEED) return {"FAIL"};
  RETCODE rc;
  while ((rc = be->results(conn)) != NO_MORE_RESULTS) {
    if (rc == FAIL) {
      // A failed result is noted and the loop moves on, whereas exec stops at the first one.
      out.push_back("FAIL");
      continue;
    }
    const int n = be->numcols(conn);
    // Each buffer has 256 zeroed bytes, one more than the bind length of 255, to leave room for
    // the terminator. They are declared outside the row loop because every nextrow fills them
    // again.
    std::vector<std::vector<char>> bufs(static_cast<std::size_t>(n), std::vector<char>(256));
    for (int i = 0; i < n; ++i) {
      be->bind(conn, i + 1, DBC_STRINGBIND, 255, reinterpret_cast<BYTE*>(bufs[i].data()));
    }
    STATUS st;
    while ((st = be->nextrow(conn)) == REG_ROW) {
      std::string row;
      for (int i = 0; i < n; ++i) {
        if (i) row += '|';
        row += bufs[static_cast<std::size_t>(i)].data();
      }
      out.push_back(row);
    }
    if (st == FAIL) out.push_back("FAIL");
  }
  return out;
}

}  // namespace sqlite_test
}  // namespace dbc
