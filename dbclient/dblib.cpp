// Dispatch of the DB-Library calls to the client that serves each connection.
//
// The client is chosen when a login record is made: the embedded client when
// QORX_SQLITE_DIR is set, FreeTDS otherwise. A connection handle remembers its
// client for its whole life, so a change of the environment only affects
// connections made later.
//
// Every call into a client runs with the floating-point traps masked: the
// host start-up of a program may turn them on for the whole process, and
// SQLite or FreeTDS may meet an overflow or a NaN in a value they are handed
// (1e308 * 10 in a statement) that they are written to get through quietly.
// The caller's trap settings and exception flags are restored afterwards, so
// nothing raised inside a client reaches the caller's next operation.
#include <cfenv>
#include <cstdlib>
#include <string>
#include <utility>

#include "dbclient/backend.h"
#include "dbclient/dblib.h"

namespace dbc {

struct LOGINREC {
  LoginSettings settings;   // what dbsetlname/dbsetlbool gathered
  const Backend* backend;   // client chosen at dblogin
};

struct DBPROCESS {
  const Backend* backend;   // client serving this connection
  void* conn;               // the client's own connection
};

namespace {

// Masks every trap and clears the exception flags for its lifetime.
struct FpQuiet {
  std::fenv_t saved;  // the caller's environment: trap mask and flags
  FpQuiet() { std::feholdexcept(&saved); }
  ~FpQuiet() { std::fesetenv(&saved); }
  FpQuiet(const FpQuiet&) = delete;
  FpQuiet& operator=(const FpQuiet&) = delete;
};

// Calls a client function with the traps masked.
template <typename R, typename... P, typename... A>
R quiet(R (*fn)(P...), A&&... args) {
  FpQuiet q;
  return fn(std::forward<A>(args)...);
}

MHANDLEFUNC g_msg_handler = nullptr;
EHANDLEFUNC g_err_handler = nullptr;
const Backend* g_override = nullptr;

// Clients whose init has succeeded; a client is started at most once.
const Backend* g_started[2] = {nullptr, nullptr};

const Backend* chosen_backend() {
  if (g_override != nullptr) return g_override;
  const char* dir = std::getenv("QORX_SQLITE_DIR");
  if (dir != nullptr) {
#ifdef DBC_HAVE_SQLITE
    return sqlite_backend();
#else
    return nullptr;
#endif
  }
#ifdef DBC_HAVE_FREETDS
  return freetds_backend();
#else
  return nullptr;
#endif
}

bool start(const Backend* be) {
  if (be == nullptr) return false;
  for (const Backend* s : g_started) {
    if (s == be) return true;
  }
  if (be->init != nullptr && !quiet(be->init)) return false;
  for (const Backend*& s : g_started) {
    if (s == nullptr || s == be) {
      s = be;
      return true;
    }
  }
  return true;  // more clients than slots: started, just not remembered
}

}  // namespace

void set_backend_override(const Backend* backend) { g_override = backend; }

int report_msg(DBPROCESS* owner, DBINT msgno, int msgstate, int severity, const char* text,
               const char* server, const char* proc, int line) {
  if (g_msg_handler == nullptr) return INT_CANCEL;
  // Handlers take writable strings; give them copies.
  std::string t = text != nullptr ? text : "";
  std::string s = server != nullptr ? server : "";
  std::string p = proc != nullptr ? proc : "";
  return g_msg_handler(owner, msgno, msgstate, severity, t.data(), s.data(), p.data(), line);
}

int report_err(DBPROCESS* owner, int severity, int dberr, int oserr, const char* dberrstr,
               const char* oserrstr) {
  if (g_err_handler == nullptr) return INT_CANCEL;
  std::string d = dberrstr != nullptr ? dberrstr : "";
  std::string o = oserrstr != nullptr ? oserrstr : "";
  return g_err_handler(owner, severity, dberr, oserr, d.data(), o.data());
}

RETCODE dbinit() { return start(chosen_backend()) ? SUCCEED : FAIL; }

RETCODE dbsetversion(DBINT version) { return version == DBVERSION_100 ? SUCCEED : FAIL; }

MHANDLEFUNC dbmsghandle(MHANDLEFUNC handler) {
  MHANDLEFUNC old = g_msg_handler;
  g_msg_handler = handler;
  return old;
}

EHANDLEFUNC dberrhandle(EHANDLEFUNC handler) {
  EHANDLEFUNC old = g_err_handler;
  g_err_handler = handler;
  return old;
}

void dbexit() {}

LOGINREC* dblogin() {
  const Backend* be = chosen_backend();
  if (!start(be)) return nullptr;
  return new LOGINREC{LoginSettings{}, be};
}

RETCODE dbsetlname(LOGINREC* login, const char* value, int which) {
  if (login == nullptr || value == nullptr) return FAIL;
  switch (which) {
    case DBSETHOST: login->settings.host = value; return SUCCEED;
    case DBSETUSER: login->settings.user = value; return SUCCEED;
    case DBSETPWD: login->settings.password = value; return SUCCEED;
    case DBSETAPP: login->settings.app = value; return SUCCEED;
    default: return FAIL;
  }
}

RETCODE dbsetlbool(LOGINREC* login, int value, int which) {
  if (login == nullptr) return FAIL;
  if (login->backend->login_bool_ok != nullptr && !quiet(login->backend->login_bool_ok, which, value)) {
    return FAIL;
  }
  if (which != DBSETENCRYPT) return FAIL;
  login->settings.encrypt = value != 0;
  return SUCCEED;
}

void dbloginfree(LOGINREC* login) {
  if (login == nullptr) return;
  // The password must not outlive the login in freed memory.
  login->settings.password.assign(login->settings.password.size(), '\0');
  delete login;
}

DBPROCESS* dbopen(LOGINREC* login, const char* server) {
  if (login == nullptr) return nullptr;
  auto* proc = new DBPROCESS{login->backend, nullptr};
  proc->conn = quiet(login->backend->open, login->settings, server != nullptr ? server : "", proc);
  if (proc->conn == nullptr) {
    delete proc;
    return nullptr;
  }
  return proc;
}

void dbclose(DBPROCESS* dbproc) {
  if (dbproc == nullptr) return;
  quiet(dbproc->backend->close, dbproc->conn);
  delete dbproc;
}

// Calls on an absent connection fail quietly with the failure value of the call.
#define DBC_CALL(failval, fn, ...) \
  ((dbproc == nullptr) ? (failval) : quiet(dbproc->backend->fn, dbproc->conn __VA_OPT__(,) __VA_ARGS__))

RETCODE dbuse(DBPROCESS* dbproc, const char* name) { return DBC_CALL(FAIL, use, name); }
RETCODE dbsetopt(DBPROCESS* dbproc, int option, const char* char_param, int int_param) {
  return DBC_CALL(FAIL, setopt, option, char_param, int_param);
}
DBBOOL dbdead(DBPROCESS* dbproc) {
  return dbproc == nullptr ? DBBOOL{1} : DBBOOL(quiet(dbproc->backend->dead, dbproc->conn) ? 1 : 0);
}
RETCODE dbcmd(DBPROCESS* dbproc, const char* cmdstring) { return DBC_CALL(FAIL, cmd, cmdstring); }
void dbfreebuf(DBPROCESS* dbproc) {
  if (dbproc != nullptr) quiet(dbproc->backend->freebuf, dbproc->conn);
}
void dbsetinterrupt(DBPROCESS* dbproc, DB_DBCHKINTR_FUNC chkintr, DB_DBHNDLINTR_FUNC hndlintr) {
  if (dbproc != nullptr) quiet(dbproc->backend->setinterrupt, dbproc->conn, chkintr, hndlintr);
}
RETCODE dbsqlexec(DBPROCESS* dbproc) { return DBC_CALL(FAIL, sqlexec); }
RETCODE dbsqlok(DBPROCESS* dbproc) { return DBC_CALL(FAIL, sqlok); }
RETCODE dbresults(DBPROCESS* dbproc) { return DBC_CALL(FAIL, results); }
RETCODE dbmorecmds(DBPROCESS* dbproc) { return DBC_CALL(FAIL, morecmds); }
RETCODE dbrows(DBPROCESS* dbproc) { return DBC_CALL(FAIL, rows); }
int dbnumcols(DBPROCESS* dbproc) { return DBC_CALL(0, numcols); }
char* dbcolname(DBPROCESS* dbproc, int column) { return DBC_CALL(nullptr, colname, column); }
int dbcoltype(DBPROCESS* dbproc, int column) { return DBC_CALL(-1, coltype, column); }
RETCODE dbbind(DBPROCESS* dbproc, int column, int vartype, DBINT varlen, BYTE* varaddr) {
  return DBC_CALL(FAIL, bind, column, vartype, varlen, varaddr);
}
RETCODE dbsetnull(DBPROCESS* dbproc, int bindtype, int bindlen, BYTE* bindval) {
  return DBC_CALL(FAIL, setnull, bindtype, bindlen, bindval);
}
STATUS dbnextrow(DBPROCESS* dbproc) { return DBC_CALL(FAIL, nextrow); }
BYTE* dbdata(DBPROCESS* dbproc, int column) { return DBC_CALL(nullptr, data, column); }
DBINT dbdatlen(DBPROCESS* dbproc, int column) { return DBC_CALL(-1, datlen, column); }
RETCODE dbdatecrack(DBPROCESS* dbproc, DBDATEREC* di, DBDATETIME* dt) {
  return DBC_CALL(FAIL, datecrack, di, dt);
}
RETCODE dbcanquery(DBPROCESS* dbproc) { return DBC_CALL(FAIL, canquery); }
RETCODE dbcancel(DBPROCESS* dbproc) { return DBC_CALL(FAIL, cancel); }
DBINT dbcount(DBPROCESS* dbproc) { return DBC_CALL(-1, count); }
RETCODE dbcmdrow(DBPROCESS* dbproc) { return DBC_CALL(FAIL, cmdrow); }
RETCODE dbrpcinit(DBPROCESS* dbproc, const char* rpcname, DBSMALLINT options) {
  return DBC_CALL(FAIL, rpcinit, rpcname, options);
}
RETCODE dbrpcparam(DBPROCESS* dbproc, const char* paramname, BYTE status, int type, DBINT maxlen,
                   DBINT datalen, BYTE* value) {
  return DBC_CALL(FAIL, rpcparam, paramname, status, type, maxlen, datalen, value);
}
RETCODE dbrpcsend(DBPROCESS* dbproc) { return DBC_CALL(FAIL, rpcsend); }
DBINT dbretstatus(DBPROCESS* dbproc) { return DBC_CALL(0, retstatus); }
int dbnumrets(DBPROCESS* dbproc) { return DBC_CALL(0, numrets); }
char* dbretname(DBPROCESS* dbproc, int retnum) { return DBC_CALL(nullptr, retname, retnum); }
int dbrettype(DBPROCESS* dbproc, int retnum) { return DBC_CALL(-1, rettype, retnum); }
int dbretlen(DBPROCESS* dbproc, int retnum) { return DBC_CALL(-1, retlen, retnum); }
BYTE* dbretdata(DBPROCESS* dbproc, int retnum) { return DBC_CALL(nullptr, retdata, retnum); }

DBINT dbconvert(DBPROCESS* dbproc, int srctype, const BYTE* src, DBINT srclen, int desttype,
                BYTE* dest, DBINT destlen) {
  if (dbproc == nullptr || dbproc->backend->convert == nullptr) return -1;
  return DBC_CALL(-1, convert, srctype, src, srclen, desttype, dest, destlen);
}

#undef DBC_CALL

}  // namespace dbc
