// Logins of the embedded server.
//
// The server's logins live where a server keeps them, in its master database:
// the file master.db in the QORX_SQLITE_DIR directory, table
//   syslogins(name text primary key, salt text, pwhash text)
// where pwhash is the lower-case hex SHA-256 digest of salt followed by the
// password, so that no password is stored as text. A login is accepted when
// its user has a row there and the digests agree. Without master.db (or
// without the table) the directory has no logins defined and every login is
// accepted: whoever can read the database files can read the data anyway, so
// the files' permissions are then the only guard.
#pragma once

#include <string>

namespace dbc::sqlite {

// True when `user` may log in with `password`. Never prints or logs the password.
bool login_accepted(const std::string& dir, const std::string& user, const std::string& password);

}  // namespace dbc::sqlite
