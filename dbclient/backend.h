// How a client plugs in behind the DB-Library calls of dblib.h.
//
// dbclient/dblib.cpp owns LOGINREC and DBPROCESS, the global message and error
// handlers and the choice of client; each client fills one Backend table. A
// client reports server messages and library errors through report_msg and
// report_err with the DBPROCESS it was opened for, so that the handlers always
// see the handle the caller holds.
#pragma once

#include <string>

#include "dbclient/dblib.h"

namespace dbc {

// Settings gathered by dblogin/dbsetlname/dbsetlbool, handed to the client at open.
struct LoginSettings {
  std::string user;         // DBSETUSER
  std::string password;     // DBSETPWD; never printed or logged
  std::string app;          // DBSETAPP; empty when not set
  std::string host;         // DBSETHOST
  bool encrypt = false;     // DBSETENCRYPT asked for
};

// One client. Every function takes the client's own connection pointer `conn`
// (what open returned); the calls mirror dblib.h one for one.
struct Backend {
  const char* name;  // "sqlite" or "freetds"
  bool (*init)();
  // The client refuses items it cannot honour (FreeTDS refuses DBSETENCRYPT).
  bool (*login_bool_ok)(int which, int value);
  void* (*open)(const LoginSettings& login, const char* server, DBPROCESS* owner);
  RETCODE (*use)(void* conn, const char* name);
  RETCODE (*setopt)(void* conn, int option, const char* char_param, int int_param);
  void (*close)(void* conn);
  bool (*dead)(void* conn);
  RETCODE (*cmd)(void* conn, const char* text);
  void (*freebuf)(void* conn);
  void (*setinterrupt)(void* conn, DB_DBCHKINTR_FUNC chk, DB_DBHNDLINTR_FUNC hndl);
  RETCODE (*sqlexec)(void* conn);
  RETCODE (*sqlok)(void* conn);
  RETCODE (*results)(void* conn);
  RETCODE (*morecmds)(void* conn);
  RETCODE (*rows)(void* conn);
  int (*numcols)(void* conn);
  char* (*colname)(void* conn, int column);
  int (*coltype)(void* conn, int column);
  RETCODE (*bind)(void* conn, int column, int vartype, DBINT varlen, BYTE* varaddr);
  RETCODE (*setnull)(void* conn, int bindtype, int bindlen, BYTE* bindval);
  STATUS (*nextrow)(void* conn);
  BYTE* (*data)(void* conn, int column);
  DBINT (*datlen)(void* conn, int column);
  RETCODE (*datecrack)(void* conn, DBDATEREC* di, DBDATETIME* dt);
  RETCODE (*canquery)(void* conn);
  RETCODE (*cancel)(void* conn);
  DBINT (*count)(void* conn);
  RETCODE (*cmdrow)(void* conn);
  RETCODE (*rpcinit)(void* conn, const char* name, DBSMALLINT options);
  RETCODE (*rpcparam)(void* conn, const char* name, BYTE status, int type, DBINT maxlen,
                      DBINT datalen, BYTE* value);
  RETCODE (*rpcsend)(void* conn);
  DBINT (*retstatus)(void* conn);
  int (*numrets)(void* conn);
  char* (*retname)(void* conn, int retnum);
  int (*rettype)(void* conn, int retnum);
  int (*retlen)(void* conn, int retnum);
  BYTE* (*retdata)(void* conn, int retnum);
  DBINT (*convert)(void* conn, int srctype, const BYTE* src, DBINT srclen, int desttype,
                   BYTE* dest, DBINT destlen);  // null: the client converts nothing
};

// The two clients.
const Backend* sqlite_backend();    // dbclient/sqlite
const Backend* freetds_backend();   // dbclient/freetds

// Tests: while `backend` is not null, every login record made afterwards is
// served by it instead of the client the environment chooses; null goes back.
void set_backend_override(const Backend* backend);

// Handlers installed through dbmsghandle/dberrhandle; a client calls these.
// Each returns what the handler returned (0, or INT_CANCEL when none is set).
int report_msg(DBPROCESS* owner, DBINT msgno, int msgstate, int severity, const char* text,
               const char* server, const char* proc, int line);
int report_err(DBPROCESS* owner, int severity, int dberr, int oserr, const char* dberrstr,
               const char* oserrstr);

}  // namespace dbc
