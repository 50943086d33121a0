// What happens after a server deadlock: the decision to send the statement
// again, and the row that records the deadlock in qorx_deadlock when that
// table exists.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {

constexpr int kNodeMax = 10;  // host name characters in a deadlock row
WaitHook g_wait_hook = nullptr;

// 0 when the row was written or the table does not exist, -1 when writing failed.
int report_dead(int slot, int retry_value) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  int id = 0;
  ctx.deadlock_table = select_int(dbproc, "select object_id('qorx_deadlock') obj_id", &id) == 0 &&
                       id != 0;
  if (!ctx.deadlock_table) return 0;

  char date[16];
  char time_text[16];
  qorx_get_system_time(date, time_text);
  char user[64];
  qorx_get_username(user);
  char node[kNodeMax + 1];
  qorx_get_nodename(node, kNodeMax);
  char image[32];
  qorx_get_image_name(image);
  // Every value between quotes has its quotes doubled: a module or host name
  // must not end the literal early.
  std::string sql = "insert into qorx_deadlock ";
  sql += "(date_time, module, cmd, relname, dbuser, node, dead_retry,";
  sql += "image_name) values (";
  sql += sql_quoted(std::string(date) + " " + time_text + " ") + ", ";
  sql += sql_quoted(ctx.module) + ", ";
  sql += std::to_string(ctx.query_number) + ", 'UNKNOWN', ";
  sql += sql_quoted(user) + ", ";
  sql += sql_quoted(node) + ", ";
  sql += std::to_string(retry_value) + ", ";
  sql += sql_quoted(image) + ")";
  qorx_report("qorx_report_dead", QORX_INFO, "report deadlock");
  qorx_report("qorx_report_dead", QORX_INFO, "%s", sql.c_str());
  dbc::dbfreebuf(dbproc);
  if (dbc::dbcmd(dbproc, sql.c_str()) != dbc::SUCCEED || dbc::dbsqlexec(dbproc) != dbc::SUCCEED) {
    return -1;
  }
  int rc = dbc::dbresults(dbproc) == dbc::FAIL ? -1 : 0;
  drain_results(dbproc);
  return rc;
}

}  // namespace

DeadRetry dead_retry(int slot) {
  Context& ctx = g_ctx[slot];
  if (g_slot[slot].trans_depth != 0) {
    qorx_report("qorx_dead_retry", QORX_ERR,
                "Database deadlock encountered in transaction. QORX cannot retry the query.");
    if (report_dead(slot, 0) != 0) {
      qorx_report("qorx_dead_retry", QORX_WARN, "Couldn't append deadlock record to qorx_deadlock table");
    }
    return DeadRetry::kInTransaction;
  }
  if (ctx.deadlock_retries >= kDeadlockRetries) {
    if (report_dead(slot, kDeadlockRetries) != 0) {
      qorx_report("qorx_dead_retry", QORX_INFO,
                  "Couldn't append a deadlock record to qorx_deadlock table.");
    }
    return DeadRetry::kUsedUp;
  }
  if (report_dead(slot, ctx.deadlock_retries) != 0) {
    qorx_report("qorx_dead_retry", QORX_WARN, "Couldn't append deadlock record to qorx_deadlock table");
  }
  return DeadRetry::kRetry;
}

int select_int(dbc::DBPROCESS* dbproc, const char* sql, int* value) {
  dbc::dbfreebuf(dbproc);
  if (dbc::dbcmd(dbproc, sql) != dbc::SUCCEED || dbc::dbsqlexec(dbproc) != dbc::SUCCEED) return -1;
  int rc = 1;
  if (dbc::dbresults(dbproc) == dbc::SUCCEED && dbc::dbnumcols(dbproc) >= 1) {
    int v = 0;
    if (dbc::dbbind(dbproc, 1, dbc::DBC_INTBIND, 0, reinterpret_cast<dbc::BYTE*>(&v)) ==
            dbc::SUCCEED &&
        dbc::dbnextrow(dbproc) == dbc::REG_ROW && dbc::dbdatlen(dbproc, 1) > 0) {
      *value = v;
      rc = 0;
    }
  }
  dbc::dbcancel(dbproc);
  return rc;
}

void set_wait_hook(WaitHook hook) { g_wait_hook = hook; }

void wait_seconds(int seconds) {
  if (g_wait_hook != nullptr) {
    g_wait_hook(seconds);
    return;
  }
  sleep(unsigned(seconds));
}

}  // namespace qorx
