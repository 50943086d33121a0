// Command batches of the embedded client: dbsqlexec runs the first statement,
// each dbresults the next one, so that a statement sees the tables that the
// statements before it made.
#include <algorithm>
#include <cctype>
#include <string>

#include "dbclient/sqlite/sql_translate.h"
#include "dbclient/sqlite/sqlite_conn.h"

namespace dbc::sqlite {
namespace {

// Runs a command batch one statement at a time on the connection's SQLite handle. sqlexec has the
// buffer tokenized and split and runs the first statement, leaving it marked pending; results
// hands that one out, then runs the later ones itself. A statement ends either complete, with its
// count set, or as an open stmt on Conn that already holds its first row for the fetching calls.
// finish_statement has to close that stmt before another takes its place. SQLite failures go
// through fail_sqlite, and the callers add the 20018 notice.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

int schema_version(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  int v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

// Names of the datetime and text columns of every table, asked of SQLite
// again only when a schema version says that a table was made or dropped.
const DatetimeCache& column_names(DatetimeCache& cache, sqlite3* db) {
  const int mv = schema_version(db, "PRAGMA main.schema_version");
  const int tv = schema_version(db, "PRAGMA temp.schema_version");
  // Two databases can have equal schema versions, so the handle must match as well.
  if (cache.db == db && cache.main_version == mv && cache.temp_version == tv) return cache;
  cache = DatetimeCache{db, mv, tv, {}};
  static constexpr const char* kSql =
      "SELECT p.name, p.type FROM main.sqlite_schema s, pragma_table_info(s.name, 'main') p "
      "WHERE s.type = 'table' UNION ALL "
      "SELECT p.name, p.type FROM temp.sqlite_schema s, pragma_table_info(s.name, 'temp') p "
      "WHERE s.type = 'table'";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(st, 0);
      const unsigned char* type = sqlite3_column_text(st, 1);
      if (!name || !type) continue;
      const int t = server_type_of_decl(reinterpret_cast<const char*>(type));
      if (t == SYBDATETIME) cache.names.push_back(lower(reinterpret_cast<const char*>(name)));
      if (t == SYBTEXT || t == SYBIMAGE) {
        cache.text_names.push_back(lower(reinterpret_cast<const char*>(name)));
      }
    }
  }
  sqlite3_finalize(st);
  // Sorted for the binary searches in schema_of. A name used by several tables stays in the list
  // several times, which the search does not mind.
  std::sort(cache.names.begin(), cache.names.end());
  std::sort(cache.text_names.begin(), cache.text_names.end());
  return cache;
}

// The callbacks keep pointers to the connection's handle and cache, so the result must not outlive
// either. The cached names are lower-cased and compared exactly, so a column has to be asked for
// in lower case.
SchemaInfo schema_of(Conn& c) {
  SchemaInfo s;
  sqlite3* db = c.db;
  DatetimeCache* cache = &c.datetimes;
  s.is_datetime_column = [db, cache](std::string_view column) {
    const auto& names = column_names(*cache, db).names;
    return std::binary_search(names.begin(), names.end(), std::string(column));
  };
  s.is_text_column = [db, cache](std::string_view column) {
    const auto& names = column_names(*cache, db).text_names;
    return std::binary_search(names.begin(), names.end(), std::string(column));
  };
  s.table_columns = [db](std::string_view table) {
    std::vector<ColumnInfo> cols;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &st, nullptr) ==
        SQLITE_OK) {
      // The name is a view without a terminator, so its length is passed along.
      sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st, 0);
        const unsigned char* type = sqlite3_column_text(st, 1);
        cols.push_back(ColumnInfo{
            lower(name ? reinterpret_cast<const char*>(name) : ""),
            type && server_type_of_decl(reinterpret_cast<const char*>(type)) == SYBDATETIME});
      }
    }
    sqlite3_finalize(st);
    return cols;
  };
  return s;
}

// Does not finalize stmt, so finish_statement or end_batch must come first; they also need
// rows_read, which is zeroed here. Clearing cols drops the caller's binds too.
void clear_result(Conn& c) {
  c.cols.clear();
  c.row_ready = false;
  c.rows_done = true;
  c.had_rows = false;
  c.rows_read = 0;
  c.count = -1;
  c.returns_rows = false;
}

bool is_dml(const std::string& verb) {
  return verb == "insert" || verb == "update" || verb == "delete";
}

bool exec_simple(Conn& c, const char* sql, std::string_view verb) {
  const int rc = sqlite3_exec(c.db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK || fail_sqlite(c, sqlite3_extended_errcode(c.db), verb);
}

// Only the outermost level reaches SQLite: begin, begin, commit, commit takes trancount through 1,
// 2, 1, 0 and runs one BEGIN and one COMMIT. A rollback ends all levels at once. If BEGIN or
// COMMIT fails, the count stays as it was.
bool run_tran(Conn& c, StmtKind kind) {
  SessionVars& v = c.vars;
  // SQLite may have ended the transaction on its own (a rollback after a failure).
  if (v.trancount > 0 && sqlite3_get_autocommit(c.db)) v.trancount = 0;
  switch (kind) {
    case StmtKind::begin_tran:
      if (v.trancount == 0 && !exec_simple(c, "BEGIN", "begin")) return false;
      ++v.trancount;
      return true;
    case StmtKind::commit_tran:
      if (v.trancount == 0) {
        report_server(c, server_msg(kMsgCommitNoTran));
        return false;
      }
      if (v.trancount == 1 && !exec_simple(c, "COMMIT", "commit")) return false;
      --v.trancount;
      return true;
    default:
      if (v.trancount == 0) {
        report_server(c, server_msg(kMsgRollbackNoTran));
        return false;
      }
      v.trancount = 0;
      return exec_simple(c, "ROLLBACK", "rollback");
  }
}

// Prepares one SQLite statement; a second statement in the text is a syntax error.
bool prepare(Conn& c, const std::string& sql, std::string_view verb, sqlite3_stmt*& st) {
  const char* tail = nullptr;
  st = nullptr;
  const int rc = sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) return fail_sqlite(c, sqlite3_extended_errcode(c.db), verb);
  if (!st) {  // nothing but blanks
    report_server(c, server_msg(kMsgSyntax, ""));
    return false;
  }
  while (tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  if (tail && *tail) {
    // SQLite compiles just the first statement of a text, so st is valid here and must be released
    // before the rest is reported.
    sqlite3_finalize(st);
    st = nullptr;
    report_server(c, server_msg(kMsgSyntax, std::string(tail).substr(0, 30)));
    return false;
  }
  // bind_proc_args has already reported its failure, so only the cleanup is left.
  if (!bind_proc_args(c, st)) {
    sqlite3_finalize(st);
    st = nullptr;
    return false;
  }
  return true;
}

// Runs a statement that returns no rows to its end.
bool step_to_end(Conn& c, sqlite3_stmt* st, std::string_view verb) {
  // Rows are stepped over and discarded. The caller still owns st and finalizes it, after the
  // error code has been read here.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc == SQLITE_DONE) return true;
  return fail_sqlite(c, sqlite3_extended_errcode(c.db), verb);
}

// select ... into T: T gets the select's columns with their declared types
// (a column from a datetime column stays datetime), then the select's rows.
bool run_select_into(Conn& c, const Statement& s) {
  // This first compilation is never stepped; it serves to learn the column names and declared
  // types.
  sqlite3_stmt* sel = nullptr;
  if (!prepare(c, s.sql, s.verb, sel)) return false;
  std::string create = s.temp ? "CREATE TEMP TABLE " : "CREATE TABLE ";
  create += s.target + " (";
  const int n = sqlite3_column_count(sel);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(sel, i);
    const char* decl = sqlite3_column_decltype(sel, i);
    if (i) create += ", ";
    create += sqlite_ident(name ? name : "");
    // An expression has no declared type, so its column is made without one: a datetime column d
    // and count(*) as n give "(d datetime, n)".
    if (decl) create += std::string(" ") + decl;
  }
  create += ")";
  sqlite3_finalize(sel);
  if (!exec_simple(c, create.c_str(), "select")) return false;
  sqlite3_stmt* ins = nullptr;
  if (!prepare(c, "INSERT INTO " + s.target + " " + s.sql, s.verb, ins)) return false;
  const bool ok = step_to_end(c, ins, s.verb);
  sqlite3_finalize(ins);
  if (ok) c.count = static_cast<long>(sqlite3_changes(c.db));
  return ok;
}

// On success either c.stmt is open with a first row, or the statement is complete and @@rowcount
// is set. toks refers into c.stmts, which a deadlock clears inside fail_sqlite, so it must not be
// read after a failure.
bool run_statement(Conn& c, const std::vector<Token>& toks) {
  Statement s;
  TranslateError err;
  if (!translate_statement(toks, schema_of(c), s, err)) {
    report_server(c, server_msg(err.msgno, err.arg, err.arg2));
    return false;
  }
  switch (s.kind) {
    case StmtKind::noop:
      c.vars.rowcount = 0;
      return true;
    case StmtKind::textsize:
      // Zero or less restores the default, so set textsize 0 means 32768 bytes.
      c.textsize = s.value > 0 ? s.value : kDefaultTextsize;
      c.vars.rowcount = 0;
      return true;
    case StmtKind::begin_tran:
    case StmtKind::commit_tran:
    case StmtKind::rollback_tran:
      c.vars.rowcount = 0;
      return run_tran(c, s.kind);
    case StmtKind::select_into:
      if (!run_select_into(c, s)) return false;
      c.vars.rowcount = c.count;
      return true;
    case StmtKind::sql:
      break;
  }
  sqlite3_stmt* st = nullptr;
  if (!prepare(c, s.sql, s.verb, st)) return false;
  // A select has columns even when it finds no rows, so zero columns means a statement such as
  // insert or create.
  if (sqlite3_column_count(st) == 0) {
    const bool ok = step_to_end(c, st, s.verb);
    sqlite3_finalize(st);
    if (!ok) return false;
    // sqlite3_changes keeps the number of the last insert, update or delete, so after a create it
    // would give an old count; such statements get -1.
    c.count = is_dml(s.verb) ? static_cast<long>(sqlite3_changes(c.db)) : -1;
    c.vars.rowcount = c.count < 0 ? 0 : c.count;
    return true;
  }
  c.stmt = st;
  c.returns_rows = true;
  c.count = 0;
  // The first step is taken here so that load_columns can type expressions from a real value.
  // row_ready then tells nextrow to deliver this row without stepping again.
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    c.row_ready = true;
    c.rows_done = false;
    c.had_rows = true;
  } else if (rc != SQLITE_DONE) {
    fail_sqlite(c, sqlite3_extended_errcode(c.db), s.verb);
    // On a deadlock fail_sqlite has already finalized the statement and set c.stmt to null, and
    // finalizing null does nothing.
    sqlite3_finalize(c.stmt);
    c.stmt = nullptr;
    return false;
  }
  load_columns(c);
  // With no rows the statement is closed at once, but only after load_columns, which reads the
  // columns from it. The column list stays available.
  if (rc == SQLITE_DONE) finish_statement(c);
  return true;
}

bool send_batch(Conn& c, const std::string& text) {
  // The whole text is tokenized before anything runs, so a lexical error in the last statement
  // keeps the first from running too.
  const LexResult lex = sql_lex(text);
  if (lex.error) {
    report_server(c, server_msg(lex.error, lex.error_near));
    report_smsg(c);
    return false;
  }
  c.stmts = split_statements(lex.toks);
  c.next_stmt = 0;
  c.batch_text = text;
  if (deadlock_injected(SqliteDeadlockAt::exec, text, 0)) {
    deadlock_abort(c);
    report_server(c, server_msg(kMsgDeadlock, std::to_string(c.spid)));
    report_smsg(c);
    return false;
  }
  if (c.stmts.empty()) return true;  // only comments: nothing comes back
  if (!run_next_statement(c)) {
    if (!c.interrupted) report_smsg(c);
    // A failure of the first statement drops the rest of the batch, unlike a later failure in
    // results, which leaves the following statements to be run.
    end_batch(c);
    return false;
  }
  return true;
}

}  // namespace

bool unread_rows(const Conn& c) { return c.stmt && !c.rows_done; }

void finish_statement(Conn& c) {
  // @@rowcount is touched only when a statement was open; otherwise the count that an insert or
  // update has just set would be lost when the next statement starts. A select left after three
  // rows gives 3.
  if (c.stmt) {
    sqlite3_finalize(c.stmt);
    c.stmt = nullptr;
    c.vars.rowcount = c.rows_read;
  }
  c.row_ready = false;
  c.rows_done = true;
}

void end_batch(Conn& c) {
  finish_statement(c);
  c.stmts.clear();
  c.next_stmt = 0;
  c.pending = false;
}

// The open statement is finalized before the ROLLBACK. Outside a transaction ROLLBACK would be an
// error, hence the autocommit test.
void deadlock_abort(Conn& c) {
  end_batch(c);
  if (c.db && !sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
  c.vars.trancount = 0;
}

bool fail_sqlite(Conn& c, int rc, std::string_view verb) {
  // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
  // SQLITE_BUSY.
  if ((rc & 0xff) == SQLITE_INTERRUPT && c.interrupted) return false;  // cancelled: no message
  const bool bad_date = c.vars.date_failed && std::string_view(sqlite3_errmsg(c.db)) == kNotADate;
  // Cleared whichever way the test went, so that a later failure is not taken for this bad date.
  c.vars.date_failed = false;
  if (bad_date) {
    report_bad_value(c, kErrSyntax, c.vars.bad_date, "DATETIME");
    c.vars.bad_date.clear();
    return false;
  }
  c.vars.bad_date.clear();
  // The message is made before deadlock_abort, because the ROLLBACK there replaces the handle's
  // error text.
  const ServerMsg m = msg_from_sqlite(c.db, rc, sqlite3_errmsg(c.db), verb, c.spid);
  if (m.number == kMsgDeadlock) deadlock_abort(c);
  report_server(c, m);
  return false;
}

bool run_next_statement(Conn& c) {
  // This must precede clear_result, which resets the rows_read that becomes @@rowcount.
  finish_statement(c);
  clear_result(c);
  c.pending = false;
  if (c.next_stmt >= c.stmts.size()) return false;
  c.interrupted = false;
  // The index moves on before the statement runs, so a failed statement is not run a second time.
  const bool ok = run_statement(c, c.stmts[c.next_stmt++]);
  if (ok) {
    c.vars.error = 0;
    c.pending = true;
  } else if (c.interrupted) {
    end_batch(c);
  }
  return ok;
}

namespace calls {

RETCODE sqlexec(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  // Only unread rows block a new command; statements of the old batch that have not run yet are
  // dropped silently by end_batch.
  if (unread_rows(c)) {
    report_error(c, kExProgram, kErrResultsPending,
                 "Attempt to initiate a new SQL Server operation with results pending.");
    return FAIL;
  }
  end_batch(c);
  clear_result(c);
  c.proc.clear();
  c.rpc_sent = false;
  c.rpc_building = false;
  bool blank = true;
  for (char ch : c.cmdbuf) blank = blank && std::isspace(static_cast<unsigned char>(ch));
  if (blank) {
    report_error(c, kExProgram, kErrEmptyCommand,
                 "Attempt to send an empty command buffer to the SQL Server.");
    return FAIL;
  }
  // Set before the batch is sent, so a buffer that fails also counts as executed.
  c.cmd_sent = true;
  return send_batch(c, c.cmdbuf) ? SUCCEED : FAIL;
}

// For "insert; select" the first call hands out the insert that sqlexec ran, the second runs the
// select, and the third returns NO_MORE_RESULTS. Rows left unread are discarded when the next
// statement starts.
RETCODE results(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  if (c.rpc_sent && sqlok(conn) == FAIL) return FAIL;
  if (c.pending) {
    c.pending = false;
    return SUCCEED;
  }
  if (c.next_stmt >= c.stmts.size()) {
    finish_statement(c);
    return NO_MORE_RESULTS;
  }
  if (!run_next_statement(c)) {
    if (!c.interrupted) report_smsg(c);
    return FAIL;
  }
  c.pending = false;
  return SUCCEED;
}

// Counts only statements not yet run; a result still pending from sqlexec is not included.
RETCODE morecmds(void* conn) {
  const Conn& c = *static_cast<Conn*>(conn);
  return c.next_stmt < c.stmts.size() ? SUCCEED : FAIL;
}

// Drops the remaining rows of the current result only; later statements of the batch can still
// run.
RETCODE canquery(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  finish_statement(c);
  return SUCCEED;
}

// Gives up the batch and any procedure call being built or sent, but leaves an open transaction as
// it is.
RETCODE cancel(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  end_batch(c);
  c.rpc_building = false;
  c.rpc_sent = false;
  return SUCCEED;
}

DBINT count(void* conn) { return static_cast<DBINT>(static_cast<Conn*>(conn)->count); }

// Tells that the statement has result columns, so a select that found no rows succeeds here while
// rows fails.
RETCODE cmdrow(void* conn) { return static_cast<Conn*>(conn)->returns_rows ? SUCCEED : FAIL; }

}  // namespace calls

}  // namespace dbc::sqlite
