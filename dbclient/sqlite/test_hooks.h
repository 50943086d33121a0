// Hooks of the embedded client for tests: injected deadlocks and stored
// procedures. Both are process-wide, like the server they stand in for, so a
// test of the database layer can use them without reaching its connections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbclient/dblib.h"

namespace dbc {

enum class SqliteDeadlockAt {
  exec,   // dbsqlexec (and dbsqlok of a procedure call) fails
  fetch,  // dbnextrow fails
};

// The next `times` commands whose text contains `match` (the empty text matches
// every command; a procedure call matches on its name) fail with server
// message 1205, as a deadlock victim does: the message goes to the message
// handler, the batch is ended and an open transaction is rolled back. At
// `fetch`, the failure comes at the dbnextrow call that would deliver row
// `after_rows` + 1 of a result. A new call replaces the earlier injection.
void sqlite_inject_deadlock(SqliteDeadlockAt at, int times, std::string_view match = {},
                            long after_rows = 0);

// Injected deadlocks not yet used.
int sqlite_deadlocks_left();

// One parameter of a procedure call, as dbrpcparam gave it.
struct SqliteProcArg {
  std::string name;     // with its at sign, as sent
  int type = 0;         // server type (SYBINT4, SYBCHAR, ...)
  bool output = false;  // a return parameter (DBRPCRETURN)
  bool null = false;    // null value
  std::string value;    // the value in server form (native integer or float bytes, characters)
  DBINT maxlen = -1;    // maximum length of a returned value; -1 none
};

// What a procedure receives and gives back.
struct SqliteProcCall {
  std::string name;                  // procedure name as called
  std::vector<SqliteProcArg> args;   // in the order given; output values are set in place
  // Statements the procedure runs for its caller, in order, each a result of
  // the call (rows or a row count). They are in the server's dialect; @name
  // stands for the argument of that name.
  std::vector<std::string> statements;
};

// A procedure returns its return status (0 for success).
using SqliteProcFn = int (*)(SqliteProcCall& call);

// Registers (or with nullptr removes) the procedure `name`.
void sqlite_register_procedure(std::string_view name, SqliteProcFn fn);

// Reads an argument as text (a number in decimal, a date-time in the server's
// default form); false when there is no such argument or it is null.
bool sqlite_proc_text(const SqliteProcCall& call, std::string_view name, std::string& out);
// Reads a numeric argument; false when there is no such argument, it is null or no number.
bool sqlite_proc_number(const SqliteProcCall& call, std::string_view name, double& out);

// Set the value returned for the output argument `name`, converted to the
// argument's type; false when there is no such output argument or the value
// does not fit it.
bool sqlite_proc_set_int(SqliteProcCall& call, std::string_view name, std::int64_t v);
bool sqlite_proc_set_float(SqliteProcCall& call, std::string_view name, double v);
bool sqlite_proc_set_text(SqliteProcCall& call, std::string_view name, std::string_view v);
bool sqlite_proc_set_null(SqliteProcCall& call, std::string_view name);

// Removes every injection and registered procedure.
void sqlite_clear_test_hooks();

}  // namespace dbc
