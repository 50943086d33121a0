// The embedded client's Backend table.
#include "dbclient/backend.h"
#include "dbclient/sqlite/sqlite_conn.h"

namespace dbc {

// Hands out the one static table through which DB-Library calls reach the embedded client. The
// entries are positional, so their order must follow the members of Backend, whatever the order of
// the declarations in calls.
const Backend* sqlite_backend() {
  using namespace sqlite::calls;
  static const Backend kBackend = {
      "sqlite", init,      login_bool_ok, open,      use,       setopt,    close,
      dead,     cmd,       freebuf,       setinterrupt, sqlexec, sqlok,     results,
      morecmds, rows,      numcols,       colname,   coltype,   bind,      setnull,
      nextrow,  data,      datlen,        datecrack, canquery,  cancel,    count,
      cmdrow,   rpcinit,   rpcparam,      rpcsend,   retstatus, numrets,   retname,
      rettype,  retlen,    retdata,       convert,
  };
  return &kBackend;
}

}  // namespace dbc
