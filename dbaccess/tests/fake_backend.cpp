/*
 * Plays a database server from scripts in memory: sent text is recorded in g_state and matched to
 * a Batch, which is copied into the connection, whose result and row indexes then step through it.
 * f_cmd collects text that f_sqlexec sends; f_rpcinit and f_rpcsend take the same path through
 * start_batch. After a send, f_results must be called before columns, rows or bindings can be
 * used, and f_nextrow copies each row to the bound addresses. Scripts and logs are shared by all
 * connections, while buffer, batch and position belong to one Conn.
 */
#include "dbaccess/tests/fake_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fake {
namespace {

// With two connections open, whichever sends first takes the front batch of the script. Nothing
// here locks, so calls must not overlap.
State g_state;

struct BindSpec {
  int type;
  dbc::DBINT len;
  dbc::BYTE* addr;
};

// Allocated by f_open and deleted by f_close. row is 0 before the first fetch, 1 to n while on a
// row and n + 1 once past the end.
struct Conn {
  dbc::DBPROCESS* owner;
  std::string buffer;
  Batch batch;
  bool active = false;
  int result = -1;   // index of the current result
  int row = 0;       // rows handed out of the current result
  std::vector<BindSpec> binds;  // by column, from 1
  std::string rpc_name;
};

Conn* C(void* c) { return static_cast<Conn*>(c); }

// Gives nullptr before the first f_results, after the last result, and once the batch has failed
// or was cancelled.
const Result* current(Conn* c) {
  if (!c->active || c->result < 0 || c->result >= int(c->batch.results.size())) return nullptr;
  return &c->batch.results[size_t(c->result)];
}

// Columns and rows count from 1. With three rows, row 0 (nothing fetched) and row 4 (past the end)
// both give nullptr, as does a column that a short scripted row lacks.
const Value* cell(Conn* c, int col) {
  const Result* r = current(c);
  if (r == nullptr || c->row < 1 || c->row > int(r->rows.size())) return nullptr;
  const auto& row = r->rows[size_t(c->row - 1)];
  if (col < 1 || col > int(row.size())) return nullptr;
  return &row[size_t(col - 1)];
}

void server_error(Conn* c, int msgno, int severity) {
  dbc::report_msg(c->owner, msgno, 1, severity, ("server error " + std::to_string(msgno)).c_str(),
                  "FAKESRV", "", 1);
}

// Replies are tried in order and stay in place, so one can answer many sends, and an early short
// prefix hides a later longer one. A scripted batch is used once.
Batch take_batch(const std::string& text) {
  for (const Reply& r : g_state.replies) {
    if (text.compare(0, r.prefix.size(), r.prefix) == 0) return r.batch;
  }
  // The layer's own statements never take a scripted batch.
  for (const char* internal : {"select object_id", "select @@", "insert into qorx_deadlock"}) {
    if (text.rfind(internal, 0) == 0) return no_rows();
  }
  if (!g_state.script.empty()) {
    Batch b = g_state.script.front();
    g_state.script.pop_front();
    return b;
  }
  return no_rows();
}

bool f_init() { return true; }
bool f_login_bool_ok(int which, int) { return !(g_state.refuse_encrypt && which == dbc::DBSETENCRYPT); }

void* f_open(const dbc::LoginSettings& s, const char* server, dbc::DBPROCESS* owner) {
  g_state.last_login = s;
  g_state.last_server = server;
  // Login and server are recorded above, so they can be checked after a refused open too. A
  // refusal does not raise opens.
  if (g_state.bad_server == server) {
    dbc::report_err(nullptr, 9, 20009, -1, "Unable to connect: server is unavailable", "");
    return nullptr;
  }
  ++g_state.opens;
  auto* c = new Conn{};
  c->owner = owner;
  return c;
}

// A missing database raises its error and leaves last_database as it was.
dbc::RETCODE f_use(void* c, const char* name) {
  for (const std::string& m : g_state.missing_databases) {
    if (m == name) {
      server_error(C(c), 911, 16);
      return dbc::FAIL;
    }
  }
  g_state.last_database = name;
  return dbc::SUCCEED;
}

dbc::RETCODE f_setopt(void*, int option, const char* text, int) {
  g_state.options.push_back(std::to_string(option) + " " + (text != nullptr ? text : ""));
  return dbc::SUCCEED;
}
void f_close(void* c) {
  ++g_state.closes;
  delete C(c);
}
bool f_dead(void*) { return false; }
// Pieces join without a separator, so a blank between them must be part of the text.
dbc::RETCODE f_cmd(void* c, const char* text) {
  C(c)->buffer += text;
  return dbc::SUCCEED;
}
void f_freebuf(void* c) { C(c)->buffer.clear(); }
void f_setinterrupt(void*, dbc::DB_DBCHKINTR_FUNC, dbc::DB_DBHNDLINTR_FUNC) {}

// The text is logged before the outcome is known, so sent lists failed sends too. result starts at
// -1 because f_results steps forward before it looks, and so lands on 0 first.
dbc::RETCODE start_batch(Conn* c, const std::string& text) {
  g_state.sent.push_back(text);
  c->batch = take_batch(text);
  // An empty batch still gives one result, so f_results succeeds once before it reports the end.
  if (c->batch.results.empty()) c->batch.results.push_back(Result{{}, {}, false});
  c->result = -1;
  c->row = 0;
  c->active = true;
  // An inactive batch makes f_sqlok fail and f_results end at once.
  if (c->batch.exec_error != 0) {
    server_error(c, c->batch.exec_error, c->batch.exec_severity);
    c->active = false;
    return dbc::FAIL;
  }
  return dbc::SUCCEED;
}

dbc::RETCODE f_sqlexec(void* cv) {
  Conn* c = C(cv);
  std::string text = c->buffer;
  // Emptied even if the send fails, so the next statement starts fresh.
  c->buffer.clear();
  return start_batch(c, text);
}
dbc::RETCODE f_sqlok(void* c) { return C(c)->active ? dbc::SUCCEED : dbc::FAIL; }

// Failing results are stepped over within one call, each raising its error. For good, failing,
// good, the first call gives index 0; the second raises the error and gives index 2.
dbc::RETCODE f_results(void* cv) {
  Conn* c = C(cv);
  if (!c->active) return dbc::NO_MORE_RESULTS;
  ++c->result;
  while (c->result < int(c->batch.results.size()) && c->batch.results[size_t(c->result)].fails) {
    server_error(c, c->batch.results[size_t(c->result)].error_msgno, 16);
    ++c->result;
  }
  c->row = 0;
  // Bindings hold for one result; without new ones f_nextrow moves on but copies nothing.
  c->binds.clear();
  if (c->result >= int(c->batch.results.size())) return dbc::NO_MORE_RESULTS;
  return dbc::SUCCEED;
}

// A failing result counts as more to come, so SUCCEED here can still be followed by
// NO_MORE_RESULTS.
dbc::RETCODE f_morecmds(void* cv) {
  Conn* c = C(cv);
  return c->active && c->result + 1 < int(c->batch.results.size()) ? dbc::SUCCEED : dbc::FAIL;
}
dbc::RETCODE f_rows(void* c) {
  const Result* r = current(C(c));
  return r != nullptr && r->has_rows ? dbc::SUCCEED : dbc::FAIL;
}
int f_numcols(void* c) {
  const Result* r = current(C(c));
  return r != nullptr ? int(r->cols.size()) : 0;
}
// The pointer leads into the connection's batch and is valid until the next send or the close.
char* f_colname(void* c, int col) {
  const Result* r = current(C(c));
  if (r == nullptr || col < 1 || col > int(r->cols.size())) return nullptr;
  return const_cast<char*>(r->cols[size_t(col - 1)].c_str());
}
int f_coltype(void*, int) { return dbc::SYBCHAR; }

dbc::RETCODE f_bind(void* cv, int col, int type, dbc::DBINT len, dbc::BYTE* addr) {
  Conn* c = C(cv);
  if (col < 1 || col > f_numcols(c)) return dbc::FAIL;
  // Entry 0 stays unused. Binding column 3 first makes four entries, and f_nextrow skips the gaps
  // by their null address.
  if (c->binds.size() < size_t(col + 1)) c->binds.resize(size_t(col + 1), BindSpec{0, 0, nullptr});
  c->binds[size_t(col)] = BindSpec{type, len, addr};
  return dbc::SUCCEED;
}

// Only recorded: fill does not use the value given here.
dbc::RETCODE f_setnull(void*, int type, int len, dbc::BYTE*) {
  g_state.setnulls.push_back(std::to_string(type) + " " + std::to_string(len));
  return dbc::SUCCEED;
}

// Converts the scripted text to the bound type. A null gives zero, a blank or an empty string; for
// binary it writes nothing.
void fill(const BindSpec& b, const Value& v) {
  const std::string& s = v.bytes;
  switch (b.type) {
    case dbc::DBC_INTBIND: {
      dbc::DBINT x = v.null ? 0 : dbc::DBINT(std::atoi(s.c_str()));
      std::memcpy(b.addr, &x, sizeof x);
      break;
    }
    case dbc::DBC_SHORTBIND: {
      short x = v.null ? short(0) : short(std::atoi(s.c_str()));
      std::memcpy(b.addr, &x, sizeof x);
      break;
    }
    case dbc::DBC_FLT8BIND: {
      double x = v.null ? 0 : std::strtod(s.c_str(), nullptr);
      std::memcpy(b.addr, &x, sizeof x);
      break;
    }
    case dbc::DBC_REALBIND: {
      float x = v.null ? 0.0f : std::strtof(s.c_str(), nullptr);
      std::memcpy(b.addr, &x, sizeof x);
      break;
    }
    case dbc::DBC_CHARBIND: b.addr[0] = dbc::BYTE(v.null || s.empty() ? ' ' : s[0]); break;
    case dbc::DBC_STRINGBIND: {
      // varlen counts the characters; the terminator comes on top.
      size_t n = v.null ? 0 : std::min(s.size(), size_t(b.len));
      // With len 4, "abcdef" stores "abcd" and a zero byte, so the buffer needs five bytes.
      std::memcpy(b.addr, s.data(), n);
      b.addr[n] = 0;
      break;
    }
    case dbc::DBC_BINARYBIND: {
      // There is no terminator or padding: bytes after a short value keep their old content.
      size_t n = v.null ? 0 : std::min(s.size(), size_t(b.len));
      std::memcpy(b.addr, s.data(), n);
      break;
    }
    default: break;
  }
}

dbc::STATUS f_nextrow(void* cv) {
  Conn* c = C(cv);
  const Result* r = current(c);
  if (r == nullptr) return dbc::NO_MORE_ROWS;
  // Tested before the end of the rows, so a limit equal to the row count also raises the error.
  // With 2 of 5 rows, two calls give rows and the third raises it; row becomes 6, and later calls
  // raise it again.
  if (r->error_after_rows >= 0 && c->row >= r->error_after_rows) {
    server_error(c, r->error_msgno, 13);
    c->row = int(r->rows.size()) + 1;
    return r->error_fails_fetch ? dbc::FAIL : dbc::NO_MORE_ROWS;
  }
  if (c->row >= int(r->rows.size())) {
    c->row = int(r->rows.size()) + 1;
    return dbc::NO_MORE_ROWS;
  }
  ++c->row;
  for (size_t col = 1; col < c->binds.size(); ++col) {
    const Value* v = cell(c, int(col));
    if (c->binds[col].addr != nullptr && v != nullptr) fill(c->binds[col], *v);
  }
  return dbc::REG_ROW;
}

// A null gives nullptr, an empty value a real pointer with f_datlen 0, which keeps the two apart.
dbc::BYTE* f_data(void* c, int col) {
  const Value* v = cell(C(c), col);
  if (v == nullptr || v->null) return nullptr;
  return reinterpret_cast<dbc::BYTE*>(const_cast<char*>(v->bytes.data()));
}
dbc::DBINT f_datlen(void* c, int col) {
  const Value* v = cell(C(c), col);
  return v == nullptr || v->null ? 0 : dbc::DBINT(v->bytes.size());
}

// Not a calendar: each field shows where it came from.
dbc::RETCODE f_datecrack(void*, dbc::DBDATEREC* di, dbc::DBDATETIME* dt) {
  if (dt->dtdays < 0) return dbc::FAIL;
  *di = dbc::DBDATEREC{dt->dtdays, 1, 2, 3, 4, 5, 6, dbc::DBINT(dt->dttime), 8, 9};
  return dbc::SUCCEED;
}

// Jumps to the last row, so the next f_nextrow ends the result, unless a scripted error is still
// due.
dbc::RETCODE f_canquery(void* cv) {
  Conn* c = C(cv);
  const Result* r = current(c);
  if (r != nullptr) c->row = int(r->rows.size());
  return dbc::SUCCEED;
}
dbc::RETCODE f_cancel(void* cv) {
  ++g_state.cancels;
  C(cv)->active = false;
  return dbc::SUCCEED;
}
// The count of the last command stays readable after its results ended.
const Result* last_command(Conn* c) {
  // At the end f_results leaves the index at or past the number of results: with two results, 2
  // selects the second one here.
  if (c->result >= int(c->batch.results.size()) && !c->batch.results.empty()) {
    return &c->batch.results.back();
  }
  return current(c);
}

// A scripted count wins; otherwise all rows count, fetched or not.
dbc::DBINT f_count(void* c) {
  const Result* r = last_command(C(c));
  if (r == nullptr) return -1;
  return r->count >= 0 ? r->count : dbc::DBINT(r->rows.size());
}
dbc::RETCODE f_cmdrow(void* c) {
  const Result* r = last_command(C(c));
  return r != nullptr && r->has_rows ? dbc::SUCCEED : dbc::FAIL;
}
dbc::RETCODE f_rpcinit(void* c, const char* name, dbc::DBSMALLINT) {
  C(c)->rpc_name = name;
  return dbc::SUCCEED;
}
dbc::RETCODE f_rpcparam(void*, const char* name, dbc::BYTE status, int type, dbc::DBINT maxlen,
                        dbc::DBINT datalen, dbc::BYTE* value) {
  std::string rec = std::string(name) + " " + std::to_string(status) + " " + std::to_string(type) +
                    " " + std::to_string(maxlen) + " " + std::to_string(datalen);
  // The bytes are copied by datalen, so zero bytes inside them are kept. A three-byte text adds "
  // [abc]" to the record.
  if (status == 0 && value != nullptr && (type == dbc::SYBCHAR || type == dbc::SYBBINARY)) {
    rec += " [" + std::string(reinterpret_cast<char*>(value), size_t(datalen)) + "]";
  }
  g_state.rpc_params.push_back(rec);
  return dbc::SUCCEED;
}
dbc::RETCODE f_rpcsend(void* cv) {
  Conn* c = C(cv);
  // A server error of the call shows at dbsqlok, as with a real server.
  start_batch(c, "rpc " + c->rpc_name);
  return dbc::SUCCEED;
}
dbc::DBINT f_retstatus(void* c) { return C(c)->batch.retstatus; }
int f_numrets(void* c) { return int(C(c)->batch.rets.size()); }
// n counts from 1; outside the range the callers give nullptr or -1.
const Ret* ret(void* c, int n) {
  const auto& rets = C(c)->batch.rets;
  return n >= 1 && n <= int(rets.size()) ? &rets[size_t(n - 1)] : nullptr;
}
char* f_retname(void* c, int n) {
  const Ret* r = ret(c, n);
  return r != nullptr ? const_cast<char*>(r->name.c_str()) : nullptr;
}
int f_rettype(void* c, int n) {
  const Ret* r = ret(c, n);
  return r != nullptr ? r->type : -1;
}
int f_retlen(void* c, int n) {
  const Ret* r = ret(c, n);
  return r != nullptr ? int(r->bytes.size()) : -1;
}
dbc::BYTE* f_retdata(void* c, int n) {
  const Ret* r = ret(c, n);
  return r != nullptr ? reinterpret_cast<dbc::BYTE*>(const_cast<char*>(r->bytes.data())) : nullptr;
}

// Filled by position, so the order must follow the members of dbc::Backend; swapping two functions
// of the same type, such as f_rettype and f_retlen, would still compile.
const dbc::Backend kFake = {
    "fake",      f_init,      f_login_bool_ok, f_open,      f_use,       f_setopt,
    f_close,     f_dead,      f_cmd,           f_freebuf,   f_setinterrupt,
    f_sqlexec,   f_sqlok,     f_results,       f_morecmds,  f_rows,      f_numcols,
    f_colname,   f_coltype,   f_bind,          f_setnull,   f_nextrow,   f_data,
    f_datlen,    f_datecrack, f_canquery,      f_cancel,    f_count,     f_cmdrow,
    f_rpcinit,   f_rpcparam,  f_rpcsend,       f_retstatus, f_numrets,   f_retname,
    f_rettype,   f_retlen,    f_retdata,
};

}  // namespace

State& state() { return g_state; }
// Assigns new content to the same object, so references from state() stay valid. Open connections
// are not closed.
void reset() { g_state = State{}; }
const dbc::Backend* backend() { return &kFake; }

// No cell is null here; a test that needs one sets it in the returned Result.
Result rows_of(std::vector<std::string> cols, std::vector<std::vector<std::string>> rows) {
  Result r;
  r.cols = std::move(cols);
  for (auto& row : rows) {
    std::vector<Value> vs;
    for (auto& s : row) vs.push_back(Value{false, s});
    r.rows.push_back(std::move(vs));
  }
  return r;
}

Batch batch_of(std::vector<Result> results) {
  Batch b;
  b.results = std::move(results);
  return b;
}

Batch no_rows() { return batch_of({Result{{}, {}, false}}); }

}  // namespace fake
