// Connection-level calls of the embedded client: open, use, close, options,
// the command buffer and the interrupt hooks.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "dbclient/sqlite/login.h"
#include "dbclient/sqlite/server_msgs.h"
#include "dbclient/sqlite/sqlite_conn.h"

namespace dbc::sqlite {
namespace {

int g_next_spid = 1;

// SQLite calls this every kProgressSteps virtual-machine steps of a running
// statement, which is where a server client would be waiting for its server.
constexpr int kProgressSteps = 1000;

int on_progress(void* arg) {
  Conn& c = *static_cast<Conn*>(arg);
  if (!c.chk || !c.chk(c.owner)) return 0;
  const int action = c.hndl ? c.hndl(c.owner) : INT_CONTINUE;
  if (action == INT_CONTINUE) return 0;
  c.interrupted = true;  // INT_CANCEL (and INT_EXIT, which a library must not act on)
  return 1;
}

bool open_handle(Conn& c, const char* path, int flags, sqlite3*& out) {
  out = nullptr;
  if (sqlite3_open_v2(path, &out, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(out);
    out = nullptr;
    return false;
  }
  sqlite3_extended_result_codes(out, 1);
  sqlite3_busy_timeout(out, kBusyTimeoutMs);
  sqlite3_progress_handler(out, kProgressSteps, on_progress, &c);
  if (!register_sql_functions(out, &c.vars)) {
    sqlite3_close(out);
    out = nullptr;
    return false;
  }
  return true;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A database name names a file in the server's directory: it must not be able
// to reach any other path.
bool valid_database_name(const std::string& name) {
  if (name.empty() || name.size() > 30) return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_' || c == '$')) return false;
  }
  return true;
}

// Appends a server option's set command to the command buffer; the server
// sees it with the next batch, as DB-Library does.
void queue_option(Conn& c, const std::string& command) {
  if (c.cmd_sent) {
    c.cmdbuf.clear();
    c.cmd_sent = false;
  }
  c.cmdbuf += ";" + command + ";";
}

}  // namespace

void report_server(Conn& c, const ServerMsg& m) {
  c.vars.error = m.severity > 10 ? m.number : c.vars.error;
  report_msg(c.owner, m.number, 1, m.severity, m.text.c_str(), c.server.c_str(), c.proc.c_str(),
             1);
}

int report_smsg(Conn& c) {
  return report_error(c, kExServer, kErrSmsg,
                      "General SQL Server error: Check messages from the SQL Server.");
}

void report_bad_value(Conn& c, int err, std::string_view value, std::string_view type) {
  report_server(c, server_msg(err == kErrOverflow ? kMsgOverflow : kMsgConversion, value, type));
}

int report_error(Conn& c, int severity, int dberr, const char* text) {
  return report_err(c.owner, severity, dberr, -1, text, nullptr);
}

namespace calls {

bool init() { return sqlite3_initialize() == SQLITE_OK; }

bool login_bool_ok(int, int) {
  return true;  // nothing travels over a wire, so an encrypted password costs nothing
}

void* open(const LoginSettings& login, const char* server, DBPROCESS* owner) {
  const char* dir = std::getenv("QORX_SQLITE_DIR");
  if (!dir || !*dir || !is_directory(dir)) {
    report_err(owner, kExComm, kErrConnect, -1,
               "Unable to connect: the embedded server's directory (QORX_SQLITE_DIR) is not set or "
               "is not a directory.",
               nullptr);
    return nullptr;
  }
  auto* c = new Conn;
  c->owner = owner;
  c->server = server ? server : "";
  c->dir = dir;
  if (!login_accepted(c->dir, login.user, login.password)) {
    // As DB-Library against a server: the server's message, then the
    // library's general error that points at it.
    report_server(*c, server_msg(kMsgLoginFailed));
    report_smsg(*c);
    delete c;
    return nullptr;
  }
  if (!open_handle(*c, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, c->db)) {
    report_err(owner, kExComm, kErrConnect, -1, "Unable to connect: the embedded server failed.",
               nullptr);
    delete c;
    return nullptr;
  }
  c->spid = g_next_spid++;
  return c;
}

RETCODE use(void* conn, const char* name_in) {
  Conn& c = *static_cast<Conn*>(conn);
  std::string name = name_in ? name_in : "";
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (c.vars.trancount > 0) {
    report_server(c, server_msg(kMsgUseInTran));
    report_smsg(c);
    return FAIL;
  }
  const std::string path = c.dir + "/" + name + ".db";
  if (!valid_database_name(name) || !is_regular_file(path)) {
    // A missing file is a missing database: never make a new empty one.
    report_server(c, server_msg(kMsgNoDatabase, name_in ? name_in : ""));
    report_smsg(c);
    return FAIL;
  }
  sqlite3* db = nullptr;
  bool ok = open_handle(c, path.c_str(), SQLITE_OPEN_READWRITE, db);
  std::string why = ok ? "" : "cannot open the file";
  if (ok) {
    char* err = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &err) !=
        SQLITE_OK) {
      why = err ? err : "unreadable";
      ok = false;
    }
    sqlite3_free(err);
  }
  if (!ok) {
    sqlite3_close(db);
    report_server(c, server_msg(kMsgDatabaseBroken, name, why));
    report_smsg(c);
    return FAIL;
  }
  end_batch(c);
  sqlite3_close_v2(c.db);
  c.db = db;
  c.database = name;
  c.datetimes = DatetimeCache{};
  report_server(c, server_msg(kMsgChangedDatabase, name));
  return SUCCEED;
}

RETCODE setopt(void* conn, int option, const char* char_param, int) {
  Conn& c = *static_cast<Conn*>(conn);
  const std::string param = char_param ? char_param : "";
  if (option == DBTEXTSIZE) {
    if (param.empty() || param.size() > 9 ||
        param.find_first_not_of("0123456789") != std::string::npos) {
      return FAIL;
    }
    queue_option(c, "set textsize " + param);
    return SUCCEED;
  }
  if (option == DBSTAT) {
    std::string what;
    for (char ch : param) {
      if (!std::isalpha(static_cast<unsigned char>(ch))) return FAIL;
      what += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    queue_option(c, "set statistics " + what + " on");
    return SUCCEED;
  }
  report_error(c, kExProgram, kErrUnknownOption, "Unknown option passed to dbsetopt().");
  return FAIL;
}

void close(void* conn) {
  auto* c = static_cast<Conn*>(conn);
  if (!c) return;
  end_batch(*c);
  sqlite3_close_v2(c->db);
  delete c;
}

bool dead(void* conn) { return !conn || static_cast<Conn*>(conn)->dead; }

RETCODE cmd(void* conn, const char* text) {
  Conn& c = *static_cast<Conn*>(conn);
  if (!text) return FAIL;
  if (c.cmd_sent) {
    c.cmdbuf.clear();
    c.cmd_sent = false;
  }
  c.cmdbuf += text;
  return SUCCEED;
}

void freebuf(void* conn) {
  Conn& c = *static_cast<Conn*>(conn);
  c.cmdbuf.clear();
  c.cmd_sent = false;
}

void setinterrupt(void* conn, DB_DBCHKINTR_FUNC chk, DB_DBHNDLINTR_FUNC hndl) {
  Conn& c = *static_cast<Conn*>(conn);
  c.chk = chk;
  c.hndl = hndl;
}

}  // namespace calls

}  // namespace dbc::sqlite
