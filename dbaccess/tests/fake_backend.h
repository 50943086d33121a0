// A scripted DB-Library client for the layer's tests: every dbsqlexec or
// dbrpcsend takes the next scripted batch (or a reply chosen by the text's
// start), results and rows come from the script, and server errors are raised
// through the dispatcher's handlers as a real client raises them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "dbclient/backend.h"

namespace fake {

struct Value {
  bool null = false;
  std::string bytes;  // text of the value (numbers as decimal text), or raw bytes
};

struct Result {
  std::vector<std::string> cols;          // column names
  std::vector<std::vector<Value>> rows;
  bool has_rows = true;                   // false: a statement without a result set
  bool fails = false;                     // a failed statement the library steps over
  int error_msgno = 0;                    // server error of a failing statement or fetch
  int error_after_rows = -1;              // fetch: raise error_msgno after this many rows
  bool error_fails_fetch = false;         // true: dbnextrow FAIL; false: quiet NO_MORE_ROWS
  int count = -1;                         // dbcount; -1: number of rows
};

struct Ret {
  std::string name;   // returned parameter name, with '@'
  int type;           // server type
  std::string bytes;  // value bytes
};

struct Batch {
  int exec_error = 0;           // server error that fails dbsqlexec / dbsqlok
  int exec_severity = 16;
  std::vector<Result> results;  // empty: one result without rows
  int retstatus = 0;
  std::vector<Ret> rets;
};

struct Reply {
  std::string prefix;  // a sent text starting with this gets `batch`
  Batch batch;
};

struct State {
  std::deque<Batch> script;         // taken in order by sends no reply matches
  std::vector<Reply> replies;       // answers to internal statements
  std::vector<std::string> sent;    // every text sent; procedure calls as "rpc <name>"
  std::vector<std::string> rpc_params;  // "name status type maxlen datalen" per dbrpcparam
  std::vector<std::string> setnulls;    // "type len" per dbsetnull
  std::vector<std::string> options;     // "option text" per dbsetopt
  dbc::LoginSettings last_login;
  std::string last_server;
  std::string last_database;
  std::vector<std::string> missing_databases;
  std::string bad_server;           // dbopen of this server fails
  bool refuse_encrypt = true;       // like FreeTDS
  int opens = 0;
  int closes = 0;
  int cancels = 0;
};

State& state();
void reset();
const dbc::Backend* backend();

// Helpers for scripts.
Result rows_of(std::vector<std::string> cols, std::vector<std::vector<std::string>> rows);
Batch batch_of(std::vector<Result> results);
Batch no_rows();

}  // namespace fake
