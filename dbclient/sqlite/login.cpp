/*
 * Decides a login by hashing the stored salt followed by the given password and comparing hex
 * digests. Each call opens master.db read-only and closes it again, so nothing is cached and a
 * changed row counts from the next login.
 */
#include "dbclient/sqlite/login.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "dbclient/sqlite/sha256.h"

namespace dbc::sqlite {
namespace {

// Compares two digests in time that does not depend on where they differ.
bool same_digest(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of all positions; leaving the loop at the first difference would
  // make the time depend on its place.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

bool login_accepted(const std::string& dir, const std::string& user, const std::string& password) {
  const std::string path = dir + "/master.db";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // no logins defined
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so it is closed here too.
    sqlite3_close(db);
    return false;
  }
  bool accepted = false;
  sqlite3_stmt* q = nullptr;
  int rc = sqlite3_prepare_v2(
      db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'syslogins'", -1, &q,
      nullptr);
  const bool has_table = rc == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW &&
                         sqlite3_column_int(q, 0) > 0;
  // Opening does not yet read the file's content; the first prepare does, so a file that is no
  // database shows up here.
  const bool schema_read = rc == SQLITE_OK;
  sqlite3_finalize(q);
  if (!schema_read) {
    accepted = false;  // a master.db that cannot be read refuses everyone
  } else if (!has_table) {
    accepted = true;
  } else if (sqlite3_prepare_v2(db, "SELECT salt, pwhash FROM syslogins WHERE name = ?1", -1, &q,
                                nullptr) == SQLITE_OK) {
    // Bound as a value, so quotes in a user name cannot change the statement.
    sqlite3_bind_text(q, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW) {
      const unsigned char* salt = sqlite3_column_text(q, 0);
      const unsigned char* hash = sqlite3_column_text(q, 1);
      // A null hash leaves the login refused, while a null salt counts as empty.
      if (hash) {
        const std::string given =
            sha256_hex(std::string(salt ? reinterpret_cast<const char*>(salt) : "") + password);
        std::string stored = reinterpret_cast<const char*>(hash);
        // Folds A to F to lower case, so a hash stored in either case compares alike.
        for (char& ch : stored) {
          if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
        }
        accepted = same_digest(given, stored);
      }
    }
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return accepted;
}

}  // namespace dbc::sqlite
