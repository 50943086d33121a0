// The embedded client's connection record, shared by the files that serve the
// DB-Library calls (session, batch, rows, procedure calls).
//
// One connection is one SQLite handle: on its own it holds an empty in-memory
// database; dbuse replaces it with the database file. Temporary tables live in
// the handle's temp schema and so are private to the connection.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "dbclient/backend.h"
#include "dbclient/sqlite/sql_functions.h"
#include "dbclient/sqlite/server_msgs.h"
#include "dbclient/sqlite/sql_lexer.h"
#include "dbclient/sqlite/test_hooks.h"
#include "dbclient/sqlite/value_convert.h"

namespace dbc::sqlite {

inline constexpr long kDefaultTextsize = 32768;  // the server's text size until set
inline constexpr int kBusyTimeoutMs = 1000;      // wait for another writer before a deadlock

// Names of the datetime columns of every table, with the schema versions they were read at.
struct DatetimeCache {
  sqlite3* db = nullptr;          // the handle they were read from
  int main_version = -1;          // PRAGMA main.schema_version then
  int temp_version = -1;          // PRAGMA temp.schema_version then
  std::vector<std::string> names; // lower-cased, sorted
  std::vector<std::string> text_names;  // of text and image columns, likewise
};

// One column of the current result.
struct ResultColumn {
  std::string name;           // as the server names it ("" for an unnamed expression)
  int type = 0;               // server type; 0 until the first row tells (untyped expressions)
  bool null = true;           // current row: null value
  std::string data;           // current row: the value in server form
  int bind_type = 0;          // 0: not bound
  DBINT bind_len = 0;         // bytes or characters, per bind type
  BYTE* bind_addr = nullptr;  // caller's variable
};

struct Conn {
  DBPROCESS* owner = nullptr;  // the caller's handle, passed to the handlers
  int spid = 0;                // connection number shown in messages
  std::string server;          // server name given to dbopen
  std::string dir;             // QORX_SQLITE_DIR
  std::string database;        // current database, lower-cased; empty before dbuse
  sqlite3* db = nullptr;
  SessionVars vars;            // @@rowcount, @@trancount, @@error
  bool dead = false;
  long textsize = kDefaultTextsize;  // text and image values cut at this many bytes
  NullValues nulls;
  DB_DBCHKINTR_FUNC chk = nullptr;
  DB_DBHNDLINTR_FUNC hndl = nullptr;
  bool interrupted = false;    // the interrupt handler cancelled the running statement
  DatetimeCache datetimes;     // for the translation of date literals

  // Command buffer.
  std::string cmdbuf;
  bool cmd_sent = false;       // the buffer was executed; the next dbcmd starts it afresh

  // Batch in progress: statements not yet run.
  std::vector<std::vector<Token>> stmts;
  std::size_t next_stmt = 0;
  std::string batch_text;      // what an injected deadlock matches against
  std::string proc;            // procedure whose statements run ("" for a language batch)

  // Current result (kept after the batch ends for dbcount and dbcmdrow).
  bool pending = false;        // executed, not yet handed out by dbresults
  sqlite3_stmt* stmt = nullptr;
  bool row_ready = false;      // stmt holds a row not yet delivered
  bool rows_done = true;       // no more rows in the current result
  bool had_rows = false;       // dbrows
  long rows_read = 0;          // rows delivered from the current result
  long count = -1;             // dbcount; -1 when the command counts no rows
  bool returns_rows = false;   // dbcmdrow
  std::vector<ResultColumn> cols;

  // Procedure call.
  bool rpc_building = false;   // between dbrpcinit and dbrpcsend
  bool rpc_sent = false;       // dbrpcsend done, dbsqlok not yet
  SqliteProcCall rpc;          // the call being built or the last one made
  DBINT retstatus = 0;         // return status of the last procedure
  std::vector<SqliteProcArg> rets;  // its return parameters
};

// Session (sqlite_session.cpp).
// A server message to the message handler (with the procedure running, if any).
void report_server(Conn& c, const ServerMsg& m);
// A library error to the error handler; returns what the handler returned.
int report_error(Conn& c, int severity, int dberr, const char* text);
// The library's notice that a call failed on a server error (20018); returns
// what the handler returned.
int report_smsg(Conn& c);
// A stored value that does not convert to its column's type (err: the library
// error the same conversion would be in the client, which picks the server
// message: 247 for an overflow, else 249): the server's message naming the
// value and the type ("DATETIME", "INT", ...). It is the server's failure, so
// report_smsg follows with 20018, as DB-Library reports it from a server;
// 20049 and 20050 belong to conversions made in the client (dbbind).
void report_bad_value(Conn& c, int err, std::string_view value, std::string_view type);

// Batch (sqlite_batch.cpp).
// Ends the current statement; its row count becomes @@rowcount.
void finish_statement(Conn& c);
// Ends the batch: the current statement and those not yet run.
void end_batch(Conn& c);
// Runs the next statement of the batch and makes it the current result.
bool run_next_statement(Conn& c);
// Reports a failed SQLite call as a server message; false always.
bool fail_sqlite(Conn& c, int rc, std::string_view verb);
// A deadlock victim loses its batch and its transaction.
void deadlock_abort(Conn& c);
bool unread_rows(const Conn& c);

// Rows (sqlite_rows.cpp): reads the columns of a new result; first row if any.
void load_columns(Conn& c);

// Test hooks (sqlite_rpc.cpp): true when an injected deadlock fires here.
bool deadlock_injected(SqliteDeadlockAt at, std::string_view text, long rows_read);
// Binds the @name parameters of a procedure statement; false after reporting 137.
bool bind_proc_args(Conn& c, sqlite3_stmt* st);

// The calls of the Backend table, one for one (sqlite_backend.cpp lays them out).
namespace calls {
bool init();
bool login_bool_ok(int which, int value);
void* open(const LoginSettings& login, const char* server, DBPROCESS* owner);
RETCODE use(void* conn, const char* name);
RETCODE setopt(void* conn, int option, const char* char_param, int int_param);
void close(void* conn);
bool dead(void* conn);
RETCODE cmd(void* conn, const char* text);
void freebuf(void* conn);
void setinterrupt(void* conn, DB_DBCHKINTR_FUNC chk, DB_DBHNDLINTR_FUNC hndl);
RETCODE sqlexec(void* conn);
RETCODE sqlok(void* conn);
RETCODE results(void* conn);
RETCODE morecmds(void* conn);
RETCODE rows(void* conn);
int numcols(void* conn);
char* colname(void* conn, int column);
int coltype(void* conn, int column);
RETCODE bind(void* conn, int column, int vartype, DBINT varlen, BYTE* varaddr);
RETCODE setnull(void* conn, int bindtype, int bindlen, BYTE* bindval);
STATUS nextrow(void* conn);
BYTE* data(void* conn, int column);
DBINT datlen(void* conn, int column);
RETCODE datecrack(void* conn, DBDATEREC* di, DBDATETIME* dt);
RETCODE canquery(void* conn);
RETCODE cancel(void* conn);
DBINT count(void* conn);
RETCODE cmdrow(void* conn);
RETCODE rpcinit(void* conn, const char* name, DBSMALLINT options);
RETCODE rpcparam(void* conn, const char* name, BYTE status, int type, DBINT maxlen, DBINT datalen,
                 BYTE* value);
RETCODE rpcsend(void* conn);
DBINT retstatus(void* conn);
int numrets(void* conn);
char* retname(void* conn, int retnum);
int rettype(void* conn, int retnum);
int retlen(void* conn, int retnum);
BYTE* retdata(void* conn, int retnum);
DBINT convert(void* conn, int srctype, const BYTE* src, DBINT srclen, int desttype, BYTE* dest,
              DBINT destlen);
}  // namespace calls

}  // namespace dbc::sqlite
