// Server messages of the embedded server: numbers, severities and texts as
// the server sends them, and the translation of SQLite's failures into them.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace dbc::sqlite {

struct ServerMsg {
  int number = 0;     // server message number
  int severity = 0;   // 10 and below: information
  std::string text;
};

// The message of `number` with its one argument put in; unknown numbers give
// the generic message with `arg` as its text.
ServerMsg server_msg(int number, std::string_view arg = {}, std::string_view arg2 = {});

// Message numbers used by the client.
inline constexpr int kMsgSyntax = 102;
inline constexpr int kMsgUnknownObject = 208;
inline constexpr int kMsgMustDeclare = 137;
inline constexpr int kMsgUseInTran = 226;
inline constexpr int kMsgOverflow = 247;   // a stored value too large for its column's type
inline constexpr int kMsgConversion = 249;    // a value that does not convert (the type is the 2nd argument)
inline constexpr int kMsgNoDatabase = 911;
inline constexpr int kMsgDatabaseBroken = 926;
inline constexpr int kMsgDeadlock = 1205;
inline constexpr int kMsgDuplicateKey = 2601;
inline constexpr int kMsgNoProcedure = 2812;
inline constexpr int kMsgDropTable = 3701;
inline constexpr int kMsgDropIndex = 3702;  // key of the index form of 3701 (sent as 3701)
inline constexpr int kMsgCommitNoTran = 3902;
inline constexpr int kMsgRollbackNoTran = 3903;
inline constexpr int kMsgLoginFailed = 4002;
inline constexpr int kMsgChangedDatabase = 5701;
inline constexpr int kMsgGeneric = 50000;  // any other SQLite failure, with SQLite's text

// The message for a failed SQLite call: `rc` is the extended result code, `what`
// the statement's verb ("drop" turns a missing table into 3701). `db` is asked
// for the index behind a duplicate key. `spid` numbers the connection in 1205.
ServerMsg msg_from_sqlite(sqlite3* db, int rc, std::string_view errmsg, std::string_view verb,
                          int spid);

}  // namespace dbc::sqlite
