// Result columns and rows of the embedded client: names, types, binds, and
// the delivery of each row into the bound variables.
#include <cstring>
#include <string>

#include "dbclient/sqlite/server_date.h"
#include "dbclient/sqlite/sqlite_conn.h"

namespace dbc::sqlite {
namespace {

// Turns SQLite rows into server-typed values and fills the caller's variables. load_columns builds
// the column list when a result begins, bind records the caller's addresses in it, and nextrow
// gets a row and has deliver_row convert it. Each value is converted first to its server form,
// which data and datlen read whether or not the column is bound, and then to the bind type. The
// binds live in the column list, so they are lost when the next result starts.
SqlValue value_at(sqlite3_stmt* st, int i) {
  SqlValue v;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      v.kind = SqlValue::integer;
      v.i = sqlite3_column_int64(st, i);
      break;
    case SQLITE_FLOAT:
      v.kind = SqlValue::real;
      v.d = sqlite3_column_double(st, i);
      break;
    case SQLITE_TEXT: {
      v.kind = SqlValue::text;
      const unsigned char* t = sqlite3_column_text(st, i);
      // The view borrows SQLite's memory and ends with the next step or finalize, so the value has
      // to be converted before then. Taking the length from SQLite keeps embedded zero bytes.
      v.s = std::string_view(reinterpret_cast<const char*>(t),
                             static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      break;
    }
    case SQLITE_BLOB: {
      v.kind = SqlValue::blob;
      const void* b = sqlite3_column_blob(st, i);
      v.s = std::string_view(static_cast<const char*>(b),
                             static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      break;
    }
    default:
      break;
  }
  return v;
}

// A conversion failure goes to the error handler; INT_CANCEL (the usual
// answer) makes the call fail, as in DB-Library.
bool conversion_failed(Conn& c, int err) {
  return report_error(c, kExConversion, err, conversion_text(err)) == INT_CANCEL;
}

// Puts the row the statement holds into the columns and the bound variables.
bool deliver_row(Conn& c) {
  // A failure does not stop the loop: the remaining columns are still converted and delivered, and
  // only the result for the row turns false.
  bool ok = true;
  for (std::size_t i = 0; i < c.cols.size(); ++i) {
    ResultColumn& col = c.cols[i];
    const SqlValue v = value_at(c.stmt, static_cast<int>(i));
    const int err = to_server_value(v, col.type, c.textsize, col.data);
    // A value that failed to convert counts as null, so data returns no pointer to it and a bound
    // variable gets its null value.
    col.null = v.kind == SqlValue::null || err != 0;
    if (err) {
      // The server could not make a value of its column's type from what is
      // stored: its message names the value, and the row fails.
      std::string shown;
      if (v.kind == SqlValue::text || v.kind == SqlValue::blob) {
        shown.assign(v.s.substr(0, 60));
      } else {
        shown = v.kind == SqlValue::integer ? std::to_string(v.i) : std::to_string(v.d);
      }
      report_bad_value(c, err, shown, server_type_name(col.type));
      // The row fails only if the handler answers INT_CANCEL; with another answer it arrives with
      // this column null.
      if (report_smsg(c) == INT_CANCEL) ok = false;
    }
    if (!col.bind_type) continue;
    if (col.null) {
      write_null(c.nulls, col.bind_type, col.bind_len, col.bind_addr);
      continue;
    }
    const int berr = convert_to_bind(col.type, reinterpret_cast<const BYTE*>(col.data.data()),
                                     static_cast<int>(col.data.size()), col.bind_type, col.bind_len,
                                     col.bind_addr);
    if (berr) {
      // A text or bytes value longer than the variable keeps what fits and
      // the row still arrives, as DB-Library delivers it: the overflow error
      // is the caller's to act on.
      const bool cut = berr == kErrOverflow &&
                       (col.bind_type == DBC_STRINGBIND || col.bind_type == DBC_CHARBIND ||
                        col.bind_type == DBC_BINARYBIND || col.bind_type == DBC_TEXTBIND);
      // Without this the variable would still hold the value of the row before.
      if (!cut) write_null(c.nulls, col.bind_type, col.bind_len, col.bind_addr);
      // The handler is asked first so that a cut value is reported as well, although its answer
      // then cannot fail the row.
      if (conversion_failed(c, berr) && !cut) ok = false;
    }
  }
  return ok;
}

// Columns count from 1, so column 1 is cols[0]. The pointer holds until the column list is rebuilt
// or cleared.
ResultColumn* column_at(Conn& c, int column) {
  if (column < 1 || static_cast<std::size_t>(column) > c.cols.size()) {
    report_error(c, kExProgram, kErrColumnRange, "Column number out of range.");
    return nullptr;
  }
  return &c.cols[static_cast<std::size_t>(column - 1)];
}

}  // namespace

void load_columns(Conn& c) {
  const int n = sqlite3_column_count(c.stmt);
  // Starts from fresh records, with nothing bound and each value null.
  c.cols.assign(static_cast<std::size_t>(n), ResultColumn{});
  for (int i = 0; i < n; ++i) {
    ResultColumn& col = c.cols[static_cast<std::size_t>(i)];
    const char* name = sqlite3_column_name(c.stmt, i);
    col.name = name ? name : "";
    const char* decl = sqlite3_column_decltype(c.stmt, i);
    col.type = decl ? server_type_of_decl(decl) : 0;
    // An expression (max(d), count(*)) has no declared type: its first value tells.
    if (!col.type) col.type = c.row_ready ? server_type_of_value(value_at(c.stmt, i)) : SYBVARCHAR;
  }
}

namespace calls {

// Stays true after the rows have been read, until the next statement starts.
RETCODE rows(void* conn) {
  const Conn& c = *static_cast<Conn*>(conn);
  return c.had_rows ? SUCCEED : FAIL;
}

int numcols(void* conn) { return static_cast<int>(static_cast<Conn*>(conn)->cols.size()); }

// The name belongs to the column record, so the pointer ends with the current result and the
// caller must not free it.
char* colname(void* conn, int column) {
  ResultColumn* col = column_at(*static_cast<Conn*>(conn), column);
  return col ? col->name.data() : nullptr;
}

int coltype(void* conn, int column) {
  ResultColumn* col = column_at(*static_cast<Conn*>(conn), column);
  return col ? col->type : -1;
}

RETCODE bind(void* conn, int column, int vartype, DBINT varlen, BYTE* varaddr) {
  Conn& c = *static_cast<Conn*>(conn);
  // Checked here and not through column_at because a bind reports a different error.
  if (column < 1 || static_cast<std::size_t>(column) > c.cols.size()) {
    report_error(c, kExProgram, kErrBindColumn, "Attempt to bind to a non-existent column.");
    return FAIL;
  }
  if (!varaddr) {
    report_error(c, kExProgram, kErrBindNullVar, "Attempt to bind to a NULL program variable.");
    return FAIL;
  }
  if (!is_bind_type(vartype)) {
    report_error(c, kExProgram, kErrBindType, "Unknown bind type passed to DB-Library function.");
    return FAIL;
  }
  // Without a length the client cannot know where the caller's buffer ends.
  if ((vartype == DBC_STRINGBIND || vartype == DBC_TEXTBIND || vartype == DBC_BINARYBIND) &&
      varlen <= 0) {
    report_error(c, kExProgram, kErrBindLength,
                 "A string, text or binary bind needs the length of the variable.");
    return FAIL;
  }
  ResultColumn& col = c.cols[static_cast<std::size_t>(column - 1)];
  if (!will_convert(col.type, vartype)) {
    report_error(c, kExProgram, kErrBindMismatch,
                 "User attempted a dbbind() with mismatched column and variable types.");
    return FAIL;
  }
  // Stored only after every check has passed, so a refused bind leaves an earlier one in force.
  // The address is written to on each fetch and must stay valid until the result is done.
  col.bind_type = vartype;
  col.bind_len = varlen;
  col.bind_addr = varaddr;
  return SUCCEED;
}

RETCODE setnull(void* conn, int bindtype, int bindlen, BYTE* bindval) {
  Conn& c = *static_cast<Conn*>(conn);
  // The value is kept on the connection, not on a column, so it also applies to later results.
  const int err = set_null_value(c.nulls, bindtype, bindlen, bindval);
  if (err == 0) return SUCCEED;
  const char* text = err == kErrNullBindval ? "Cannot pass dbsetnull() a NULL bindval pointer."
                     : err == kErrBindType  ? "Unknown bind type passed to DB-Library function."
                                            : "Bad bindlen parameter passed to dbsetnull().";
  report_error(c, kExProgram, err, text);
  return FAIL;
}

STATUS nextrow(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!c.stmt || c.rows_done) return NO_MORE_ROWS;
  // Tested before the step, with the number of rows already delivered. A procedure is matched by
  // its name, a language batch by its text.
  if (deadlock_injected(SqliteDeadlockAt::fetch, c.proc.empty() ? c.batch_text : c.proc,
                        c.rows_read)) {
    deadlock_abort(c);
    report_server(c, server_msg(kMsgDeadlock, std::to_string(c.spid)));
    report_smsg(c);
    return FAIL;
  }
  // False for the first row, which was stepped when the statement was run.
  if (!c.row_ready) {
    c.interrupted = false;
    const int rc = sqlite3_step(c.stmt);
    if (rc == SQLITE_DONE) {
      finish_statement(c);
      return NO_MORE_ROWS;
    }
    if (rc != SQLITE_ROW) {
      fail_sqlite(c, sqlite3_extended_errcode(c.db), "select");
      if (c.interrupted) {
        end_batch(c);
      } else {
        report_smsg(c);
        // Ends only this result, whereas a cancelled fetch drops the remaining statements too.
        finish_statement(c);
      }
      return FAIL;
    }
  }
  c.row_ready = false;
  // Counted before delivery, so a row that fails to convert is included. The result stays open
  // after such a failure, and the next call goes on to the following row.
  ++c.rows_read;
  c.count = c.rows_read;
  return deliver_row(c) ? REG_ROW : FAIL;
}

// The pointer is good until the next row is delivered. An empty value gives a pointer and null
// gives none, which tells them apart where datlen returns 0 for both.
BYTE* data(void* conn, int column) {
  ResultColumn* col = column_at(*static_cast<Conn*>(conn), column);
  if (!col || col->null) return nullptr;
  return reinterpret_cast<BYTE*>(col->data.data());
}

DBINT datlen(void* conn, int column) {
  ResultColumn* col = column_at(*static_cast<Conn*>(conn), column);
  if (!col) return -1;
  return col->null ? 0 : static_cast<DBINT>(col->data.size());
}

RETCODE datecrack(void* conn, DBDATEREC* di, DBDATETIME* dt) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!dt || !di) {
    report_error(c, kExProgram, kErrDatecrackNull,
                 "Called dbdatecrack() with a NULL datetime parameter.");
    return FAIL;
  }
  DBDATETIME v;
  std::memcpy(&v, dt, sizeof v);  // dbdata's pointer need not be aligned
  crack_dbdatetime(v, *di);
  return SUCCEED;
}

DBINT convert(void* conn, int srctype, const BYTE* src, DBINT srclen, int desttype, BYTE* dest,
              DBINT destlen) {
  Conn& c = *static_cast<Conn*>(conn);
  std::string text;
  // A fixed-size value shorter than its type is no value of it.
  const bool fits = srclen >= 0 && (src || srclen == 0) &&
                    static_cast<std::size_t>(srclen) >= server_value_size(srctype);
  // SYBCHAR is the only target type; another target, or a source too short for its type, ends as
  // kErrNoConversion.
  const int err = desttype != SYBCHAR || !fits
                      ? kErrNoConversion
                      : server_value_text(srctype, src, static_cast<int>(srclen), text);
  if (err) {
    report_error(c, kExConversion, err, conversion_text(err));
    return -1;
  }
  // No terminator is written or counted: "123" fits a destlen of 3 and returns 3, while a destlen
  // of 2 is an overflow and leaves dest untouched.
  if (destlen < 0 || text.size() > static_cast<std::size_t>(destlen)) {
    report_error(c, kExConversion, kErrOverflow, conversion_text(kErrOverflow));
    return -1;
  }
  if (!text.empty()) std::memcpy(dest, text.data(), text.size());
  return static_cast<DBINT>(text.size());
}

}  // namespace calls

}  // namespace dbc::sqlite
