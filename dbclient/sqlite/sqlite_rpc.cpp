// Procedure calls of the embedded client and the hooks tests use: the
// procedures registered with the client, and injected deadlocks.
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "dbclient/sqlite/server_date.h"
#include "dbclient/sqlite/sql_translate.h"
#include "dbclient/sqlite/sqlite_conn.h"

namespace dbc {
namespace {

// Runs procedure calls against functions registered in the process and makes chosen commands fail
// as deadlock victims. A call is gathered by rpcinit and rpcparam in c.rpc and marked ready by
// rpcsend; sqlok then runs the registered function, copies its output arguments to c.rets and
// starts the statements the function left, whose @name parameters bind_proc_args fills from the
// same arguments. The calls that read return values index c.rets. The procedures and the one
// injection are process globals, so they hold for every connection until they are replaced or
// cleared.
struct DeadlockHook {
  SqliteDeadlockAt at = SqliteDeadlockAt::exec;
  int times = 0;           // injections left
  std::string match;       // text the command must contain
  long after_rows = 0;     // fetch: rows delivered before the failing one
};

DeadlockHook g_deadlock;
// The transparent std::less<> lets a string_view be looked up without building a std::string.
// Names compare with their case, so "P" and "p" are two procedures.
std::map<std::string, SqliteProcFn, std::less<>> g_procs;

// The name must match exactly, with its at sign and case, and the first of several equal names
// wins. The pointer goes into call.args and dies when that vector grows.
SqliteProcArg* find_arg(SqliteProcCall& call, std::string_view name) {
  for (auto& a : call.args) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

const SqliteProcArg* find_arg(const SqliteProcCall& call, std::string_view name) {
  return find_arg(const_cast<SqliteProcCall&>(call), name);
}

// Converts into a local string first, so a value that does not fit leaves the argument as it was.
// An input-only argument is refused like a missing one.
bool set_output(SqliteProcCall& call, std::string_view name, const sqlite::SqlValue& v) {
  SqliteProcArg* a = find_arg(call, name);
  if (!a || !a->output) return false;
  std::string out;
  if (sqlite::to_server_value(v, a->type, -1, out) != 0) return false;
  a->value = std::move(out);
  // The flag follows the new value both ways: a parameter sent as null stops being null once a
  // real value is set.
  a->null = v.kind == sqlite::SqlValue::null;
  return true;
}

}  // namespace

void sqlite_inject_deadlock(SqliteDeadlockAt at, int times, std::string_view match,
                            long after_rows) {
  // A count below zero becomes 0, which is the state in which nothing is injected. The match is
  // copied, so the caller's text need not outlive the call.
  g_deadlock = DeadlockHook{at, times > 0 ? times : 0, std::string(match), after_rows};
}

int sqlite_deadlocks_left() { return g_deadlock.times; }

void sqlite_register_procedure(std::string_view name, SqliteProcFn fn) {
  if (fn) {
    g_procs[std::string(name)] = fn;
  } else if (auto it = g_procs.find(name); it != g_procs.end()) {
    g_procs.erase(it);
  }
}

void sqlite_clear_test_hooks() {
  g_deadlock = DeadlockHook{};
  g_procs.clear();
}

// Besides a missing or null argument, a value that server_value_text cannot convert also gives
// false.
bool sqlite_proc_text(const SqliteProcCall& call, std::string_view name, std::string& out) {
  const SqliteProcArg* a = find_arg(call, name);
  if (!a || a->null) return false;
  return sqlite::server_value_text(a->type, reinterpret_cast<const BYTE*>(a->value.data()),
                                   static_cast<int>(a->value.size()), out) == 0;
}

bool sqlite_proc_number(const SqliteProcCall& call, std::string_view name, double& out) {
  const SqliteProcArg* a = find_arg(call, name);
  if (!a || a->null) return false;
  return sqlite::convert_to_bind(a->type, reinterpret_cast<const BYTE*>(a->value.data()),
                                 static_cast<int>(a->value.size()), DBC_FLT8BIND, 8,
                                 reinterpret_cast<BYTE*>(&out)) == 0;
}

bool sqlite_proc_set_int(SqliteProcCall& call, std::string_view name, std::int64_t v) {
  sqlite::SqlValue sv;
  sv.kind = sqlite::SqlValue::integer;
  sv.i = v;
  return set_output(call, name, sv);
}

bool sqlite_proc_set_float(SqliteProcCall& call, std::string_view name, double v) {
  sqlite::SqlValue sv;
  sv.kind = sqlite::SqlValue::real;
  sv.d = v;
  return set_output(call, name, sv);
}

bool sqlite_proc_set_text(SqliteProcCall& call, std::string_view name, std::string_view v) {
  sqlite::SqlValue sv;
  sv.kind = sqlite::SqlValue::text;
  sv.s = v;
  return set_output(call, name, sv);
}

// Relies on a default SqlValue being of kind null, which set_output turns into the null flag.
bool sqlite_proc_set_null(SqliteProcCall& call, std::string_view name) {
  return set_output(call, name, sqlite::SqlValue{});
}

namespace sqlite {
namespace {

// Gate for rpcparam: a type refused here never enters the arguments, so the default branch of
// bind_value is left with SYBCHAR, SYBVARCHAR and SYBTEXT.
bool known_rpc_type(int type) {
  switch (type) {
    case SYBINT1: case SYBINT2: case SYBINT4: case SYBREAL: case SYBFLT8: case SYBCHAR:
    case SYBVARCHAR: case SYBTEXT: case SYBBINARY: case SYBIMAGE: case SYBDATETIME:
      return true;
    default:
      return false;
  }
}

// 0 marks a type of variable length, for which rpcparam must rely on the caller's datalen.
std::size_t fixed_size(int type) {
  switch (type) {
    case SYBINT1: return 1;
    case SYBINT2: return 2;
    case SYBINT4: case SYBREAL: return 4;
    case SYBFLT8: case SYBDATETIME: return 8;
    default: return 0;
  }
}

// Return values count from 1. With two of them, 1 and 2 are found while 0 and 3 give null; 0 has
// to be stopped before the subtraction.
const SqliteProcArg* ret_at(const Conn& c, int retnum) {
  if (retnum < 1 || static_cast<std::size_t>(retnum) > c.rets.size()) return nullptr;
  return &c.rets[static_cast<std::size_t>(retnum - 1)];
}

bool bind_value(sqlite3_stmt* st, int index, const SqliteProcArg& a) {
  if (a.null) return sqlite3_bind_null(st, index) == SQLITE_OK;
  const auto* p = reinterpret_cast<const BYTE*>(a.value.data());
  const int n = static_cast<int>(a.value.size());
  switch (a.type) {
    case SYBINT1: case SYBINT2: case SYBINT4: {
      DBINT v = 0;
      convert_to_bind(a.type, p, n, DBC_INTBIND, 4, reinterpret_cast<BYTE*>(&v));
      return sqlite3_bind_int64(st, index, v) == SQLITE_OK;
    }
    case SYBREAL: case SYBFLT8: {
      double v = 0;
      convert_to_bind(a.type, p, n, DBC_FLT8BIND, 8, reinterpret_cast<BYTE*>(&v));
      return sqlite3_bind_double(st, index, v) == SQLITE_OK;
    }
    case SYBDATETIME: {
      DBDATETIME dt;
      // Copied because the bytes of a string need not be aligned for a DBDATETIME. rpcparam stored
      // 8 bytes for this type whatever length the caller gave.
      std::memcpy(&dt, p, sizeof dt);
      const std::string iso = format_iso_date(from_dbdatetime(dt));
      // SQLITE_TRANSIENT makes SQLite take its own copy, needed here because iso ends with this
      // block.
      return sqlite3_bind_text(st, index, iso.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case SYBBINARY: case SYBIMAGE:
      return sqlite3_bind_blob(st, index, a.value.data(), n, SQLITE_TRANSIENT) == SQLITE_OK;
    default:
      return sqlite3_bind_text(st, index, a.value.data(), n, SQLITE_TRANSIENT) == SQLITE_OK;
  }
}

// Collects the statements of a procedure call into the batch; false after a message.
bool load_proc_statements(Conn& c) {
  c.stmts.clear();
  c.next_stmt = 0;
  for (const std::string& text : c.rpc.statements) {
    // One text may hold several statements, each becoming its own result. An error in a later text
    // leaves the earlier ones in c.stmts; sqlok then ends the batch.
    const LexResult lex = sql_lex(text);
    if (lex.error) {
      report_server(c, server_msg(lex.error, lex.error_near));
      return false;
    }
    for (auto& s : split_statements(lex.toks)) c.stmts.push_back(std::move(s));
  }
  return true;
}

// The values of the return parameters: what the procedure set, a returned
// character value cut to the maximum length the caller gave.
void collect_returns(Conn& c) {
  c.rets.clear();
  for (const SqliteProcArg& a : c.rpc.args) {
    // Only outputs are numbered: with @a as input and @b and @c as outputs, return value 1 is @b.
    if (!a.output) continue;
    // A copy is cut, not the argument itself, so a statement that uses @name still binds the full
    // value.
    SqliteProcArg r = a;
    const bool chars = r.type == SYBCHAR || r.type == SYBVARCHAR || r.type == SYBBINARY;
    // A maxlen of 0 or -1 sets no limit. With maxlen 5, "abcdefgh" is returned as "abcde"; text
    // and image values are not cut.
    if (chars && r.maxlen > 0 && r.value.size() > static_cast<std::size_t>(r.maxlen)) {
      r.value.resize(static_cast<std::size_t>(r.maxlen));
    }
    c.rets.push_back(std::move(r));
  }
}

}  // namespace

// An injection is used up only when place, text and row all match. The row test is an equality:
// with after_rows 2 the third fetch fails, and a result of one row never triggers it.
bool deadlock_injected(SqliteDeadlockAt at, std::string_view text, long rows_read) {
  DeadlockHook& h = g_deadlock;
  if (h.times <= 0 || h.at != at) return false;
  if (!h.match.empty() && text.find(h.match) == std::string_view::npos) return false;
  if (at == SqliteDeadlockAt::fetch && rows_read != h.after_rows) return false;
  --h.times;
  return true;
}

// Fills each parameter of a compiled statement from the call's arguments. One without a matching
// argument is reported as an undeclared variable, and the statement must then not run.
bool bind_proc_args(Conn& c, sqlite3_stmt* st) {
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(st, i);
    const SqliteProcArg* a = nullptr;
    // sqlok leaves the arguments in c.rpc, so the procedure name in c.proc decides whether they
    // may be used.
    if (name && !c.proc.empty()) {
      for (const auto& arg : c.rpc.args) {
        // The sizes are compared first because std::equal reads as many characters of name as
        // arg.name has. Case is ignored here, unlike in find_arg: @Key matches @KEY.
        if (arg.name.size() == std::strlen(name) &&
            std::equal(arg.name.begin(), arg.name.end(), name, [](char x, char y) {
              return std::tolower(static_cast<unsigned char>(x)) ==
                     std::tolower(static_cast<unsigned char>(y));
            })) {
          a = &arg;
          break;
        }
      }
    }
    if (!a) {
      report_server(c, server_msg(kMsgMustDeclare, name ? name : "?"));
      return false;
    }
    if (!bind_value(st, i, *a)) return false;
  }
  return true;
}

namespace calls {

// Starts afresh: the arguments of an earlier call are dropped, and so is a call that was sent but
// not yet run by sqlok.
RETCODE rpcinit(void* conn, const char* name, DBSMALLINT) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!name || !*name) return FAIL;
  c.rpc = SqliteProcCall{};
  c.rpc.name = name;
  c.rpc_building = true;
  c.rpc_sent = false;
  return SUCCEED;
}

// A refused parameter is not added, but the call stays open, so the caller may give it again or go
// on without it.
RETCODE rpcparam(void* conn, const char* name, BYTE status, int type, DBINT maxlen, DBINT datalen,
                 BYTE* value) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!c.rpc_building) {
    report_error(c, kExProgram, kErrRpcInit, "Must call dbrpcinit() before dbrpcparam().");
    return FAIL;
  }
  if (!known_rpc_type(type)) {
    report_error(c, kExProgram, kErrBindType, "Unknown datatype encountered.");
    return FAIL;
  }
  if (c.rpc.args.size() >= 256) return FAIL;
  SqliteProcArg a;
  a.name = name ? name : "";
  a.type = type;
  a.output = (status & DBRPCRETURN) != 0;
  a.maxlen = maxlen;
  const std::size_t fixed = fixed_size(type);
  // DB-Library: a length of 0 sends a null; a fixed-size value needs no length.
  if (datalen == 0) {
    a.null = true;
  } else if (!value) {
    report_error(c, kExProgram, 20208,
                 "value parameter for dbrpcparam() can be NULL, only if the datalen parameter is 0");
    return FAIL;
  } else if (fixed) {
    // The size comes from the type and datalen is ignored: a SYBINT4 given with -1 still copies 4
    // bytes, which the caller's buffer must hold.
    a.value.assign(reinterpret_cast<const char*>(value), fixed);
  } else if (datalen < 0) {
    report_error(c, kExProgram, 20113,
                 "It is illegal to pass -1 to dbrpcparam() for the datalen of parameters which are "
                 "of type SYBCHAR, SYBVARCHAR, SYBBINARY, or SYBVARBINARY.");
    return FAIL;
  } else {
    a.value.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(datalen));
  }
  c.rpc.args.push_back(std::move(a));
  return SUCCEED;
}

// Only marks the call as sent; the procedure runs in sqlok. Unread rows must be refused before
// end_batch, which would otherwise drop them.
RETCODE rpcsend(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!c.rpc_building) {
    report_error(c, kExProgram, kErrRpcInit, "Must call dbrpcinit() before dbrpcparam().");
    return FAIL;
  }
  if (unread_rows(c)) {
    report_error(c, kExProgram, kErrResultsPending,
                 "Attempt to initiate a new SQL Server operation with results pending.");
    return FAIL;
  }
  end_batch(c);
  c.rpc_building = false;
  c.rpc_sent = true;
  return SUCCEED;
}

RETCODE sqlok(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!c.rpc_sent) return c.pending ? SUCCEED : FAIL;
  // Cleared before anything can fail, so a second sqlok does not run the procedure again.
  c.rpc_sent = false;
  c.retstatus = 0;
  c.rets.clear();
  // Set before any message, since report_server passes c.proc to the handler, and before the
  // statements, since bind_proc_args needs it.
  c.proc = c.rpc.name;
  c.batch_text.clear();
  auto it = g_procs.find(c.rpc.name);
  if (it == g_procs.end()) {
    report_server(c, server_msg(kMsgNoProcedure, c.rpc.name));
    c.proc.clear();
    report_smsg(c);
    return FAIL;
  }
  // Tested before the function is called, so an injected victim leaves no trace of the procedure's
  // own work.
  if (deadlock_injected(SqliteDeadlockAt::exec, c.rpc.name, 0)) {
    deadlock_abort(c);
    report_server(c, server_msg(kMsgDeadlock, std::to_string(c.spid)));
    report_smsg(c);
    return FAIL;
  }
  // The function finishes before its statements start, so the return values are ready before any
  // row is read, and the statements bind the values it set.
  c.retstatus = it->second(c.rpc);
  collect_returns(c);
  if (!load_proc_statements(c)) {
    report_smsg(c);
    end_batch(c);
    return FAIL;
  }
  if (c.stmts.empty()) {  // the call itself is the one result
    c.pending = true;
    return SUCCEED;
  }
  if (!run_next_statement(c)) {
    // A statement stopped by the interrupt handler is no server error, so the general message is
    // left out.
    if (!c.interrupted) report_smsg(c);
    end_batch(c);
    return FAIL;
  }
  return SUCCEED;
}

DBINT retstatus(void* conn) { return static_cast<Conn*>(conn)->retstatus; }

int numrets(void* conn) { return static_cast<int>(static_cast<Conn*>(conn)->rets.size()); }

char* retname(void* conn, int retnum) {
  const SqliteProcArg* r = ret_at(*static_cast<Conn*>(conn), retnum);
  return r ? const_cast<char*>(r->name.c_str()) : nullptr;
}

int rettype(void* conn, int retnum) {
  const SqliteProcArg* r = ret_at(*static_cast<Conn*>(conn), retnum);
  return r ? r->type : -1;
}

// -1 means no such return value, while 0 is a null or an empty one; retdata tells those two apart.
int retlen(void* conn, int retnum) {
  const SqliteProcArg* r = ret_at(*static_cast<Conn*>(conn), retnum);
  if (!r) return -1;
  return r->null ? 0 : static_cast<int>(r->value.size());
}

// The pointer goes into c.rets and holds until the next call refills it. Values may contain zero
// bytes, so the length must come from retlen.
BYTE* retdata(void* conn, int retnum) {
  const SqliteProcArg* r = ret_at(*static_cast<Conn*>(conn), retnum);
  if (!r || r->null) return nullptr;
  return reinterpret_cast<BYTE*>(const_cast<char*>(r->value.data()));
}

}  // namespace calls

}  // namespace sqlite
}  // namespace dbc
