// Connection slots, login and password files, and the one-time start of the
// layer.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

// Entry i here and entry i of g_ctx describe the same connection. A conn_state of 1 means the slot
// is free and QORX_SYBASE that it is taken; the slot owns dbproc from a successful connect until
// the disconnect.
Slot g_slot[kSlots];
Context g_ctx[kSlots];
// The slot named last in check_slot, connect or disconnect. It is set before the slot is checked,
// so it can hold an invalid number and must be tested before it is used as an index.
int db_current = -1;

namespace {

constexpr int kPathMax = 99;          // password file path
constexpr int kPasswordLineMax = 99;  // characters read per password file line
// Applies to a password from any source: authenticate tests the word in the file, and
// qorx_connect_dbms tests the final value again.
constexpr int kLoginPasswordMax = 31;
constexpr int kUserMax = 30;
constexpr char kTextSize[] = "500000";  // text and image values cut at this many bytes

// Makes the body of qorx_init_connection run once, until reset_for_tests clears it.
bool g_initialised = false;
bool g_mode_warned = false;  // the warning about a password file others can read was given
// Lower-case name from qorx_get_username, filled by qorx_init_connection and copied into each slot
// by qorx_reset_default_setup. The extra byte is for the terminator.
char g_default_user[kUserMax + 1];

// Gives back the slot number alone. The login settings and the demand mark stay, so a failed
// connect can be tried again with the same setup.
void free_slot(int slot) { g_slot[slot].conn_state = 1; }

// Overwrites a secret before its storage is given back.
void wipe(std::string& secret) { secret.assign(secret.size(), '\0'); }

// The names must match exactly, in upper case; any other text, the empty one included, gives
// QORX_ERR.
int report_level_from_env(const char* value) {
  if (std::strcmp(value, "QORX_INFO") == 0) return QORX_INFO;
  if (std::strcmp(value, "QORX_STAT") == 0) return QORX_STAT;
  if (std::strcmp(value, "QORX_WARN") == 0) return QORX_WARN;
  return QORX_ERR;
}

// Warns, once per process, that a password file others may read gives its
// passwords away.
void check_file_mode(std::FILE* f, const std::string& user) {
  struct stat st{};
  // A failing fstat is passed over in silence, and the login goes on in every case. Mode 0640 or
  // 0604 brings the warning, 0600 does not. Asking through the open stream tests the very file
  // that is being read.
  if (g_mode_warned || ::fstat(fileno(f), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
  g_mode_warned = true;
  qorx_report("qorx_authenticate", QORX_WARN,
              "Password file (%s.dat) should be readable only by its owner", user.c_str());
}

// The first word of `text` at or after `from`; `end` receives the index after it.
std::string word_at(const std::string& text, size_t from, size_t& end) {
  // For "srv  pw\n", starting at 0 gives "srv" with end 3, and starting at 3 gives "pw" with end
  // 7. When no word is left, or the word runs to the end of the text, end becomes npos.
  const char* ws = " \t\r\n\v\f";
  size_t a = text.find_first_not_of(ws, from);
  if (a == std::string::npos) {
    end = std::string::npos;
    return {};
  }
  end = text.find_first_of(ws, a);
  return text.substr(a, end == std::string::npos ? std::string::npos : end - a);
}

// The password of `user` on `server` from the user's password file. Server
// names match without regard to case; a password is used as written, since
// servers compare passwords case-sensitively ("null", in any case, stands
// for the empty password).
int authenticate(const std::string& server_in, const std::string& user_in, std::string& password) {
  // Cleared first, so every failure below leaves the caller with an empty password.
  password.clear();
  std::string server = lower(server_in);
  // The lower-case name also forms the file name: user "Ann" is looked up in ann.dat, so the files
  // must be named in lower case.
  std::string user = lower(user_in);
  const char* dir = std::getenv("ACAREA");
  if (dir == nullptr) {
    qorx_report("qorx_authenticate", QORX_ERR,
                "Couldn't translate logical name for password files directory.");
    return -1;
  }
  // An empty directory would turn the path into "/ann.dat", at the root of the file system, so it
  // is refused apart from the unset case.
  if (dir[0] == '\0') {
    qorx_report("qorx_authenticate", QORX_ERR,
                "Password files directory (ACAREA) is set but empty.");
    return -1;
  }
  // The user name becomes a file name: it must not lead out of the directory.
  if (user.find('/') != std::string::npos) {
    qorx_report("qorx_authenticate", QORX_ERR, "Couldn't open password file for user (%s).",
                user.c_str());
    return -1;
  }
  std::string path = std::string(dir) + "/" + user + ".dat";
  // The limit covers the whole path: a directory of 20 characters and user "ann" make 20 + 1 + 3 +
  // 4 = 28.
  if (path.size() > size_t(kPathMax)) {
    qorx_report("qorx_authenticate", QORX_ERR,
                "Password file path for user (%s) is longer than %d characters: %s", user.c_str(),
                kPathMax, path.c_str());
    return -1;
  }
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    qorx_report("qorx_authenticate", QORX_ERR, "Couldn't open password file for user (%s).",
                user.c_str());
    return -1;
  }
  check_file_mode(f, user);
  char line[kPasswordLineMax + 2];
  bool found = false;
  bool too_long = false;
  // fgets stores one character fewer than the size it is given, so at most 99 are read per pass.
  // The first usable line for the server ends the search, and later lines for the same server have
  // no effect.
  while (!found && std::fgets(line, kPasswordLineMax + 1, f) != nullptr) {
    // The last line of a file may also lack its newline; the skip then meets the end of the file
    // at once and does no harm.
    if (std::strchr(line, '\n') == nullptr) {
      // Only the first characters of an overlong line count; skip the rest of it.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    std::string text = line;
    size_t end = 0;
    std::string name = lower(word_at(text, 0, end));
    if (name.empty() || name != server || end == std::string::npos) continue;
    // The start is passed by value, so end can serve both as the start of this search and as its
    // result.
    std::string word = word_at(text, end, end);
    // A server name with no password after it does not count as found, and the search goes on with
    // the next line.
    if (word.empty()) continue;
    found = true;
    // An overlong password still ends the search; the error is given after the file is closed, and
    // no later line is tried in its place.
    if (word.size() > size_t(kLoginPasswordMax)) {
      too_long = true;
    } else if (strcasecmp(word.c_str(), "null") != 0) {
      password = word;
    }
    wipe(word);
    wipe(text);
  }
  // The buffer still holds the last line read, which may contain the password.
  std::memset(line, 0, sizeof line);
  std::fclose(f);
  if (!found) {
    qorx_report("qorx_authenticate", QORX_ERR,
                "Couldn't find password in password file for user (%s) on this server (%s)",
                user.c_str(), server.c_str());
    return -1;
  }
  if (too_long) {
    qorx_report("qorx_authenticate", QORX_ERR,
                "Password in password file for user (%s) on this server (%s) is too long",
                user.c_str(), server.c_str());
    return -1;
  }
  return 0;
}

// -1 when a login setting that this connect would use was refused by
// wqorx_setup.
int refused_setting(const Slot& s, const std::string& user, const std::string& password) {
  // The refused field has one bit per option number. A refused user name or password matters when
  // the caller passed none, since the slot's setting would then be used; the application name has
  // no argument in the connect call, so its refusal counts every time. One setting is named even
  // if several were refused.
  const char* what = nullptr;
  if (user.empty() && (s.refused & (1 << QORX_OPT_USER)) != 0) {
    what = "user name";
  } else if (password.empty() && (s.refused & (1 << QORX_OPT_PASSWORD)) != 0) {
    what = "password";
  } else if ((s.refused & (1 << QORX_OPT_APP_NAME)) != 0) {
    what = "application name";
  }
  if (what == nullptr) return 0;
  qorx_report("qorx_connect_dbms", QORX_ERR,
              "The %s set for this connection was refused; not connecting", what);
  return -1;
}

int get_username_password(int slot, const std::string& server, std::string& user,
                          std::string& password) {
  const Slot& s = g_slot[slot];
  // The name is completed before the early returns and before authenticate, which needs it to find
  // the file. The password comes from the caller first, then the slot, then the password file.
  if (user.empty()) user = s.user;
  if (!password.empty()) return 0;
  if (s.password[0] != '\0') {
    password = s.password;
    return 0;
  }
  // With the password file switched off, a missing password means logging in with an empty one.
  if (s.no_password_file == 0) return authenticate(server, user, password);
  password.clear();
  return 0;
}

int syb_init_database(const std::string& database_in, const std::string& server_in,
                      const std::string& user, const std::string& password,
                      const std::string& app_name, dbc::DBPROCESS** dbproc) {
  // The server name is upper-cased for dbopen and the messages, while the database name further
  // down is lower-cased: "Sales" is opened as "sales".
  std::string server = upper(server_in);
  dbc::LOGINREC* login = dbc::dblogin();
  if (login == nullptr) {
    qorx_report("qorx_syb_init_database", QORX_ERR,
                "Could not allocate a SYBASE login record to database <%s> on server <%s>",
                database_in.c_str(), server.c_str());
    return -1;
  }
  // Some clients cannot encrypt the password; the login goes on without it.
  if (dbc::dbsetlbool(login, 1, dbc::DBSETENCRYPT) != dbc::SUCCEED) {
    qorx_report("qorx_syb_init_database", QORX_WARN,
                "Error on sending enrypted password request to the server");
  }
  // Holds the message of the first step that failed and lets the later step be skipped. Each such
  // text must contain exactly one %s, because the report below passes the server name alone.
  const char* fail = nullptr;
  if (dbc::dbsetlname(login, password.c_str(), dbc::DBSETPWD) != dbc::SUCCEED) {
    fail = "Couldn't set internal SYBASE login password on server <%s>";
  }
  if (fail == nullptr) {
    qorx_report("qorx_syb_init_database", QORX_INFO, "Resetting user name");
    if (dbc::dbsetlname(login, user.c_str(), dbc::DBSETUSER) != dbc::SUCCEED) {
      fail = "Couldn't set internal SYBASE username on server <%s>";
    }
  }
  if (fail != nullptr) {
    qorx_report("qorx_syb_init_database", QORX_ERR, fail, server.c_str());
    dbc::dbloginfree(login);
    return -1;
  }
  if (!app_name.empty()) {
    qorx_report("qorx_syb_init_database", QORX_STAT, "Setting process name to: %s",
                app_name.c_str());
    if (dbc::dbsetlname(login, app_name.c_str(), dbc::DBSETAPP) != dbc::SUCCEED) {
      qorx_report("qorx_syb_init_database", QORX_ERR, "Couldn't set process name in LOGINREC <%s>",
                  app_name.c_str());
      dbc::dbloginfree(login);
      return -1;
    }
  }
  qorx_report("qorx_syb_init_database", QORX_INFO, "about to call dbopen");
  dbc::DBPROCESS* proc = dbc::dbopen(login, server.c_str());
  // The login record has served its purpose once dbopen returns; freeing it before the result is
  // tested covers both outcomes.
  dbc::dbloginfree(login);
  if (proc == nullptr) {
    qorx_report("qorx_syb_init_database", QORX_ERR, "Couldn't connect with server <%s>",
                server.c_str());
    return -1;
  }
  std::string database = lower(database_in);
  qorx_report("qorx_syb_init_database", QORX_INFO, "about to use database %s", database.c_str());
  qorx_report("qorx_syb_init_database", QORX_STAT, "Using database: %s", database.c_str());
  if (dbc::dbuse(proc, database.c_str()) != dbc::SUCCEED) {
    qorx_report("qorx_syb_init_database", QORX_ERR, "Cannot access database <%s> on server <%s>",
                database.c_str(), server.c_str());
    // The caller receives the connection on success alone, so it has to be closed here or nobody
    // could close it.
    dbc::dbclose(proc);
    return -1;
  }
  *dbproc = proc;
  return 0;
}

}  // namespace

// Gate for work on an open connection: gives 0 for a valid slot in the QORX_SYBASE state,
// otherwise reports and gives -1. The range test has to stand before the index.
int check_slot(int slot) {
  db_current = slot;
  if (!valid_slot(slot) || g_slot[slot].conn_state != QORX_SYBASE) {
    qorx_report("qorx_check_slot", QORX_ERR, "Invalid DBMS connection");
    return -1;
  }
  return 0;
}

// DB-Library takes no new command on a connection while results of the last one are unread, so
// each result set is read to its end and the rows are thrown away.
void drain_results(dbc::DBPROCESS* dbproc) {
  dbc::RETCODE rc;
  while ((rc = dbc::dbresults(dbproc)) == dbc::SUCCEED) {
    dbc::STATUS st;
    // A failing read must end the loop as well, or it would go round without ever reaching
    // NO_MORE_ROWS.
    while ((st = dbc::dbnextrow(dbproc)) != dbc::NO_MORE_ROWS && st != dbc::FAIL) {
    }
  }
}

void reset_for_tests() {
  for (int i = 0; i < kSlots; ++i) {
    // Open connections are closed before the slot is overwritten, since that drops the pointer to
    // them. With g_initialised cleared below, the next connect sets up all the slots afresh.
    if (g_initialised && g_slot[i].conn_state == QORX_SYBASE && g_slot[i].dbproc != nullptr) {
      dbc::dbclose(g_slot[i].dbproc);
    }
    g_slot[i] = Slot{};
    g_ctx[i] = Context{};
  }
  g_initialised = false;
  g_mode_warned = false;
  db_current = -1;
  reset_reports_for_tests();
  reset_perf_for_tests();
}

}  // namespace qorx

using namespace qorx;

// Puts back the login settings alone; connection state, handler and transaction depth are left as
// they are. Clearing refused also lifts a refusal that would stop the next connect.
void qorx_reset_default_setup(int slot) {
  if (!valid_slot(slot)) return;
  Slot& s = g_slot[slot];
  copy_bounded(s.user, g_default_user, sizeof s.user);
  // The whole buffer is cleared, not just its first byte, so nothing of the old password stays
  // behind.
  std::memset(s.password, 0, sizeof s.password);
  s.no_password_file = 0;
  s.param_marker = '@';
  s.option5 = 3;
  s.option6 = 10;
  s.app_name[0] = '\0';
  s.last_textsize = -1;
  s.refused = 0;
}

void qorx_init_connection() {
  if (g_initialised) return;
  // Set before the work is done, so a nested call from anything below returns at once.
  g_initialised = true;
  char user[64];
  qorx_get_username(user);
  // Must be done before the loop, in which qorx_reset_default_setup copies this name into each
  // slot.
  copy_bounded(g_default_user, lower(user), sizeof g_default_user);
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slot[i];
    s.conn_state = 1;
    s.demand = 0;
    s.trans_depth = 0;
    s.error_handler = nullptr;
    s.dbproc = nullptr;
    qorx_reset_default_setup(i);
    Context& c = g_ctx[i];
    c.module = "unknown";
    c.query_number = 0;
    c.closed = 1;
    c.record_count = -1;
  }
  // There is no way on without the library, so a failure prints a message and ends the process
  // instead of returning an error.
  if (dbc::dbinit() != dbc::SUCCEED) {
    std::printf("%%ERROR: Failed to initialize DB-Library\n");
    std::fflush(stdout);
    std::exit(-1);
  }
  dbc::dbsetversion(dbc::DBVERSION_100);
  // Installed before any login is made, so that messages raised while connecting reach these
  // handlers too.
  dbc::dbmsghandle(msg_handler);
  dbc::dberrhandle(error_handler);
  // The level is set before the report file is tried, so the warning about a file that cannot be
  // opened already follows it.
  if (const char* level = std::getenv("QORX_REPORT_LEVEL")) {
    qorx_set_report_level(report_level_from_env(level));
  }
  if (const char* file = std::getenv("QORX_REPORT_FILE")) {
    std::FILE* f = std::fopen(file, "w");
    if (f == nullptr) {
      qorx_report("qorx_init_connection", QORX_WARN, "Failed to open file <%s>", file);
    } else {
      qorx_set_report_destination(f, nullptr);
    }
  }
}

int qorx_connected(int slot) {
  if (!valid_slot(slot)) {
    qorx_report("qorx_connected", QORX_ERR, "%d is an invalid process number", slot);
    return -1;
  }
  // Any state other than 1 counts as connected, including that of a slot whose login is still
  // under way.
  return g_slot[slot].conn_state == 1 ? QORX_NOT_CONNECTED : QORX_CONNECTED;
}

// The mark makes qorx_connect_dbms use this very slot instead of the next free one; disconnecting
// clears it. The result is 1 even for an invalid slot, which is ignored.
int qorx_demand_connection(int slot) {
  if (valid_slot(slot)) g_slot[slot].demand = 1;
  return 1;
}

int qorx_is_demand_connection(int slot) {
  return valid_slot(slot) && g_slot[slot].demand ? 1 : 0;
}

// Gives the lowest free number: with 0 and 2 taken, the answer is 1. Nothing is reserved, so the
// caller must change conn_state before another search is made.
int qorx_get_next_proc_num(int* slot) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot[i].conn_state == 1) {
      *slot = i;
      return 0;
    }
  }
  qorx_report("qorx_get_next_proc_num", QORX_ERR, "Too many database connections");
  return -1;
}

int qorx_connect_dbms(int server_type, const char* database_in, const char* server_in,
                      const char* user_in, const char* password_in, int* slot) {
  // Has to come first: the search for a free slot depends on the states this sets, and repeated
  // calls cost nothing.
  qorx_init_connection();
  if (server_type != QORX_SYBASE) {
    qorx_report("qorx_connect_dbms", QORX_ERR, "Invalid DBMS connection");
    qorx_sig(-1);
    return -1;
  }
  int s = -1;
  // The caller's slot is read as well as written, so it must hold a defined value on entry. If
  // that number carries the demand mark it is used; otherwise it is ignored and replaced on
  // success.
  if (slot != nullptr && qorx_is_demand_connection(*slot)) {
    s = *slot;
    if (g_slot[s].conn_state != 1) {
      // Taking it again would lose the open connection.
      qorx_report("qorx_connect_dbms", QORX_ERR, "connection already exists");
      return -1;
    }
  } else if (qorx_get_next_proc_num(&s) != 0) {
    return -1;
  }
  db_current = s;
  Slot& sl = g_slot[s];
  if (sl.error_handler == nullptr) sl.error_handler = qorx_default_error_handler;
  // Takes the slot before the login begins, so a search for a free one in the meantime passes over
  // it. Each failure from here on has to give it back with free_slot.
  sl.conn_state = server_type;

  std::string server = trimmed(server_in);
  std::string database = trimmed(database_in);
  std::string user = trimmed(user_in);
  std::string password = trimmed(password_in);
  if (!user.empty()) user = lower(user);

  // The comparison covers the first eight characters, so "SYBASE_10" also stands for the default
  // server named by DSQUERY.
  if (server.empty() || server.compare(0, 8, "SYBASE_1") == 0) {
    const char* dsquery = std::getenv("DSQUERY");
    if (dsquery == nullptr) {
      qorx_report("qorx_connect_dbms", QORX_ERR,
                  "Couldn't translate default server name environment variable (DSQUERY)");
      free_slot(s);
      wipe(password);
      return -1;
    }
    server = dsquery;
  }
  // Must look at the caller's own arguments, before the next line fills empty ones from the slot
  // or the password file.
  int rc = refused_setting(sl, user, password);
  if (rc == 0) rc = get_username_password(s, server, user, password);
  if (rc == 0) {
    // The values may now come from the slot or the file, so they are trimmed once more, and the
    // limits apply to what is left: a name of 30 characters passes, one of 31 is refused.
    user = trimmed(user.c_str());
    password = trimmed(password.c_str());
    if (user.size() > size_t(kUserMax)) {
      qorx_report("qorx_connect_dbms", QORX_ERR, "User name <%s> is longer than %d characters",
                  user.c_str(), kUserMax);
      rc = -1;
    } else if (password.size() > size_t(kLoginPasswordMax)) {
      qorx_report("qorx_connect_dbms", QORX_ERR, "Password is longer than %d characters",
                  kLoginPasswordMax);
      rc = -1;
    }
  }
  if (rc == 0) {
    dbc::DBPROCESS* proc = nullptr;
    rc = syb_init_database(database, server, user, password, sl.app_name, &proc);
    if (rc == 0) sl.dbproc = proc;
  }
  // Reached on success and on failure alike, so the local copy is overwritten either way.
  wipe(password);
  if (rc != 0) {
    free_slot(s);
    qorx_sig(-1);
    return -1;
  }
  // A new connection has no transaction open, whatever the last one left.
  sl.trans_depth = 0;
  syb_init_context(s);
  // dbsetopt places the option in the command buffer; it takes effect when dbsqlexec sends it. The
  // results are then drained so that the connection is free for the first query.
  dbc::dbsetopt(sl.dbproc, dbc::DBTEXTSIZE, kTextSize, 0);
  dbc::dbsqlexec(sl.dbproc);
  drain_results(sl.dbproc);
  if (slot != nullptr) *slot = s;
  qorx_sig(0);
  return 0;
}

int qorx_disconnect_dbms(int slot) {
  db_current = slot;
  if (!valid_slot(slot) || g_slot[slot].conn_state != QORX_SYBASE) {
    qorx_report("qorx_disconnect_dbms", QORX_ERR, "Invalid DBMS connection");
    return qorx_sig(-1);
  }
  Context& ctx = g_ctx[slot];
  // A query still open is finished here, with its time and row count reported and its parameters
  // dropped, before the connection under it is closed.
  if (!ctx.closed) {
    ctx.elapsed = qorx_time() - ctx.start_time;
    qorx_perf_rpt(ctx.rows, ctx.elapsed);
    ctx.params.clear();
    ctx.rpc_values.clear();
    ctx.closed = 1;
  }
  Slot& s = g_slot[slot];
  dbc::dbclose(s.dbproc);
  // The slot can be taken again from here on. The demand mark and the handler end with the
  // connection, while user, password and the other login settings stay until
  // qorx_reset_default_setup or a new setup changes them.
  s.conn_state = 1;
  s.demand = 0;
  s.error_handler = nullptr;
  s.dbproc = nullptr;
  qorx_report("qorx_disconnect_dbms", QORX_INFO, "QORX DBMS connection %d to SYBASE now terminated",
              slot);
  return qorx_sig(0);
}
