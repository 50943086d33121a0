// FreeTDS's DB-Library as one client of the dispatcher.
//
// The layer's headers come first: FreeTDS defines many of the same names as
// macros (SUCCEED, DBSETUSER, dbopen, ...), so below the FreeTDS includes the
// layer's names are used only qualified and never where a macro would expand.
// The result codes of the two are the same numbers.
#include "dbclient/backend.h"
#include "dbclient/freetds/freetds_map.h"

#include <sybfront.h>
#include <sybdb.h>

namespace {

::DBPROCESS* P(void* conn) { return static_cast<::DBPROCESS*>(conn); }

// The connection the caller holds, for the library's handle.
dbc::DBPROCESS* owner_of(::DBPROCESS* lib) {
  return lib == nullptr ? nullptr : reinterpret_cast<dbc::DBPROCESS*>(::dbgetuserdata(lib));
}

int msg_bridge(::DBPROCESS* lib, DBINT msgno, int msgstate, int severity, char* msgtext,
               char* srvname, char* procname, int line) {
  return dbc::report_msg(owner_of(lib), msgno, msgstate, severity, msgtext, srvname, procname,
                         line);
}

int err_bridge(::DBPROCESS* lib, int severity, int dberr, int oserr, char* dberrstr,
               char* oserrstr) {
  return dbc::report_err(owner_of(lib), severity, dberr, oserr, dberrstr, oserrstr);
}

bool ft_init() {
  if (::dbinit() == FAIL) return false;
  ::dbsetversion(DBVERSION_100);
  ::dbmsghandle(msg_bridge);
  ::dberrhandle(err_bridge);
  return true;
}

// This library refuses the encrypted-password request whatever the server.
bool ft_login_bool_ok(int which, int /*value*/) { return which != DBSETENCRYPT; }

void* ft_open(const dbc::LoginSettings& s, const char* server, dbc::DBPROCESS* owner) {
  ::LOGINREC* login = ::dblogin();
  if (login == nullptr) return nullptr;
  bool ok = true;
  if (!s.user.empty()) ok = ok && ::dbsetlname(login, s.user.c_str(), DBSETUSER) == SUCCEED;
  ok = ok && ::dbsetlname(login, s.password.c_str(), DBSETPWD) == SUCCEED;
  if (!s.app.empty()) ok = ok && ::dbsetlname(login, s.app.c_str(), DBSETAPP) == SUCCEED;
  if (!s.host.empty()) ok = ok && ::dbsetlname(login, s.host.c_str(), DBSETHOST) == SUCCEED;
  ::DBPROCESS* lib = ok ? tdsdbopen(login, server, 0) : nullptr;
  ::dbloginfree(login);
  if (lib != nullptr) ::dbsetuserdata(lib, reinterpret_cast<BYTE*>(owner));
  return lib;
}

RETCODE ft_use(void* c, const char* name) { return ::dbuse(P(c), name); }
RETCODE ft_setopt(void* c, int option, const char* cp, int ip) {
  return ::dbsetopt(P(c), option, cp, ip);
}
void ft_close(void* c) { ::dbclose(P(c)); }
bool ft_dead(void* c) { return ::dbdead(P(c)) != 0; }
RETCODE ft_cmd(void* c, const char* text) { return ::dbcmd(P(c), text); }
void ft_freebuf(void* c) { ::dbfreebuf(P(c)); }
void ft_setinterrupt(void* c, dbc::DB_DBCHKINTR_FUNC chk, dbc::DB_DBHNDLINTR_FUNC hndl) {
  ::dbsetinterrupt(P(c), chk, hndl);
}
RETCODE ft_sqlexec(void* c) { return ::dbsqlexec(P(c)); }
RETCODE ft_sqlok(void* c) { return ::dbsqlok(P(c)); }
RETCODE ft_results(void* c) { return ::dbresults(P(c)); }
RETCODE ft_morecmds(void* c) { return ::dbmorecmds(P(c)); }
RETCODE ft_rows(void* c) { return ::dbrows(P(c)); }
int ft_numcols(void* c) { return ::dbnumcols(P(c)); }
char* ft_colname(void* c, int col) { return ::dbcolname(P(c), col); }
int ft_coltype(void* c, int col) { return ::dbcoltype(P(c), col); }

RETCODE ft_bind(void* c, int col, int vartype, DBINT varlen, BYTE* addr) {
  int type = dbc::ftds::bind_type(vartype);
  if (type < 0) return FAIL;
  return ::dbbind(P(c), col, type, dbc::ftds::bind_length(vartype, varlen), addr);
}

RETCODE ft_setnull(void* c, int bindtype, int bindlen, BYTE* value) {
  int type = dbc::ftds::bind_type(bindtype);
  if (type < 0) return FAIL;
  return ::dbsetnull(P(c), type, bindlen, value);
}

STATUS ft_nextrow(void* c) { return ::dbnextrow(P(c)); }
BYTE* ft_data(void* c, int col) { return ::dbdata(P(c), col); }
DBINT ft_datlen(void* c, int col) { return ::dbdatlen(P(c), col); }

RETCODE ft_datecrack(void* c, dbc::DBDATEREC* di, dbc::DBDATETIME* dt) {
  if (di == nullptr || dt == nullptr) return FAIL;
  ::DBDATETIME lib_dt;
  lib_dt.dtdays = dt->dtdays;
  lib_dt.dttime = static_cast<DBINT>(dt->dttime);
  ::DBDATEREC lib_rec{};
  if (::dbdatecrack(P(c), &lib_rec, &lib_dt) != SUCCEED) return FAIL;
  const DBINT* ints = &lib_rec.dateyear;
  DBINT copy[dbc::ftds::kLibraryDateInts];
  for (int i = 0; i < dbc::ftds::kLibraryDateInts; ++i) copy[i] = ints[i];
  dbc::ftds::date_from_library(copy, di);
  return SUCCEED;
}

RETCODE ft_canquery(void* c) { return ::dbcanquery(P(c)); }
RETCODE ft_cancel(void* c) { return ::dbcancel(P(c)); }
DBINT ft_count(void* c) { return ::dbcount(P(c)); }
RETCODE ft_cmdrow(void* c) { return ::dbcmdrow(P(c)); }
RETCODE ft_rpcinit(void* c, const char* name, DBSMALLINT options) {
  return ::dbrpcinit(P(c), name, options);
}
RETCODE ft_rpcparam(void* c, const char* name, BYTE status, int type, DBINT maxlen, DBINT datalen,
                    BYTE* value) {
  return ::dbrpcparam(P(c), name, status, type, maxlen, datalen, value);
}
RETCODE ft_rpcsend(void* c) { return ::dbrpcsend(P(c)); }
DBINT ft_retstatus(void* c) { return ::dbretstatus(P(c)); }
int ft_numrets(void* c) { return ::dbnumrets(P(c)); }
char* ft_retname(void* c, int n) { return ::dbretname(P(c), n); }
int ft_rettype(void* c, int n) { return dbc::ftds::ret_type(::dbrettype(P(c), n), ::dbretlen(P(c), n)); }
int ft_retlen(void* c, int n) { return ::dbretlen(P(c), n); }
BYTE* ft_retdata(void* c, int n) { return ::dbretdata(P(c), n); }

const dbc::Backend kFreetds = {
    "freetds",     ft_init,      ft_login_bool_ok, ft_open,       ft_use,       ft_setopt,
    ft_close,      ft_dead,      ft_cmd,           ft_freebuf,    ft_setinterrupt,
    ft_sqlexec,    ft_sqlok,     ft_results,       ft_morecmds,   ft_rows,      ft_numcols,
    ft_colname,    ft_coltype,   ft_bind,          ft_setnull,    ft_nextrow,   ft_data,
    ft_datlen,     ft_datecrack, ft_canquery,      ft_cancel,     ft_count,     ft_cmdrow,
    ft_rpcinit,    ft_rpcparam,  ft_rpcsend,       ft_retstatus,  ft_numrets,   ft_retname,
    ft_rettype,    ft_retlen,    ft_retdata,
};

}  // namespace

namespace dbc {
const Backend* freetds_backend() { return &kFreetds; }
}  // namespace dbc
