/*
 * Fills numbered message templates and chooses the one that fits a failed SQLite call.
 * msg_from_sqlite looks at the result code first, for locks and for unique and not-null failures,
 * and then at the wording of the error text. It cuts the names out of that text and hands them to
 * server_msg; a text that fits no pattern goes out whole in the generic message. The patterns
 * repeat SQLite's own wording, so they have to follow it if it changes.
 */
#include "dbclient/sqlite/server_msgs.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace dbc::sqlite {
namespace {

struct MsgDef {
  int number;
  int severity;
  const char* text;  // %1 and %2 stand for the arguments
};

// The generic message has to stay last, since server_msg falls back on the last entry. Otherwise
// the order is free as long as each number occurs once.
constexpr MsgDef kMsgs[] = {
    {102, 15, "Incorrect syntax near '%1'."},
    {105, 15, "Unclosed quote before the character string '%1'."},
    {113, 15, "Missing end comment mark '*/'."},
    {137, 15, "Must declare variable '%1'."},
    {207, 16, "Invalid column name '%1'."},
    {208, 16,
     "%1 not found. Specify owner.objectname or use sp_help to check whether the object exists "
     "(sp_help may produce lots of output)."},
    {226, 16, "USE command not allowed within multi-statement transaction."},
    {249, 16, "Syntax error during implicit conversion of VARCHAR value '%1' to a %2 field."},
    {515, 16,
     "Attempt to insert NULL value into column '%1', table '%2'; column does not allow nulls. "
     "Update fails."},
    {911, 11,
     "Attempt to locate entry in sysdatabases for database '%1' by name failed - no entry found "
     "under that name. Make sure that name is entered properly."},
    {926, 14, "Database '%1' cannot be opened: %2"},
    {247, 16, "Arithmetic overflow during implicit conversion of VARCHAR value '%1' to a %2 field."},
    {306, 16,
     "TEXT and IMAGE datatypes may not be used in the WHERE or HAVING clause, except with the "
     "LIKE predicate."},
    {1205, 13,
     "Your server command (family id #0, process id #%1) was deadlocked with another process and "
     "has been chosen as deadlock victim. Re-run your command."},
    {1913, 16, "There is already an index on table '%1' named '%2'."},
    {2601, 14, "Attempt to insert duplicate key row in object '%1' with unique index '%2'"},
    {2714, 16, "There is already an object named '%1' in the database."},
    {2812, 16,
     "Stored procedure '%1' not found. Specify owner.objectname or use sp_help to check whether "
     "the object exists (sp_help may produce lots of output)."},
    {3701, 11, "Cannot drop the table '%1', because it doesn't exist in the system catalogs."},
    {3702, 11, "Cannot drop the index '%1', because it doesn't exist in the system catalogs."},
    {3902, 16, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {3903, 16, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {4002, 14, "Login failed."},
    {5701, 10, "Changed database context to '%1'."},
    {50000, 16, "%1"},
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "main.t" and "temp.t" name the table t.
std::string strip_schema(std::string_view name) {
  for (std::string_view p : {"main.", "temp."}) {
    if (starts_with(name, p)) return std::string(name.substr(p.size()));
  }
  return std::string(name);
}

// An index made by the translation is called "table.index"; the server shows the index part.
std::string index_shown(std::string_view name) {
  const auto dot = name.find('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string unquote(std::string_view s) {
  // The size test keeps a lone quote from counting as both ends; unmatched quotes stay in the
  // text.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return std::string(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

// The unique index of `table` over exactly `cols` ("t.a, t.b" as SQLite lists them).
std::string unique_index_name(sqlite3* db, const std::string& table, std::string_view cols) {
  // "t.a, t.b" becomes a and b. The names are copied before the queries below run, because those
  // can replace the connection's error text, into which cols may point.
  std::vector<std::string> want;
  std::size_t p = 0;
  while (p < cols.size()) {
    std::size_t e = cols.find(", ", p);
    if (e == std::string_view::npos) e = cols.size();
    std::string_view one = cols.substr(p, e - p);
    const auto dot = one.rfind('.');
    want.emplace_back(dot == std::string_view::npos ? one : one.substr(dot + 1));
    // Steps over the comma and blank; after the last column this lands past the end and stops the
    // loop.
    p = e + 2;
  }
  std::string found;
  sqlite3_stmt* list = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1", -1,
                         &list, nullptr) != SQLITE_OK) {
    return found;
  }
  sqlite3_bind_text(list, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (found.empty() && sqlite3_step(list) == SQLITE_ROW) {
    const std::string index = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
    sqlite3_stmt* info = nullptr;
    // Sorted by place in the key, because the comparison with want depends on order: an index over
    // b, a does not match a, b.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", -1, &info,
                           nullptr) != SQLITE_OK) {
      break;
    }
    sqlite3_bind_text(info, 1, index.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> have;
    while (sqlite3_step(info) == SQLITE_ROW) {
      const unsigned char* n = sqlite3_column_text(info, 0);
      // SQLite gives a null name for an expression in an index; an empty string keeps its place in
      // the list.
      have.emplace_back(n ? reinterpret_cast<const char*>(n) : "");
    }
    sqlite3_finalize(info);
    if (have == want) found = index;
  }
  sqlite3_finalize(list);
  // SQLite makes up such names for the indexes behind PRIMARY KEY and UNIQUE constraints, so
  // sqlite_autoindex_orders_1 is shown as orders_pk. When no index matches, as with a rowid
  // primary key, the name stays empty.
  if (starts_with(found, "sqlite_autoindex_")) return table + "_pk";
  return index_shown(found);
}

}  // namespace

ServerMsg server_msg(int number, std::string_view arg, std::string_view arg2) {
  // An unknown number starts from the last entry and so also goes out with that entry's number and
  // severity.
  const MsgDef* def = &kMsgs[sizeof kMsgs / sizeof kMsgs[0] - 1];
  for (const MsgDef& d : kMsgs) {
    if (d.number == number) {
      def = &d;
      break;
    }
  }
  ServerMsg m{def->number, def->severity, {}};
  for (const char* c = def->text; *c; ++c) {
    // Arguments are appended and not scanned again, so a %2 inside a name stays as it is. Looking
    // at c[1] is within bounds even on the last character, where it is the terminator.
    if (c[0] == '%' && (c[1] == '1' || c[1] == '2')) {
      m.text += c[1] == '1' ? arg : arg2;
      ++c;
    } else {
      m.text += *c;
    }
  }
  return m;
}

ServerMsg msg_from_sqlite(sqlite3* db, int rc, std::string_view errmsg, std::string_view verb,
                          int spid) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
  // SQLITE_BUSY.
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return server_msg(kMsgDeadlock, std::to_string(spid));
  }
  // Compared in full, because the primary code SQLITE_CONSTRAINT is shared with other kinds such
  // as CHECK.
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
    constexpr std::string_view kHead = "UNIQUE constraint failed: ";
    std::string_view cols = starts_with(errmsg, kHead) ? errmsg.substr(kHead.size()) : "";
    // From "t.a, t.b" the part before the first dot names the table; the whole list goes on to
    // find the index.
    const auto dot = cols.find('.');
    const std::string table(dot == std::string_view::npos ? "" : cols.substr(0, dot));
    return server_msg(kMsgDuplicateKey, table, unique_index_name(db, table, cols));
  }
  if (rc == SQLITE_CONSTRAINT_NOTNULL) {
    constexpr std::string_view kHead = "NOT NULL constraint failed: ";
    std::string_view col = starts_with(errmsg, kHead) ? errmsg.substr(kHead.size()) : "";
    const auto dot = col.rfind('.');
    if (dot == std::string_view::npos) return server_msg(515, col, "");
    // Column first, then table, as the template of 515 numbers them: "t.a" gives a and t.
    return server_msg(515, col.substr(dot + 1), col.substr(0, dot));
  }
  struct Pattern {
    std::string_view head;
    int number;
  };
  // The heads "table " and "index " are short enough to begin other errors, so they count only
  // when " already exists" follows; otherwise the search goes on.
  static constexpr Pattern kPatterns[] = {
      {"no such table: ", kMsgUnknownObject}, {"no such index: ", kMsgDropIndex},
      {"no such column: ", 207},              {"table ", 2714},
      {"index ", 1913},
  };
  for (const Pattern& p : kPatterns) {
    if (!starts_with(errmsg, p.head)) continue;
    std::string_view rest = errmsg.substr(p.head.size());
    if (p.number == 2714 || p.number == 1913) {
      const auto end = rest.find(" already exists");
      if (end == std::string_view::npos) continue;
      const std::string name = strip_schema(unquote(rest.substr(0, end)));
      if (p.number == 2714) return server_msg(2714, name);
      const auto dot = name.find('.');
      // An index named "t.i" gives table t and index i; without a dot the table is left empty.
      return server_msg(1913, dot == std::string::npos ? "" : name.substr(0, dot),
                        index_shown(name));
    }
    const std::string name = strip_schema(rest);
    // The same SQLite error has two server messages: a missing table is 3701 in a drop and 208
    // elsewhere.
    if (p.number == kMsgUnknownObject && verb == "drop") return server_msg(kMsgDropTable, name);
    if (p.number == kMsgDropIndex) {
      ServerMsg m = server_msg(kMsgDropIndex, index_shown(name));
      m.number = kMsgDropTable;  // the server numbers both forms 3701
      return m;
    }
    return server_msg(p.number, name);
  }
  constexpr std::string_view kNear = "near \"";
  if (starts_with(errmsg, kNear)) {
    // near "FROM": syntax error gives the token FROM.
    std::string_view rest = errmsg.substr(kNear.size());
    const auto end = rest.find("\": syntax error");
    if (end != std::string_view::npos) return server_msg(kMsgSyntax, rest.substr(0, end));
  }
  // The statement ended too early, so there is no token to show.
  if (errmsg == "incomplete input") return server_msg(kMsgSyntax, "");
  constexpr std::string_view kToken = "unrecognized token: \"";
  if (starts_with(errmsg, kToken)) {
    std::string_view rest = errmsg.substr(kToken.size());
    // Drops the closing quote; the size test keeps an empty rest from wrapping the unsigned length
    // around.
    return server_msg(kMsgSyntax, rest.substr(0, rest.size() ? rest.size() - 1 : 0));
  }
  return server_msg(kMsgGeneric, errmsg);
}

}  // namespace dbc::sqlite
