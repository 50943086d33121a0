/*
 * Gives SQLite the server's own LIKE, a lookup of table ids, the session counters and a date
 * normaliser. SQLite calls the fn_ callbacks while a statement runs; those that need session state
 * receive the SessionVars pointer that register_sql_functions handed over as user data, so they
 * see its values at that moment. fn_date also writes to it, recording the offending value before
 * it fails the statement. A callback that returns without setting a result yields SQL null.
 */
#include "dbclient/sqlite/sql_functions.h"

#include <sqlite3.h>

#include <string>

#include "dbclient/sqlite/server_date.h"

namespace dbc::sqlite {
namespace {

// One element of a LIKE pattern.
struct Elem {
  enum Kind { literal, any_one, any_run, set } kind = literal;
  std::size_t len = 1;        // pattern bytes it takes
  unsigned char c = 0;        // literal
  std::string_view body;      // set: the text between the brackets, without a leading ^
  bool negated = false;       // set: [^...]
};

// Reads the element that begins at p[i]; i must be below p.size(). The escape test comes first so
// that an escaped %, _ or [ is a literal: with escape '!', "!%" gives c = '%' and len = 2. An
// escape character at the very end has nothing to escape and is read like any other.
Elem element_at(std::string_view p, std::size_t i, char escape) {
  Elem e;
  const char ch = p[i];
  if (escape && ch == escape && i + 1 < p.size()) {
    e.c = static_cast<unsigned char>(p[i + 1]);
    e.len = 2;
    return e;
  }
  if (ch == '%') {
    e.kind = Elem::any_run;
    return e;
  }
  if (ch == '_') {
    e.kind = Elem::any_one;
    return e;
  }
  if (ch == '[') {
    // The first character after '[' (or after "[^") may be ']' itself.
    std::size_t b = i + 1;
    bool neg = false;
    if (b < p.size() && p[b] == '^') {
      neg = true;
      ++b;
    }
    // Searching from b + 1 keeps a leading ']' as a member: "[]a]" at i = 0 has b = 1 and close =
    // 3, so the body is "]a" and len is 4. Without a closing bracket the '[' becomes a literal.
    const std::size_t close = p.find(']', b + 1 <= p.size() ? b + 1 : b);
    if (b < p.size() && close != std::string_view::npos) {
      e.kind = Elem::set;
      e.body = p.substr(b, close - b);
      e.negated = neg;
      e.len = close + 1 - i;
      return e;
    }
  }
  e.c = static_cast<unsigned char>(ch);
  return e;
}

// A range needs a character on both sides of the hyphen, so in "a-" both stand for themselves. For
// "a-cx", k = 0 tests a to c, then the loop moves on to the x.
bool set_has(std::string_view body, unsigned char c) {
  for (std::size_t k = 0; k < body.size(); ++k) {
    const auto lo = static_cast<unsigned char>(body[k]);
    if (k + 2 < body.size() && body[k + 1] == '-') {
      const auto hi = static_cast<unsigned char>(body[k + 2]);
      if (c >= lo && c <= hi) return true;
      k += 2;
    } else if (c == lo) {
      return true;
    }
  }
  return false;
}

bool elem_matches(const Elem& e, unsigned char c) {
  switch (e.kind) {
    case Elem::literal: return e.c == c;
    case Elem::any_one: return true;
    case Elem::set: return set_has(e.body, c) != e.negated;
    case Elem::any_run: break;
  }
  return false;
}

void fn_like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // result null
  }
  auto text = [&](int i) {
    // The text call comes before the byte count because it may convert the value, and the count
    // must describe the converted text.
    const unsigned char* t = sqlite3_value_text(argv[i]);
    return std::string_view(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")),
                            static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
  };
  char escape = 0;
  if (argc == 3) {
    const std::string_view e = text(2);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = e[0];
  }
  sqlite3_result_int(ctx, like_match(text(0), text(1), escape) ? 1 : 0);
}

void fn_object_id(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const unsigned char* raw = sqlite3_value_text(argv[0]);
  if (!raw) return;
  std::string name(reinterpret_cast<const char*>(raw));
  // "db..name", "db.owner.name" and "owner.name" all name `name`.
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(0, dot + 1);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* st = nullptr;
  // Ids of temporary objects are shifted, so rowid 5 in temp gives 1000000005 and stays apart from
  // rowid 5 in main. No match leaves the result null.
  const char* sql =
      "SELECT rowid + 1000000000 FROM temp.sqlite_schema WHERE name = ?1 AND type IN "
      "('table','view') UNION ALL SELECT rowid FROM main.sqlite_schema WHERE name = ?1 AND type "
      "IN ('table','view') LIMIT 1";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    return;
  }
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) sqlite3_result_int64(ctx, sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
}

void fn_rowcount(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, static_cast<SessionVars*>(sqlite3_user_data(ctx))->rowcount);
}

void fn_trancount(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int(ctx, static_cast<SessionVars*>(sqlite3_user_data(ctx))->trancount);
}

void fn_error(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int(ctx, static_cast<SessionVars*>(sqlite3_user_data(ctx))->error);
}

void fn_date(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return;  // result null
  auto* vars = static_cast<SessionVars*>(sqlite3_user_data(ctx));
  const unsigned char* raw = sqlite3_value_text(argv[0]);
  const std::string_view text(raw ? reinterpret_cast<const char*>(raw) : "",
                              static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  DateParts d;
  // Only text can be a date: a number or bytes in a date column are no date
  // whatever their digits.
  if (type == SQLITE_TEXT && (parse_iso_date(text, d) || parse_server_date(text, d))) {
    const std::string iso = format_iso_date(d);
    sqlite3_result_text(ctx, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
    return;
  }
  // Set before the error so that the failure can be told from others and the value quoted; at most
  // 60 bytes are kept.
  vars->date_failed = true;
  vars->bad_date.assign(text.substr(0, 60));
  sqlite3_result_error(ctx, kNotADate, -1);
}

}  // namespace

// Greedy match that goes back to the latest % alone. For "%ab" and "aab" the % first takes
// nothing, 'b' fails at the second 'a', and the retry from vi = 1 succeeds.
bool like_match(std::string_view p, std::string_view v, char escape) {
  std::size_t pi = 0, vi = 0;
  std::size_t star_p = std::string_view::npos, star_v = 0;
  while (vi < v.size()) {
    if (pi < p.size()) {
      const Elem e = element_at(p, pi, escape);
      if (e.kind == Elem::any_run) {
        star_p = pi + e.len;
        star_v = vi;
        pi = star_p;
        continue;
      }
      if (elem_matches(e, static_cast<unsigned char>(v[vi]))) {
        pi += e.len;
        ++vi;
        continue;
      }
    }
    // Let the last % take one more character and try again from there.
    if (star_p == std::string_view::npos) return false;
    pi = star_p;
    vi = ++star_v;
  }
  // The value is used up, so the rest of the pattern must be % elements: an empty value matches
  // "%" but not "_".
  while (pi < p.size()) {
    const Elem e = element_at(p, pi, escape);
    if (e.kind != Elem::any_run) return false;
    pi += e.len;
  }
  return true;
}

bool register_sql_functions(sqlite3* db, SessionVars* vars) {
  // Deterministic tells SQLite that equal arguments give equal results. The counters and object_id
  // go without it, since their answers change as statements run.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  return sqlite3_create_function(db, "like", 2, flags, nullptr, fn_like, nullptr, nullptr) ==
             SQLITE_OK &&
         sqlite3_create_function(db, "like", 3, flags, nullptr, fn_like, nullptr, nullptr) ==
             SQLITE_OK &&
         sqlite3_create_function(db, "object_id", 1, SQLITE_UTF8, nullptr, fn_object_id, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, "qx_rowcount", 0, SQLITE_UTF8, vars, fn_rowcount, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, "qx_trancount", 0, SQLITE_UTF8, vars, fn_trancount, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, "qx_error", 0, SQLITE_UTF8, vars, fn_error, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, "qx_date", 1, flags, vars, fn_date, nullptr, nullptr) ==
             SQLITE_OK;
}

}  // namespace dbc::sqlite
