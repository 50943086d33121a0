// DB-Library call surface of the database layer, with two clients behind it.
//
// The database layer is written against these calls, which keep DB-Library's
// names, argument orders and result codes. Each connection is served by one of
// two clients, chosen when its login record is made:
//   - embedded: our own client over SQLite (dbclient/sqlite), used for every
//     connection when the environment variable QORX_SQLITE_DIR is set;
//   - FreeTDS's DB-Library (dbclient/freetds) otherwise.
// The names live in namespace dbc so that the FreeTDS adapter can include the
// real <sybdb.h> beside this header.
//
// Codes that differ between libraries are ours here and mapped by each client:
// bind types are the database layer's type codes (see DBC_*BIND below), and the
// date record is the ten-int record the layer hands to its callers.
#pragma once

#include <cstdint>

namespace dbc {

using RETCODE = int;
using STATUS = int;
using DBINT = std::int32_t;
using DBSMALLINT = std::int16_t;
using DBBOOL = unsigned char;
using BYTE = unsigned char;

// Results.
inline constexpr RETCODE SUCCEED = 1;
inline constexpr RETCODE FAIL = 0;
inline constexpr RETCODE NO_MORE_RESULTS = 2;
inline constexpr STATUS REG_ROW = -1;
inline constexpr STATUS NO_MORE_ROWS = -2;
inline constexpr int INT_CANCEL = 2;   // error/interrupt handler: cancel the operation
inline constexpr int INT_CONTINUE = 1;

// dbsetversion
inline constexpr DBINT DBVERSION_100 = 2;

// dbsetlname / dbsetlbool items.
inline constexpr int DBSETHOST = 1;
inline constexpr int DBSETUSER = 2;
inline constexpr int DBSETPWD = 3;
inline constexpr int DBSETAPP = 5;
inline constexpr int DBSETENCRYPT = 12;

// dbsetopt options.
inline constexpr int DBSTAT = 10;       // with "TIME": server statistics
inline constexpr int DBTEXTSIZE = 17;   // text and image values cut at this many bytes

// Bind types: the database layer's own type codes.
inline constexpr int DBC_SHORTBIND = 2;    // 2-byte integer
inline constexpr int DBC_INTBIND = 3;      // 4-byte integer
inline constexpr int DBC_CHARBIND = 4;     // one character
inline constexpr int DBC_TEXTBIND = 5;     // text or image bytes (read with dbdata/dbdatlen)
inline constexpr int DBC_BINARYBIND = 6;   // binary bytes
inline constexpr int DBC_DATEBIND = 9;     // date-time split into ten ints (dbdatecrack)
inline constexpr int DBC_FLT8BIND = 11;    // 8-byte float
inline constexpr int DBC_STRINGBIND = 12;  // 0-terminated string; varlen counts the characters only
inline constexpr int DBC_REALBIND = 18;    // 4-byte float

// Server data types (dbrpcparam, dbrettype, dbcoltype).
inline constexpr int SYBCHAR = 47;
inline constexpr int SYBVARCHAR = 39;
inline constexpr int SYBTEXT = 35;
inline constexpr int SYBBINARY = 45;
inline constexpr int SYBIMAGE = 34;
inline constexpr int SYBINT1 = 48;
inline constexpr int SYBINT2 = 52;
inline constexpr int SYBINT4 = 56;
inline constexpr int SYBREAL = 59;
inline constexpr int SYBFLT8 = 62;
inline constexpr int SYBDATETIME = 61;

// dbrpcparam status
inline constexpr BYTE DBRPCRETURN = 1;

// Server date-time value as dbdata delivers it for a datetime column.
struct DBDATETIME {
  DBINT dtdays;              // days since 1 Jan 1900
  std::uint32_t dttime;      // 300ths of a second since midnight
};

// The ten ints that dbdatecrack fills, in this order.
struct DBDATEREC {
  DBINT dateyear;     // e.g. 2000
  DBINT datemonth;    // 0 - 11
  DBINT datedmonth;   // 1 - 31
  DBINT datedyear;    // 1 - 366
  DBINT datedweek;    // 0 - 6, 0 = Sunday
  DBINT datehour;     // 0 - 23
  DBINT dateminute;   // 0 - 59
  DBINT datesecond;   // 0 - 59
  DBINT datemsecond;  // 0 - 999
  DBINT datetzone;    // minutes east of UTC; 0 when unknown
};

struct LOGINREC;   // opaque; made by dblogin
struct DBPROCESS;  // opaque; one open connection

using EHANDLEFUNC = int (*)(DBPROCESS* dbproc, int severity, int dberr, int oserr,
                            char* dberrstr, char* oserrstr);
using MHANDLEFUNC = int (*)(DBPROCESS* dbproc, DBINT msgno, int msgstate, int severity,
                            char* msgtext, char* srvname, char* procname, int line);
using DB_DBCHKINTR_FUNC = int (*)(void* dbproc);
using DB_DBHNDLINTR_FUNC = int (*)(void* dbproc);

// Start.
RETCODE dbinit();
RETCODE dbsetversion(DBINT version);
MHANDLEFUNC dbmsghandle(MHANDLEFUNC handler);
EHANDLEFUNC dberrhandle(EHANDLEFUNC handler);
void dbexit();

// Login and connection.
LOGINREC* dblogin();
RETCODE dbsetlname(LOGINREC* login, const char* value, int which);
RETCODE dbsetlbool(LOGINREC* login, int value, int which);
void dbloginfree(LOGINREC* login);
DBPROCESS* dbopen(LOGINREC* login, const char* server);
RETCODE dbuse(DBPROCESS* dbproc, const char* name);
RETCODE dbsetopt(DBPROCESS* dbproc, int option, const char* char_param, int int_param);
void dbclose(DBPROCESS* dbproc);
DBBOOL dbdead(DBPROCESS* dbproc);

// Language commands and results.
RETCODE dbcmd(DBPROCESS* dbproc, const char* cmdstring);
void dbfreebuf(DBPROCESS* dbproc);
void dbsetinterrupt(DBPROCESS* dbproc, DB_DBCHKINTR_FUNC chkintr, DB_DBHNDLINTR_FUNC hndlintr);
RETCODE dbsqlexec(DBPROCESS* dbproc);
RETCODE dbsqlok(DBPROCESS* dbproc);
RETCODE dbresults(DBPROCESS* dbproc);
RETCODE dbmorecmds(DBPROCESS* dbproc);
RETCODE dbrows(DBPROCESS* dbproc);
int dbnumcols(DBPROCESS* dbproc);
char* dbcolname(DBPROCESS* dbproc, int column);
int dbcoltype(DBPROCESS* dbproc, int column);
RETCODE dbbind(DBPROCESS* dbproc, int column, int vartype, DBINT varlen, BYTE* varaddr);
RETCODE dbsetnull(DBPROCESS* dbproc, int bindtype, int bindlen, BYTE* bindval);
STATUS dbnextrow(DBPROCESS* dbproc);
BYTE* dbdata(DBPROCESS* dbproc, int column);
DBINT dbdatlen(DBPROCESS* dbproc, int column);
RETCODE dbdatecrack(DBPROCESS* dbproc, DBDATEREC* di, DBDATETIME* dt);
// A value as dbdata gives it (`src`, `srclen` bytes of server type `srctype`,
// as dbcoltype names it) converted to `desttype`; only SYBCHAR is served: the
// text a string bind of the value would hold. At most `destlen` characters
// are written, without a terminator; returns their number, or -1 (with the
// library error reported: 20049 when the text is longer than destlen) when
// the value does not convert or does not fit.
DBINT dbconvert(DBPROCESS* dbproc, int srctype, const BYTE* src, DBINT srclen, int desttype,
                BYTE* dest, DBINT destlen);
RETCODE dbcanquery(DBPROCESS* dbproc);
RETCODE dbcancel(DBPROCESS* dbproc);
DBINT dbcount(DBPROCESS* dbproc);
RETCODE dbcmdrow(DBPROCESS* dbproc);

// Remote procedure calls.
RETCODE dbrpcinit(DBPROCESS* dbproc, const char* rpcname, DBSMALLINT options);
RETCODE dbrpcparam(DBPROCESS* dbproc, const char* paramname, BYTE status, int type,
                   DBINT maxlen, DBINT datalen, BYTE* value);
RETCODE dbrpcsend(DBPROCESS* dbproc);
DBINT dbretstatus(DBPROCESS* dbproc);
int dbnumrets(DBPROCESS* dbproc);
char* dbretname(DBPROCESS* dbproc, int retnum);
int dbrettype(DBPROCESS* dbproc, int retnum);
int dbretlen(DBPROCESS* dbproc, int retnum);
BYTE* dbretdata(DBPROCESS* dbproc, int retnum);

}  // namespace dbc
