// Floating-point traps across the dispatcher: a program may run with traps
// on (the host start-up turns them on for the whole process), while the
// embedded client computes overflows and NaNs in the statements it is given.
// Each case runs in a child process, since a trap that gets through ends it.
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dbclient/backend.h"
#include "dbclient/dblib.h"

namespace {

constexpr int kTraps = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;

// Overflow (1e308 * 10) and an invalid operation (inf - inf), each computed by SQLite.
constexpr const char* kStatement = "select 1e308 * 10, (1e308 * 10) - (1e308 * 10)";

// Runs kStatement through the DB-Library calls on the embedded client and
// reads its row; the exit status tells what happened.
[[noreturn]] void run_statement_with_traps_on() {
  if (dbc::dbinit() != dbc::SUCCEED) std::_Exit(10);
  dbc::LOGINREC* login = dbc::dblogin();
  dbc::dbsetlname(login, "fp_traps", dbc::DBSETUSER);
  dbc::DBPROCESS* db = dbc::dbopen(login, "FPTRAPS");
  dbc::dbloginfree(login);
  if (db == nullptr) std::_Exit(11);

  feenableexcept(kTraps);
  double big = 0;
  int rc = dbc::dbcmd(db, kStatement) == dbc::SUCCEED && dbc::dbsqlexec(db) == dbc::SUCCEED &&
           dbc::dbresults(db) == dbc::SUCCEED &&
           dbc::dbbind(db, 1, dbc::DBC_FLT8BIND, 0, reinterpret_cast<dbc::BYTE*>(&big)) ==
               dbc::SUCCEED;
  if (!rc) std::_Exit(12);
  int rows = 0;
  while (dbc::dbnextrow(db) == dbc::REG_ROW) ++rows;
  if (rows != 1) std::_Exit(13);
  // The caller's traps are as it set them, and the overflow inside the client
  // left no flag behind.
  if (fegetexcept() != kTraps) std::_Exit(14);
  if (std::fetestexcept(kTraps) != 0) std::_Exit(15);
  fedisableexcept(kTraps);
  if (!(big > 1e308)) std::_Exit(16);  // infinity, as the server computed it
  dbc::dbclose(db);
  std::_Exit(0);
}

// The same statement straight into the embedded client, not masked by the
// dispatcher: shows that the statement does raise a trap.
[[noreturn]] void run_statement_unmasked() {
  const dbc::Backend* be = dbc::sqlite_backend();
  if (!be->init()) std::_Exit(10);
  dbc::LoginSettings login;
  login.user = "fp_traps";
  void* conn = be->open(login, "FPTRAPS", nullptr);
  if (conn == nullptr) std::_Exit(11);
  feenableexcept(kTraps);
  if (be->cmd(conn, kStatement) == dbc::SUCCEED && be->sqlexec(conn) == dbc::SUCCEED &&
      be->results(conn) == dbc::SUCCEED) {
    while (be->nextrow(conn) == dbc::REG_ROW) {
    }
  }
  std::_Exit(0);
}

// Runs `body` in a child, with the embedded server's directory a fresh one.
int run_in_child(void (*body)()) {
  std::string dir = (std::filesystem::temp_directory_path() / "fp_traps.XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return -1;
  ::setenv("QORX_SQLITE_DIR", dir.c_str(), 1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) body();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unsetenv("QORX_SQLITE_DIR");
  std::filesystem::remove_all(dir);
  return status;
}

TEST(FpTraps, StatementThatOverflowsRunsThroughTheDispatcher) {
  const int status = run_in_child(run_statement_with_traps_on);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FpTraps, TheStatementDoesTrapWithoutTheDispatcher) {
  const int status = run_in_child(run_statement_unmasked);
  // Killed by SIGFPE, or ended by the sanitizer's handler of it.
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
