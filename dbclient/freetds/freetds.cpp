// FreeTDS's DB-Library as one client of the dispatcher.
//
// The layer's headers come first: FreeTDS defines many of the same names as
// macros (SUCCEED, DBSETUSER, dbopen, ...), so below the FreeTDS includes the
// layer's names are used only qualified and never where a macro would expand.
// The result codes of the two are the same numbers.
#include "dbclient/backend.h"
#include "dbclient/freetds/freetds_map.h"

#include "dbclient/server_date_text.h"

#include <sybfront.h>
#include <sybdb.h>
#include <syberror.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// A date-time result column the caller bound as a string or a character: the
// library fills `value`, and each row is written as text into the caller's
// variable (see ft_nextrow).
struct DateColumn {
  int column;           // 1-based result column
  int layer_type;       // DBC_STRINGBIND or DBC_CHARBIND
  DBINT varlen;         // the caller's bind length (characters, without terminator)
  BYTE* dst;            // the caller's variable; null once the column is bound otherwise
  ::DBDATETIME value;   // bound in the library
};

// One connection: the library's handle and the date-time columns of the
// current result set. A deque, since the library keeps the address of each
// `value` until the next result set.
struct FtConn {
  ::DBPROCESS* lib = nullptr;
  std::deque<DateColumn> dates;
  std::string null_string;     // dbsetnull of the string bind; empty by default
  char null_char = ' ';        // dbsetnull of the char bind; a blank by default
};

FtConn& C(void* conn) { return *static_cast<FtConn*>(conn); }
::DBPROCESS* P(void* conn) { return C(conn).lib; }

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
  // The library hands over errno as it found it, 0 ("Success") for an error
  // of its own; only a real system error is passed on as one.
  const bool os_error = dbc::ftds::is_os_error(oserr);
  return dbc::report_err(owner_of(lib), severity, dberr, os_error ? oserr : DBNOERR, dberrstr,
                         os_error ? oserrstr : nullptr);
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
  if (lib == nullptr) return nullptr;
  ::dbsetuserdata(lib, reinterpret_cast<BYTE*>(owner));
  auto* conn = new FtConn;
  conn->lib = lib;
  return conn;
}

// The library forgets its binds with each new result set; so do we.
void forget_dates(void* c) { C(c).dates.clear(); }

RETCODE ft_use(void* c, const char* name) { return ::dbuse(P(c), name); }
RETCODE ft_setopt(void* c, int option, const char* cp, int ip) {
  return ::dbsetopt(P(c), option, cp, ip);
}
void ft_close(void* c) {
  ::dbclose(P(c));
  delete &C(c);
}
bool ft_dead(void* c) { return ::dbdead(P(c)) != 0; }
RETCODE ft_cmd(void* c, const char* text) { return ::dbcmd(P(c), text); }
void ft_freebuf(void* c) { ::dbfreebuf(P(c)); }
void ft_setinterrupt(void* c, dbc::DB_DBCHKINTR_FUNC chk, dbc::DB_DBHNDLINTR_FUNC hndl) {
  ::dbsetinterrupt(P(c), chk, hndl);
}
RETCODE ft_sqlexec(void* c) {
  forget_dates(c);
  return ::dbsqlexec(P(c));
}
RETCODE ft_sqlok(void* c) {
  forget_dates(c);
  return ::dbsqlok(P(c));
}
RETCODE ft_results(void* c) {
  forget_dates(c);
  return ::dbresults(P(c));
}
RETCODE ft_morecmds(void* c) { return ::dbmorecmds(P(c)); }
RETCODE ft_rows(void* c) { return ::dbrows(P(c)); }
int ft_numcols(void* c) { return ::dbnumcols(P(c)); }
char* ft_colname(void* c, int col) { return ::dbcolname(P(c), col); }
int ft_coltype(void* c, int col) { return ::dbcoltype(P(c), col); }

DateColumn* date_column(FtConn& conn, int col) {
  for (DateColumn& d : conn.dates) {
    if (d.column == col) return &d;
  }
  return nullptr;
}

RETCODE ft_bind(void* c, int col, int vartype, DBINT varlen, BYTE* addr) {
  int type = dbc::ftds::bind_type(vartype);
  if (type < 0) return FAIL;
  FtConn& conn = C(c);
  DateColumn* known = date_column(conn, col);
  if (known != nullptr) known->dst = nullptr;  // bound anew below, one way or the other
  if (addr != nullptr && dbc::ftds::writes_date_text(vartype) && col >= 1 &&
      col <= ::dbnumcols(conn.lib) && dbc::ftds::is_date_column(::dbcoltype(conn.lib, col))) {
    DateColumn* d = known;
    if (d == nullptr) {
      d = &conn.dates.emplace_back(DateColumn{col, vartype, varlen, nullptr, {}});
    }
    const RETCODE rc = ::dbbind(conn.lib, col, DATETIMEBIND, 0, reinterpret_cast<BYTE*>(&d->value));
    if (rc == SUCCEED) *d = DateColumn{col, vartype, varlen, addr, d->value};
    return rc;
  }
  return ::dbbind(conn.lib, col, type, dbc::ftds::bind_length(vartype, varlen), addr);
}

RETCODE ft_setnull(void* c, int bindtype, int bindlen, BYTE* value) {
  int type = dbc::ftds::bind_type(bindtype);
  if (type < 0) return FAIL;
  const RETCODE rc = ::dbsetnull(P(c), type, bindlen, value);
  if (rc == SUCCEED && value != nullptr) {
    if (bindtype == dbc::DBC_STRINGBIND) C(c).null_string = reinterpret_cast<const char*>(value);
    if (bindtype == dbc::DBC_CHARBIND) C(c).null_char = static_cast<char>(value[0]);
  }
  return rc;
}

// A conversion error of this client, raised as the library raises its own.
void conversion_error(FtConn& conn, int dberr, const char* text) {
  dbc::report_err(owner_of(conn.lib), EXCONVERSION, dberr, DBNOERR, text, nullptr);
}

// The date-time columns bound as text, written into the caller's variables
// for the row just read.
void write_dates(FtConn& conn) {
  for (const DateColumn& d : conn.dates) {
    if (d.dst == nullptr) continue;
    std::string text;
    ::DBDATETIME value = d.value;
    ::DBDATEREC rec{};
    if (::dbdatlen(conn.lib, d.column) == 0) {
      text = d.layer_type == dbc::DBC_CHARBIND ? std::string(1, conn.null_char) : conn.null_string;
    } else if (::dbdatecrack(conn.lib, &rec, &value) == SUCCEED) {
      // The library's month counts from 0.
      text = dbc::server_date_text(rec.dateyear, rec.datemonth + 1, rec.datedmonth, rec.datehour,
                                   rec.dateminute);
    }
    if (!dbc::ftds::write_bind_text(d.layer_type, d.varlen, text, d.dst)) {
      conversion_error(conn, SYBECOFL, "Data conversion resulted in overflow");
    }
  }
}

STATUS ft_nextrow(void* c) {
  const STATUS st = ::dbnextrow(P(c));
  if (st == REG_ROW) write_dates(C(c));
  return st;
}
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

RETCODE ft_canquery(void* c) {
  forget_dates(c);
  return ::dbcanquery(P(c));
}
RETCODE ft_cancel(void* c) {
  forget_dates(c);
  return ::dbcancel(P(c));
}
DBINT ft_count(void* c) { return ::dbcount(P(c)); }
RETCODE ft_cmdrow(void* c) { return ::dbcmdrow(P(c)); }
RETCODE ft_rpcinit(void* c, const char* name, DBSMALLINT options) {
  return ::dbrpcinit(P(c), name, options);
}
RETCODE ft_rpcparam(void* c, const char* name, BYTE status, int type, DBINT maxlen, DBINT datalen,
                    BYTE* value) {
  return ::dbrpcparam(P(c), name, status, type, maxlen, datalen, value);
}
RETCODE ft_rpcsend(void* c) {
  forget_dates(c);
  return ::dbrpcsend(P(c));
}
DBINT ft_retstatus(void* c) { return ::dbretstatus(P(c)); }
int ft_numrets(void* c) { return ::dbnumrets(P(c)); }
char* ft_retname(void* c, int n) { return ::dbretname(P(c), n); }
int ft_rettype(void* c, int n) { return dbc::ftds::ret_type(::dbrettype(P(c), n), ::dbretlen(P(c), n)); }
int ft_retlen(void* c, int n) { return ::dbretlen(P(c), n); }
BYTE* ft_retdata(void* c, int n) { return ::dbretdata(P(c), n); }

// Only to text (SYBCHAR). Date-times are written in the server's default text,
// as the string binds of this client write them; characters are taken as they
// are; every other type goes through the library's own conversion.
DBINT ft_convert(void* c, int srctype, const BYTE* src, DBINT srclen, int desttype, BYTE* dest,
                 DBINT destlen) {
  FtConn& conn = C(c);
  std::string text;
  if (desttype != dbc::SYBCHAR || srclen < 0 || (src == nullptr && srclen > 0)) {
    conversion_error(conn, SYBERDCN, "Requested data conversion does not exist");
    return -1;
  }
  if (dbc::ftds::is_date_column(srctype)) {
    ::DBDATETIME value{};
    ::DBDATEREC rec{};
    if (::dbconvert(conn.lib, srctype, src, srclen, SYBDATETIME, reinterpret_cast<BYTE*>(&value),
                    sizeof value) < 0 ||
        ::dbdatecrack(conn.lib, &rec, &value) != SUCCEED) {
      return -1;
    }
    // The library's month counts from 0.
    text = dbc::server_date_text(rec.dateyear, rec.datemonth + 1, rec.datedmonth, rec.datehour,
                                 rec.dateminute);
  } else if (dbc::ftds::is_char_column(srctype)) {
    text.assign(reinterpret_cast<const char*>(src), static_cast<std::size_t>(srclen));
  } else {
    // Room for the hex digits of bytes, or any number's text; -1 asks for a
    // terminated string.
    std::string buf(static_cast<std::size_t>(srclen) * 2 + 64, '\0');
    if (::dbconvert(conn.lib, srctype, src, srclen, SYBCHAR, reinterpret_cast<BYTE*>(buf.data()),
                    -1) < 0) {
      return -1;
    }
    text.assign(buf.c_str());
  }
  if (destlen < 0 || text.size() > static_cast<std::size_t>(destlen)) {
    conversion_error(conn, SYBECOFL, "Data conversion resulted in overflow");
    return -1;
  }
  if (!text.empty()) std::memcpy(dest, text.data(), text.size());
  return static_cast<DBINT>(text.size());
}

const dbc::Backend kFreetds = {
    "freetds",     ft_init,      ft_login_bool_ok, ft_open,       ft_use,       ft_setopt,
    ft_close,      ft_dead,      ft_cmd,           ft_freebuf,    ft_setinterrupt,
    ft_sqlexec,    ft_sqlok,     ft_results,       ft_morecmds,   ft_rows,      ft_numcols,
    ft_colname,    ft_coltype,   ft_bind,          ft_setnull,    ft_nextrow,   ft_data,
    ft_datlen,     ft_datecrack, ft_canquery,      ft_cancel,     ft_count,     ft_cmdrow,
    ft_rpcinit,    ft_rpcparam,  ft_rpcsend,       ft_retstatus,  ft_numrets,   ft_retname,
    ft_rettype,    ft_retlen,    ft_retdata,   ft_convert,
};

}  // namespace

namespace dbc {
const Backend* freetds_backend() { return &kFreetds; }
}  // namespace dbc
