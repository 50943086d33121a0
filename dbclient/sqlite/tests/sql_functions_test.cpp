/*
 * Checks the server-style LIKE matcher directly, then the SQL functions as SQLite calls them. The
 * second part runs through a small fixture that opens an in-memory database, registers the
 * functions with a pointer to its session variables, and reduces a query to the text of its first
 * column.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "dbclient/sqlite/sql_functions.h"

namespace dbc::sqlite {
namespace {

TEST(Like, ServerPatterns) {
  struct Case {
    const char* pattern;
    const char* value;
    bool match;
  };
  const Case cases[] = {
      {"%.FITS", "A_THR.FITS", true},
      {"%.FITS", "a_thr.fits", false},  // case matters, as on the server
      {"%.FITS", "A.FITS.TAB", false},
      {"a_c", "abc", true},
      {"a_c", "ac", false},
      {"%", "", true},
      {"", "", true},
      {"", "a", false},
      {"a%b%c", "aXXbYYc", true},
      {"a%b%c", "aXXcYYb", false},
      {"%ab", "aab", true},
      {"[ab]x", "bx", true},
      {"[a-c]x", "cx", true},
      {"[^a-c]x", "cx", false},
      {"[^a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[x", "[x", true},  // an unclosed bracket is a plain character
      {"%%%a", "ba", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(like_match(c.pattern, c.value, 0), c.match) << c.pattern << " / " << c.value;
  }
  // With an escape character given, the percent sign after it is literal, so the pattern accepts
  // 10% but not 100.
  EXPECT_TRUE(like_match("10!%", "10%", '!'));
  EXPECT_FALSE(like_match("10!%", "100", '!'));
}

struct Db {
  sqlite3* db = nullptr;
  SessionVars vars;
  Db() {
    sqlite3_open(":memory:", &db);
    register_sql_functions(db, &vars);
  }
  // The destructor body runs before the members are destroyed, so the connection closes while the
  // session variables it points to still exist.
  ~Db() { sqlite3_close(db); }
  // Returns <error> when the statement does not prepare or yields no row, and <null> for an SQL
  // null, so the two cases stay distinct.
  std::string one(const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      // The text belongs to the statement, so it is copied before the finalize below frees it.
      out = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(st);
    return out;
  }
};

TEST(SqlFunctions, InSqlite) {
  Db d;
  // SQLite's built-in LIKE ignores ASCII case and would give 1 here; 0 shows that the registered
  // function replaced it.
  EXPECT_EQ(d.one("SELECT 'A.FITS' LIKE '%.fits'"), "0");
  EXPECT_EQ(d.one("SELECT 'A.FITS' LIKE '%.FITS'"), "1");
  EXPECT_EQ(d.one("SELECT 'A%B' LIKE 'A\\%B' ESCAPE '\\'"), "1");
  EXPECT_EQ(d.one("SELECT NULL LIKE 'a'"), "<null>");
  EXPECT_EQ(d.one("SELECT object_id('t')"), "<null>");
  sqlite3_exec(d.db, "CREATE TABLE t (a int); CREATE TEMP TABLE \"#x\" (a int)", nullptr, nullptr,
               nullptr);
  EXPECT_NE(d.one("SELECT object_id('t')"), "<null>");
  EXPECT_NE(d.one("SELECT object_id('db..t')"), "<null>");
  EXPECT_NE(d.one("SELECT object_id('tempdb..#x')"), "<null>");
  EXPECT_NE(d.one("SELECT object_id('#x')"), d.one("SELECT object_id('t')"));
  // The variables change after registration, so the functions must read them through the pointer
  // at call time.
  d.vars.rowcount = 7;
  d.vars.trancount = 2;
  d.vars.error = 208;
  EXPECT_EQ(d.one("SELECT qx_rowcount()"), "7");
  EXPECT_EQ(d.one("SELECT qx_trancount()"), "2");
  EXPECT_EQ(d.one("SELECT qx_error()"), "208");
}

}  // namespace
}  // namespace dbc::sqlite
