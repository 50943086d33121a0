// SQL functions that the embedded server adds to every SQLite connection.
//
//   like(pattern, value[, escape])  the server's LIKE: case-sensitive, with
//                                   % _ [abc] [a-z] [^abc]
//   object_id(name)                 a nonzero id when a table or view of that
//                                   name exists ("db..#t" and "owner.t" too)
//   qx_rowcount(), qx_trancount(), qx_error()
//                                   @@rowcount, @@trancount, @@error
//   qx_date(value)                  a stored date-time in whatever form the
//                                   server reads, as the ISO text that sorts
//                                   and compares in time order; null stays
//                                   null; a value that is no date fails the
//                                   statement (kNotADate)
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace dbc::sqlite {

// Server state that the functions read; owned by the connection.
struct SessionVars {
  long rowcount = 0;   // @@rowcount: rows of the last finished statement
  int trancount = 0;   // @@trancount: open begin tran
  int error = 0;       // @@error: message number of the last failed statement
  bool date_failed = false;  // qx_date met a value that is no date
  std::string bad_date;      // that value (the empty text too), when date_failed
};

// SQLite's error text when qx_date meets a value that is no date.
inline constexpr const char* kNotADate = "qx_date: stored value is no date";

// The server's LIKE match; `escape` 0 means none.
bool like_match(std::string_view pattern, std::string_view value, char escape);

// Adds the functions to `db`; `vars` must outlive the connection.
bool register_sql_functions(sqlite3* db, SessionVars* vars);

}  // namespace dbc::sqlite
