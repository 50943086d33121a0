// A run of gantrel on a copy of the example calibration database that the
// test may change first, on whichever client the test process is given: the
// embedded client, or FreeTDS and the peer when TDSPEER_SERVER is set.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gantrel_e2e/run_program.h"
#include "tests/tdspeer/peer_env.h"

namespace e2e {

// Runs an SQL script on a database file directly.
inline bool sqlite_script(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
            sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  return ok;
}

class DbFixture : public testing::Test {
 protected:
  std::string dir;  // scratch directory of this test
  std::string top;  // VELM_TOP: a copy of the example top directory
  std::string db;   // the calibration database the run reads
  std::vector<std::string> env;

  void SetUp() override {
    namespace fs = std::filesystem;
    char name[] = "/tmp/gantrel_dbXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    top = dir + "/top";
    fs::create_directories(top);
    fs::copy(EXAMPLE_TOP "/data", top + "/data", fs::copy_options::recursive);
    std::string acarea = dir + "/acarea";
    fs::create_directories(acarea);
    std::string server = "embedded";
    std::string dbdir = dir + "/db";
    if (tdspeer::through_peer()) {
      server = tdspeer::peer_server();
      dbdir = tdspeer::peer_dbdir();
      env.push_back("DSQUERY=" + server);
    } else {
      fs::create_directories(dbdir);
      env.push_back("QORX_SQLITE_DIR=" + dbdir);
    }
    env.push_back("VELM_SERVER_2=" + server);
    for (const char* f : {"velm_ops.db", "master.db"})
      fs::copy_file(std::string(EXAMPLE_DB_DIR) + "/" + f, dbdir + "/" + f,
                    fs::copy_options::overwrite_existing);
    db = dbdir + "/velm_ops.db";
    std::ofstream(acarea + "/calread.dat") << server << " calread-example\n";
    env.push_back("ACAREA=" + acarea);
    env.push_back("VELM_TOP=" + top);
    for (const char* keep : {"FREETDSCONF", "TDSVER", "HOME"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Puts the example database back, for the next case of a table.
  void restore_db() {
    ASSERT_TRUE(std::filesystem::copy_file(std::string(EXAMPLE_DB_DIR) + "/velm_ops.db", db,
                                           std::filesystem::copy_options::overwrite_existing));
  }

  run_result gantrel(const std::string& date, const std::string& output) {
    return run({GANTREL_EXE, "date=" + date, output}, env, dir);
  }

  // The TIME | COMPNAME | FILENAME of each row of a written table.
  std::vector<std::string> rows_of(const std::string& table) { return lines_of(table, false); }

  // The same with the COMMENT.
  std::vector<std::string> whole_rows_of(const std::string& table) { return lines_of(table, true); }

 private:
  std::vector<std::string> lines_of(const std::string& table, bool comment) {
    run_result d = run({DUMP_EXE, table}, {}, dir);
    EXPECT_EQ(d.status, 0) << d.err;
    std::vector<std::string> rows;
    std::size_t at = d.out.find("TIME | COMPNAME | FILENAME | COMMENT\n");
    if (at == std::string::npos) return rows;
    std::string body = d.out.substr(at);
    for (std::size_t p = body.find('\n') + 1, q; (q = body.find('\n', p)) != std::string::npos;
         p = q + 1) {
      std::string line = body.substr(p, q - p);
      rows.push_back(comment ? line : line.substr(0, line.rfind(" | ")));
    }
    return rows;
  }
};

}  // namespace e2e
