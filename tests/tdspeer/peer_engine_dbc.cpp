#include "tests/tdspeer/peer_engine_dbc.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "dbclient/dblib.h"
#include "dbclient/sqlite/test_hooks.h"

namespace tdspeer {

namespace {

constexpr int kMaxResults = 100000;  // results of one batch; bounds a client that never ends
constexpr int kGeneralServerError = 20018;  // library error that only points at server messages

struct DbcConn {
  dbc::DBPROCESS* proc;       // the embedded client's connection
  std::uint32_t textsize;     // text size last given to it; 0 none yet
};

// The reply of the request being served; the handlers write server messages
// into it. The peer serves one request at a time on one thread.
Reply* g_reply = nullptr;

struct ReplyScope {
  explicit ReplyScope(Reply* r) { g_reply = r; }
  ~ReplyScope() { g_reply = nullptr; }
};

int on_msg(dbc::DBPROCESS*, dbc::DBINT msgno, int msgstate, int severity, char* msgtext,
           char* srvname, char* procname, int line) {
  if (g_reply == nullptr) return 0;
  PeerMessage m;
  m.number = msgno;
  m.state = msgstate;
  m.severity = severity;
  m.text = msgtext != nullptr ? msgtext : "";
  m.server = srvname != nullptr ? srvname : "";
  m.proc = procname != nullptr ? procname : "";
  m.line = line;
  reply_message(*g_reply, m);
  return 0;
}

// Errors of the client library stay in the peer's log: the peer's own client
// library raises its own for what reaches it (a failed statement, a refused
// login), as it would against any server.
int on_err(dbc::DBPROCESS*, int severity, int dberr, int, char* dberrstr, char*) {
  if (dberr == kGeneralServerError) return dbc::INT_CANCEL;
  std::fprintf(stderr, "tdspeer: embedded client error %d (severity %d): %s\n", dberr, severity,
               dberrstr != nullptr ? dberrstr : "");
  return dbc::INT_CANCEL;
}

template <typename T>
T read_as(const dbc::BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::size_t fixed_size(int type) {
  switch (type) {
    case kSybInt1: return 1;
    case kSybInt2: return 2;
    case kSybInt4: return 4;
    case kSybReal: return 4;
    case kSybFlt8: return 8;
    case kSybDatetime: return sizeof(dbc::DBDATETIME);
    default: return 0;
  }
}

// A value from the bytes the client library delivers for a column of `type`.
PeerValue value_of(int type, const dbc::BYTE* data, dbc::DBINT len) {
  PeerValue v;
  if (data == nullptr || len <= 0) return v;
  std::size_t need = fixed_size(type);
  if (need > 0 && static_cast<std::size_t>(len) < need) return v;
  v.null = false;
  switch (type) {
    case kSybInt1: v.i = read_as<std::uint8_t>(data); break;
    case kSybInt2: v.i = read_as<std::int16_t>(data); break;
    case kSybInt4: v.i = read_as<std::int32_t>(data); break;
    case kSybReal: v.f = read_as<float>(data); break;
    case kSybFlt8: v.f = read_as<double>(data); break;
    case kSybDatetime: {
      auto dt = read_as<dbc::DBDATETIME>(data);
      v.days = dt.dtdays;
      v.time = dt.dttime;
      break;
    }
    default: v.bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  }
  return v;
}

// The bytes the client library takes for a parameter value of `type`.
std::string bytes_of(int type, const PeerValue& v) {
  std::string b;
  auto put = [&b](const auto& x) { b.assign(reinterpret_cast<const char*>(&x), sizeof x); };
  switch (type) {
    case kSybInt1: put(static_cast<std::uint8_t>(v.i)); break;
    case kSybInt2: put(static_cast<std::int16_t>(v.i)); break;
    case kSybInt4: put(static_cast<std::int32_t>(v.i)); break;
    case kSybReal: put(static_cast<float>(v.f)); break;
    case kSybFlt8: put(v.f); break;
    case kSybDatetime: put(dbc::DBDATETIME{v.days, v.time}); break;
    default: b = v.bytes;
  }
  return b;
}

PeerMessage peer_failure(const std::string& text) {
  PeerMessage m;
  m.number = 50000;
  m.severity = 16;
  m.text = "tdspeer: " + text;
  return m;
}

void drain(dbc::DBPROCESS* proc) {
  for (int k = 0; k < kMaxResults; ++k) {
    dbc::RETCODE rc = dbc::dbresults(proc);
    if (rc == dbc::NO_MORE_RESULTS) return;
    if (rc == dbc::SUCCEED) dbc::dbcanquery(proc);
  }
}

// Gives the client library the text size the peer's client asked for, as its
// own statement whose results and messages are not the client's business.
void apply_textsize(DbcConn& c, std::uint32_t textsize) {
  if (textsize == 0 || textsize == c.textsize) return;
  c.textsize = textsize;
  Reply* saved = g_reply;
  g_reply = nullptr;
  dbc::dbfreebuf(c.proc);
  std::string n = std::to_string(textsize);
  if (dbc::dbsetopt(c.proc, dbc::DBTEXTSIZE, n.c_str(), 0) == dbc::SUCCEED &&
      dbc::dbsqlexec(c.proc) == dbc::SUCCEED) {
    drain(c.proc);
  }
  dbc::dbfreebuf(c.proc);
  g_reply = saved;
}

// Every result of the command in progress, each ended by a `done_token`.
// False when some statement failed.
bool forward_results(dbc::DBPROCESS* proc, Reply& reply, unsigned done_token) {
  bool all_ok = true;
  for (int k = 0; k < kMaxResults; ++k) {
    dbc::RETCODE rc = dbc::dbresults(proc);
    if (rc == dbc::NO_MORE_RESULTS) return all_ok;
    if (rc != dbc::SUCCEED) {
      all_ok = false;
      reply_done(reply, done_token, kDoneError, 0);
      continue;
    }
    bool ok = true;
    int ncols = dbc::dbnumcols(proc);
    // Messages raised while rows are fetched (a deadlock, a stored value that
    // does not convert) follow the rows fetched before them, as a server
    // sends them; they are held until those rows are written.
    Reply held;
    held.textsize = reply.textsize;
    if (ncols > 0) {
      g_reply = &held;
      PeerResult r;
      for (int c = 1; c <= ncols; ++c) {
        PeerColumn col;
        const char* name = dbc::dbcolname(proc, c);
        col.name = name != nullptr ? name : "";
        col.type = dbc::dbcoltype(proc, c);
        r.columns.push_back(col);
      }
      for (;;) {
        dbc::STATUS st = dbc::dbnextrow(proc);
        if (st == dbc::NO_MORE_ROWS) break;
        if (st == dbc::FAIL) {
          ok = false;
          break;
        }
        if (st != dbc::REG_ROW) continue;  // compute rows are not carried
        std::vector<PeerValue> row;
        for (int c = 1; c <= ncols; ++c) {
          row.push_back(value_of(r.columns[c - 1].type, dbc::dbdata(proc, c), dbc::dbdatlen(proc, c)));
        }
        r.rows.push_back(std::move(row));
      }
      g_reply = &reply;
      if (!reply_result(reply, r)) {
        reply_message(reply, peer_failure("a result column has a type the peer does not carry"));
        ok = false;
      }
      reply.bytes += held.bytes;
      reply.error = reply.error || held.error;
    }
    dbc::DBINT count = dbc::dbcount(proc);
    unsigned status = (count >= 0 ? kDoneCount : 0) | (ok ? 0 : kDoneError);
    reply_done(reply, done_token, status, count >= 0 ? static_cast<std::uint32_t>(count) : 0);
    all_ok = all_ok && ok;
  }
  return all_ok;
}

void* dbc_open(void*, const LoginRecord& login, Reply& reply) {
  ReplyScope scope(&reply);
  dbc::LOGINREC* rec = dbc::dblogin();
  if (rec == nullptr) return nullptr;
  bool ok = dbc::dbsetlname(rec, login.user.c_str(), dbc::DBSETUSER) == dbc::SUCCEED &&
            dbc::dbsetlname(rec, login.password.c_str(), dbc::DBSETPWD) == dbc::SUCCEED &&
            (login.app.empty() ||
             dbc::dbsetlname(rec, login.app.c_str(), dbc::DBSETAPP) == dbc::SUCCEED) &&
            (login.host.empty() ||
             dbc::dbsetlname(rec, login.host.c_str(), dbc::DBSETHOST) == dbc::SUCCEED);
  dbc::DBPROCESS* proc = ok ? dbc::dbopen(rec, login.server.c_str()) : nullptr;
  dbc::dbloginfree(rec);
  if (proc == nullptr) return nullptr;
  return new DbcConn{proc, 0};
}

bool dbc_use(void* conn, const std::string& database, Reply& reply) {
  ReplyScope scope(&reply);
  return dbc::dbuse(static_cast<DbcConn*>(conn)->proc, database.c_str()) == dbc::SUCCEED;
}

void dbc_language(void* conn, const std::string& text, Reply& reply) {
  auto& c = *static_cast<DbcConn*>(conn);
  apply_textsize(c, reply.textsize);
  ReplyScope scope(&reply);
  dbc::dbfreebuf(c.proc);
  if (dbc::dbcmd(c.proc, text.c_str()) != dbc::SUCCEED || dbc::dbsqlexec(c.proc) != dbc::SUCCEED) {
    dbc::dbcancel(c.proc);
    dbc::dbfreebuf(c.proc);
    reply_done(reply, kTokenDone, kDoneError, 0);
    return;
  }
  forward_results(c.proc, reply, kTokenDone);
  dbc::dbfreebuf(c.proc);
}

void dbc_rpc(void* conn, const Request& call, Reply& reply) {
  auto& c = *static_cast<DbcConn*>(conn);
  apply_textsize(c, reply.textsize);
  ReplyScope scope(&reply);
  bool ok = dbc::dbrpcinit(c.proc, call.text.c_str(), 0) == dbc::SUCCEED;
  // The values must stay in place until the call is sent.
  std::deque<std::string> values;
  for (std::size_t k = 0; ok && k < call.params.size(); ++k) {
    const PeerColumn& p = call.params[k];
    const PeerValue& v = call.values[k];
    bool fixed = fixed_size(p.type) > 0;
    values.push_back(v.null ? std::string() : bytes_of(p.type, v));
    std::string& b = values.back();
    dbc::DBINT datalen = v.null ? 0 : fixed ? -1 : static_cast<dbc::DBINT>(b.size());
    dbc::DBINT maxlen = -1;
    if (p.output && !fixed) {
      maxlen = static_cast<dbc::DBINT>(p.maxlen > b.size() ? p.maxlen : b.size());
    }
    auto* data = v.null ? nullptr : reinterpret_cast<dbc::BYTE*>(b.data());
    ok = dbc::dbrpcparam(c.proc, p.name.c_str(), p.output ? dbc::DBRPCRETURN : 0, p.type, maxlen,
                         datalen, data) == dbc::SUCCEED;
  }
  if (!ok || dbc::dbrpcsend(c.proc) != dbc::SUCCEED || dbc::dbsqlok(c.proc) != dbc::SUCCEED) {
    dbc::dbcancel(c.proc);
    reply_done(reply, kTokenDoneProc, kDoneError, 0);
    return;
  }
  forward_results(c.proc, reply, kTokenDoneInProc);
  reply_return_status(reply, dbc::dbretstatus(c.proc));
  int n = dbc::dbnumrets(c.proc);
  std::vector<PeerColumn> params;
  std::vector<PeerValue> rets;
  for (int k = 1; k <= n; ++k) {
    PeerColumn p;
    const char* name = dbc::dbretname(c.proc, k);
    p.name = name != nullptr ? name : "";
    p.type = dbc::dbrettype(c.proc, k);
    p.output = true;
    int len = dbc::dbretlen(c.proc, k);
    p.maxlen = len > 0 ? static_cast<std::uint32_t>(len) : 0;
    params.push_back(p);
    rets.push_back(value_of(p.type, dbc::dbretdata(c.proc, k), len));
  }
  if (n > 0 && !reply_return_params(reply, params, rets)) {
    reply_message(reply, peer_failure("a return parameter has a type the peer does not carry"));
  }
  reply_done(reply, kTokenDoneProc, kDoneFinal, 0);
}

void dbc_close(void* conn) {
  auto* c = static_cast<DbcConn*>(conn);
  dbc::dbclose(c->proc);
  delete c;
}

bool dbc_inject_deadlock(void*, bool at_fetch, int times, const std::string& match,
                         long after_rows) {
  dbc::sqlite_inject_deadlock(at_fetch ? dbc::SqliteDeadlockAt::fetch : dbc::SqliteDeadlockAt::exec,
                              times, match, after_rows);
  return true;
}

const PeerEngine kDbcEngine = {"embedded", dbc_open,  dbc_use,
                               dbc_language, dbc_rpc, dbc_close,
                               dbc_inject_deadlock, nullptr};

}  // namespace

const PeerEngine* dbc_engine(std::string& why) {
  static bool started = false;
  if (!started) {
    if (dbc::dbinit() != dbc::SUCCEED) {
      why = "the DB-Library calls did not start (is QORX_SQLITE_DIR set?)";
      return nullptr;
    }
    dbc::dbsetversion(dbc::DBVERSION_100);
    dbc::dbmsghandle(on_msg);
    dbc::dberrhandle(on_err);
    started = true;
  }
  return &kDbcEngine;
}

}  // namespace tdspeer
