// Builds an SQLite database file from an SQL script, for the example data.
//
//   gantrel_load_sql OUT.db SCRIPT.sql
//
// The database is built beside OUT.db under a temporary name and renamed into
// place only when the whole script ran, so a failed build never leaves a
// half-made database where a run would take it for the real one.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gantrel_load_sql OUT.db SCRIPT.sql\n");
    return 2;
  }
  const std::string out = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gantrel_load_sql: cannot read %s\n", argv[2]);
    return 1;
  }
  std::ostringstream script;
  script << in.rdbuf();

  const std::string tmp = out + ".tmp";
  std::remove(tmp.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "gantrel_load_sql: cannot create %s: %s\n", tmp.c_str(),
                 sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  char* err = nullptr;
  const std::string sql = "BEGIN;\n" + script.str() + "\nCOMMIT;";
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "gantrel_load_sql: %s: %s\n", argv[2], err ? err : "failed");
    sqlite3_free(err);
    sqlite3_close(db);
    std::remove(tmp.c_str());
    return 1;
  }
  if (sqlite3_close(db) != SQLITE_OK || std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "gantrel_load_sql: cannot write %s\n", out.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
