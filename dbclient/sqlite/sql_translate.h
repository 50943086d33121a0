// Translation of the server's SQL dialect into SQLite statements.
//
// A command batch is tokenized once (sql_lexer.h) and split at semicolons
// outside parentheses; each statement is translated just before it runs, so
// that a table created by an earlier statement of the batch is known to a
// later one. What the translation does:
//   - "..." and '...' both become SQLite string literals;
//   - #name becomes the connection's own temporary table "#name";
//   - select ... into T from ... becomes a table T made from the select;
//   - create [unique] [clustered|nonclustered] index I on T (...) becomes an
//     index named "T.I" (index names are per table on the server, per
//     database in SQLite), and drop index T.I drops it;
//   - begin/commit/rollback tran[saction] are counted like the server does;
//   - set options are accepted and do nothing, except set textsize;
//   - @@rowcount, @@trancount and @@error become functions of the connection;
//   - 0x... becomes a blob literal;
//   - a string compared with, or inserted into, a datetime column becomes the
//     stored ISO form, so that "Jan 1 2000" compares as a date;
//   - a date column compared, aggregated, grouped or sorted is read through
//     qx_date, so that dates stored in any form compare as dates (a plain
//     date column of the outer select list is delivered as it is).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbclient/sqlite/sql_lexer.h"

namespace dbc::sqlite {

enum class StmtKind {
  sql,            // run `sql` as it is
  noop,           // a set option: nothing to run
  textsize,       // set textsize `value`
  begin_tran,
  commit_tran,
  rollback_tran,
  select_into,    // make table `target` from the select in `sql`
};

struct Statement {
  StmtKind kind = StmtKind::sql;
  std::string sql;           // SQLite text
  std::string target;        // select_into: the new table's name, quoted for SQLite
  bool temp = false;         // select_into: the new table is a #temporary table
  long value = 0;            // textsize: bytes
  std::string verb;          // first word, lower-cased ("select", "insert", "drop", ...)
  std::string object;        // drop: the table or index named (server form)
};

// One column of a table as the translation needs it.
struct ColumnInfo {
  std::string name;          // lower-cased
  bool is_datetime = false;  // declared datetime, smalldatetime, date or timestamp
};

// What the translation asks of the database.
struct SchemaInfo {
  // True when some table (permanent or temporary) has a datetime column of this name.
  std::function<bool(std::string_view column)> is_datetime_column;
  // True when some table has a text or image column of this name; may be empty.
  std::function<bool(std::string_view column)> is_text_column;
  // The columns of a table in order; empty when there is no such table.
  std::function<std::vector<ColumnInfo>(std::string_view table)> table_columns;
};

// Server message: a text or image column used with a comparison other than like.
inline constexpr int kTextCompared = 306;

// A fault found while translating: a server message number and the text it quotes.
struct TranslateError {
  int msgno = 0;
  std::string arg;
  std::string arg2;
};

// Splits a batch into statements at top-level semicolons; empty statements are dropped.
std::vector<std::vector<Token>> split_statements(const std::vector<Token>& toks);

// Translates one statement; false with `err` set when the statement cannot run.
bool translate_statement(const std::vector<Token>& toks, const SchemaInfo& schema, Statement& out,
                         TranslateError& err);

// A name as SQLite must see it: plain identifiers unchanged, others in double quotes.
std::string sqlite_ident(std::string_view name);

}  // namespace dbc::sqlite
