// Execution of a query as a small state machine: send the statement (or the
// procedure call), step through its result sets, match their columns to the
// bound variables by name and deliver one row per call; deadlocks are sent
// again while that is safe. Closing, row counts, the transaction test and
// cancelling sit here too.
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {

// qorx_get_exec loops over the state kept in the slot's context until a step returns something
// other than kGoOn: 0 with a row delivered, 1 at the end of the results, -1 on failure. The state
// outlives the call, so after a row the next call resumes in run_fetch. Steps share ctx.status,
// the recorded server error, which is checked even when the library reports success. ctx.rows and
// ctx.completed tell fail_or_retry whether a deadlocked batch may be sent again. Cancelling only
// sets flags, which the library's interrupt callback and the result steps pick up.
enum ExecState { kSend = 0, kNextResult = 1, kFetch = 2, kEndResult = 3, kSendCall = 4 };
constexpr int kDeadlock = 1205;  // server error: chosen as the deadlock victim
// Must differ from 0, 1 and -1, which end the loop in qorx_get_exec and go to the caller.
constexpr int kGoOn = -2;        // internal: keep running the machine

int g_more_cmds = 0;  // the library's dbmorecmds answer at the last result set

bool is_char_type(int type) {
  return type == dbc::SYBCHAR || type == dbc::SYBVARCHAR || type == dbc::SYBTEXT;
}

// Called back by the library while it waits for the server. The flag is cleared as it is read, so
// one cancel request raises one interrupt; the slot comes from db_current because the argument is
// not used.
int check_interrupt(void*) {
  if (valid_slot(db_current) && g_ctx[db_current].cancel_interrupt) {
    g_ctx[db_current].cancel_interrupt = 0;
    return 1;
  }
  return 0;
}

// Runs after check_interrupt has returned 1; INT_CANCEL tells the library to abandon the current
// command batch.
int handle_interrupt(void*) {
  qorx_report("qorx_syb_handle_interrupt", QORX_INFO, "qorx_syb_handle_interrupt called");
  return dbc::INT_CANCEL;
}

// Called just before a batch or procedure call goes out. Clearing both flags keeps a cancel meant
// for an earlier query from stopping the new one.
void arm_interrupts(int slot) {
  Context& ctx = g_ctx[slot];
  ctx.cancel_interrupt = 0;
  ctx.cancel_query = 0;
  dbc::dbsetinterrupt(g_slot[slot].dbproc, check_interrupt, handle_interrupt);
}

// A deadlock is sent again only when nothing of the batch has completed and no
// row has reached the caller: re-sending a batch whose earlier statements took
// effect would run them twice.
bool may_retry(const Context& ctx) { return ctx.rows == 0 && ctx.completed == 0; }

// After a failure recorded with `status`: kGoOn when the statement is to be
// sent again, else -1. `fetch` picks the wording of the fetch step.
int fail_or_retry(int slot, bool fetch) {
  Context& ctx = g_ctx[slot];
  if (ctx.status != kDeadlock || !may_retry(ctx)) return -1;
  // The rest of the aborted batch must not stand between us and the next command.
  dbc::dbcancel(g_slot[slot].dbproc);
  // Reached only for a deadlock with no row delivered and no statement completed; dead_retry then
  // decides between another attempt, giving up, and leaving it to the caller.
  switch (dead_retry(slot)) {
    case DeadRetry::kRetry:
      qorx_report("qorx_get_exec", QORX_STAT,
                  fetch ? " Deadlocked: WAIT ... query will be automatically retried in about %d "
                          "seconds"
                        : "Deadlocked: WAIT ... query will be automatically retried in about %d "
                          "seconds",
                  kDeadlockWait);
      wait_seconds(kDeadlockWait);
      ++ctx.deadlock_retries;
      // Without this the old 1205 would still be there after the next dbresults, and
      // run_next_result would take the new attempt for a failed one.
      ctx.status = 0;
      ctx.exec_state = kSend;
      return kGoOn;
    case DeadRetry::kUsedUp:
      qorx_report("dummy", QORX_ERR,
                  fetch ? "Query retries for deadlock all failed." : "Query retries for deadlock all failed");
      qorx_report("dummy", QORX_ERR, "Failed to execute query:");
      qorx_report("dummy", QORX_ERR, "%s", ctx.report_copy.c_str());
      return -1;
    // The server rolls back the whole transaction of a deadlock victim, so sending this batch
    // alone again would lose the work done before it. The caller has to restart the transaction.
    case DeadRetry::kInTransaction:
      if (!fetch) {
        qorx_report("dummy", QORX_ERR, "Query execution terminated.");
        qorx_report("dummy", QORX_ERR, "Failed to execute query:");
        qorx_report("dummy", QORX_ERR, "%s", ctx.report_copy.c_str());
      }
      return -1;
  }
  return -1;
}

// Applies to procedure calls only: a nonzero return status counts as failure, so a procedure
// ending in "return 5" makes the fetch give -1 even if its statements ran without a server error.
bool proc_failed(int slot) {
  const Context& ctx = g_ctx[slot];
  return ctx.rpc_mode && dbc::dbretstatus(g_slot[slot].dbproc) != 0;
}

// Pairs the columns of the current result set with the bound variables. Ordinary binds are handed
// to dbbind, so dbnextrow fills them; special binds only get their column number here and are
// filled by fill_special_binds after each row.
int bind_vars(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  int ncols = dbc::dbnumcols(dbproc);
  qorx_report("qorx_bind_vars", QORX_INFO, "%d columns in this SQL server result", ncols);
  // Columns are matched afresh for every result set.
  for (BindEntry& b : ctx.binds) b.column = 0;
  for (BindEntry& b : ctx.special_binds) b.column = 0;
  // With free_only, entries that already have a column are passed over. If "id" is bound twice and
  // selected twice, the first column goes to the first entry and the second column to the second.
  auto find = [](std::vector<BindEntry>& list, const std::string& name, bool free_only) {
    for (BindEntry& b : list) {
      if (b.name == name && (!free_only || b.column == 0)) return &b;
    }
    return static_cast<BindEntry*>(nullptr);
  };
  for (int j = 1; j <= ncols; ++j) {
    const char* cn = dbc::dbcolname(dbproc, j);
    std::string name = cn != nullptr ? cn : "";
    BindEntry* b = find(ctx.binds, name, true);
    if (b == nullptr) b = find(ctx.special_binds, name, true);
    if (b != nullptr) {
      b->column = j;
      continue;
    }
    if (find(ctx.binds, name, false) != nullptr) continue;  // a column selected twice
    if (find(ctx.special_binds, name, false) != nullptr) {
      qorx_report("qorx_bind_vars", QORX_WARN, "Redundant column <%s> found in query statement",
                  name.c_str());
      break;
    }
    // A column without a variable fails the query, whereas a variable without a column, below,
    // only draws a warning and is left unbound.
    qorx_report("qorx_bind_vars", QORX_ERR, "Missing bind statement for column <%s> in this query",
                name.c_str());
    return -1;
  }
  for (BindEntry& b : ctx.binds) {
    if (b.column == 0) {
      qorx_report("qorx_bind_vars", QORX_WARN, "No binding has been done on column <%s> in this query",
                  b.name.c_str());
      continue;
    }
    if (dbc::dbbind(dbproc, b.column, b.type, b.max_length, static_cast<dbc::BYTE*>(b.address)) !=
        dbc::SUCCEED) {
      qorx_report("qorx_bind_vars", QORX_ERR, "Error in binding column <%s>", b.name.c_str());
      return -1;
    }
  }
  return 0;
}

// Copies text, dates and blank-padded strings out of the library's row buffer by hand. It has to
// run after each successful dbnextrow, while that row is still the current one.
int fill_special_binds(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  int ncols = dbc::dbnumcols(dbproc);
  for (BindEntry& b : ctx.special_binds) {
    // Column 0 means that bind_vars found no such column in this result set; the variable is left
    // as it was.
    if (b.column < 1 || b.column > ncols) continue;
    const dbc::BYTE* data = dbc::dbdata(dbproc, b.column);
    dbc::DBINT len = dbc::dbdatlen(dbproc, b.column);
    // A NULL value has no data pointer; with length 0 the cases below give an empty text, the null
    // date or an all-blank string.
    if (data == nullptr || len < 0) len = 0;
    switch (b.type) {
      case QORX_TEXT_TYPE: {
        // Never past the caller's area: a longer value is cut to it.
        dbc::DBINT n = len < b.max_length ? len : b.max_length;
        if (n > 0) std::memcpy(b.address, data, size_t(n));
        *b.length_out = n;
        if (len > n) {
          qorx_report("qorx_get_exec", QORX_WARN,
                      "Text column <%s> value of %d bytes cut to %d bytes", b.name.c_str(),
                      int(len), int(n));
        }
        break;
      }
      case QORX_DATE_TYPE: {
        int* out = static_cast<int*>(b.address);
        if (len == 0) {
          // A NULL date is ten ints of 0 except the month, set to -1, a value no real date yields.
          for (int i = 0; i < 10; ++i) out[i] = 0;
          out[1] = -1;
          break;
        }
        dbc::DBDATETIME dt{};
        std::memcpy(&dt, data, len < dbc::DBINT(sizeof dt) ? size_t(len) : sizeof dt);
        dbc::DBDATEREC rec{};
        if (dbc::dbdatecrack(dbproc, &rec, &dt) != dbc::SUCCEED) {
          qorx_report("qorx_get_exec", QORX_ERR, "Error retrieving datetime data for bound variable: %s",
                      b.name.c_str());
          return -1;
        }
        // The order is what callers index by: out[0] is the year, out[1] the month, out[5] the
        // hour. Changing it would also break the NULL mark in out[1].
        const int fields[10] = {rec.dateyear,  rec.datemonth,  rec.datedmonth, rec.datedyear,
                                rec.datedweek, rec.datehour,   rec.dateminute, rec.datesecond,
                                rec.datemsecond, rec.datetzone};
        std::memcpy(out, fields, sizeof fields);
        break;
      }
      case QORX_STRING_TYPE: {
        char* out = static_cast<char*>(b.address);
        // A value of another type than characters becomes its text first, as
        // the string binds show it; characters are taken as they are.
        std::string text;
        if (len > 0 && !is_char_type(dbc::dbcoltype(dbproc, b.column))) {
          // Room for two characters per byte, as binary needs in hexadecimal, plus 64 for short
          // numeric types whose text is longer: a 4-byte int gets 72. The string is declared
          // outside this block because data points into it until the copy below.
          text.assign(size_t(len) * 2 + 64, '\0');
          len = dbc::dbconvert(dbproc, dbc::dbcoltype(dbproc, b.column), data, len, dbc::SYBCHAR,
                               reinterpret_cast<dbc::BYTE*>(text.data()), dbc::DBINT(text.size()));
          if (len < 0) return -1;
          data = reinterpret_cast<const dbc::BYTE*>(text.data());
        }
        // With max_length 10, the value "abc" gives n = 3 and seven blanks; a 25-character value
        // is cut to 10 without a warning. No terminator is written here.
        dbc::DBINT n = len < b.max_length ? len : b.max_length;
        if (n > 0) std::memcpy(out, data, size_t(n));
        std::memset(out + n, ' ', size_t(b.max_length - n));
        break;
      }
      default: break;
    }
  }
  return 0;
}

int run_send(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  // Taken before substitute_params runs, so the failure messages show the statement as it stood
  // before this substitution.
  ctx.report_copy = ctx.query_buffer;
  ctx.start_time = qorx_time();
  g_more_cmds = 0;
  qorx_report("qorx_get_exec", QORX_INFO, "%s", ctx.report_copy.c_str());
  if (substitute_params(slot) != 0) {
    qorx_report("qorx_get_exec", QORX_ERR, "%s", ctx.report_copy.c_str());
    return -1;
  }
  count_transactions(slot, ctx.query_buffer);
  qorx_report("qorx_get_exec", QORX_STAT, "Passing Query Buffer: \n%s", ctx.query_buffer.c_str());
  // dbcmd appends to the command buffer, so text left from an earlier command would otherwise be
  // sent along with this one.
  dbc::dbfreebuf(dbproc);
  if (dbc::dbcmd(dbproc, ctx.query_buffer.c_str()) != dbc::SUCCEED) return -1;
  arm_interrupts(slot);
  // Both counts start again for each attempt, since may_retry must judge this batch and not the
  // one before.
  ctx.completed = 0;
  ctx.rows = 0;
  if (dbc::dbsqlexec(dbproc) == dbc::SUCCEED) {
    qorx_report("qorx_get_exec", QORX_INFO, "dbsqlexec return succeed");
    ctx.exec_state = kNextResult;
    return kGoOn;
  }
  if (ctx.status == kDeadlock) return fail_or_retry(slot, false);
  qorx_report("qorx_get_exec", QORX_ERR, "Failed to execute query:");
  qorx_report("dummy", QORX_ERR, "%s", ctx.report_copy.c_str());
  return -1;
}

// Sends a procedure call whose name and parameters are already set up in the library. dbrpcsend
// only sends it; dbsqlok waits for the server's answer. A failure of either gives -1 without going
// through fail_or_retry.
int run_send_call(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  arm_interrupts(slot);
  qorx_report("qorx_get_exec", QORX_STAT, "passing stored procedure:");
  qorx_report("qorx_get_exec", QORX_STAT, "%s", ctx.query_buffer.c_str());
  ctx.start_time = qorx_time();
  ctx.completed = 0;
  ctx.rows = 0;
  if (dbc::dbrpcsend(dbproc) != dbc::SUCCEED) {
    qorx_report("qorx_get_exec", QORX_ERR, "get_exec:dbrpcsend failed.");
    return -1;
  }
  qorx_report("qorx_get_exec", QORX_INFO, "finished dbrpcsend call");
  if (dbc::dbsqlok(dbproc) != dbc::SUCCEED) {
    qorx_report("qorx_get_exec", QORX_ERR, "get_exec:dbsqlok failed.");
    return -1;
  }
  qorx_report("qorx_get_exec", QORX_INFO, "finished dbsqlok call");
  ctx.exec_state = kNextResult;
  return kGoOn;
}

int run_next_result(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  // Rows are counted per result set, while ctx.completed runs on over the whole batch.
  ctx.rows = 0;
  // Still the answer from the previous result set. Clearing the status then makes sure that an
  // error seen after dbresults belongs to this step. After run_send the flag is 0, so an error
  // recorded during the send is kept for the check below.
  if (g_more_cmds) {
    ctx.status = 0;
    qorx_report("qorx_get_exec", QORX_INFO, "There are more commands to be processed");
  }
  dbc::RETCODE rc = dbc::dbresults(dbproc);
  g_more_cmds = dbc::dbmorecmds(dbproc) == dbc::SUCCEED ? 1 : 0;
  if (rc == dbc::SUCCEED) {
    qorx_report("qorx_get_exec", QORX_INFO, "finished qorx_sydb_dbresults call");
    // The library steps over a failed statement of the batch to the next
    // result; the server's error is what tells.
    if (ctx.status != 0) return fail_or_retry(slot, false);
    // Drops the rows of this result set only; later result sets of the batch can still be stepped
    // through.
    if (ctx.cancel_query && dbc::dbcanquery(dbproc) != dbc::SUCCEED) {
      qorx_report("qorx_get_exec", QORX_ERR, "dbcanquery failed");
    }
    if (proc_failed(slot)) return -1;
    // A statement without rows, such as an update, counts as completed at once. In a batch of an
    // update and a select, completed is 1 when the select starts, so a deadlock there returns -1
    // instead of running the update twice.
    if (dbc::dbrows(dbproc) != dbc::SUCCEED) {
      ctx.finished = 1;
      ctx.exec_state = kEndResult;
      ++ctx.completed;
      return kGoOn;
    }
    if (bind_vars(slot) != 0) return -1;
    qorx_report("qorx_get_exec", QORX_INFO, "finished qorx_bind_vars");
    ctx.finished = 0;
    ctx.exec_state = kFetch;
    return kGoOn;
  }
  if (rc == dbc::NO_MORE_RESULTS) {
    qorx_report("qorx_get_exec", QORX_INFO, "no more results in qorx_sybs_dbresults...");
    ctx.finished = 1;
    if (ctx.status != 0) return fail_or_retry(slot, false);
    if (proc_failed(slot)) return -1;
    // Output parameters arrive after the last result set, so they can be copied to the caller's
    // variables only here.
    if (ctx.rpc_mode) copy_return_values(slot);
    return 1;
  }
  qorx_report("qorx_get_exec", QORX_INFO, "qorx_sydb_dbresults failed");
  return fail_or_retry(slot, false);
}

int run_fetch(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  if (ctx.cancel_query) {
    if (dbc::dbcanquery(dbproc) == dbc::SUCCEED) {
      qorx_report("qorx_get_exec", QORX_INFO, "finished dbcanquery");
    } else {
      qorx_report("qorx_get_exec", QORX_ERR, "dbcanquery failed");
    }
  }
  dbc::STATUS st = dbc::dbnextrow(dbproc);
  if (st == dbc::FAIL) return fail_or_retry(slot, true);
  if (st == dbc::NO_MORE_ROWS) {
    // Some libraries end the rows quietly after a server error: the recorded
    // error decides, never the quiet end.
    if (ctx.status != 0) return fail_or_retry(slot, true);
    ctx.finished = 1;
    if (proc_failed(slot)) return -1;
    qorx_report("qorx_get_exec", QORX_INFO, "done with getting rows");
    ++ctx.completed;
    ctx.exec_state = kEndResult;
    return kGoOn;
  }
  if (!ctx.special_binds.empty() && fill_special_binds(slot) != 0) return -1;
  qorx_report("qorx_get_exec", QORX_INFO, "more rows available");
  // From the first row on, may_retry is false: sending again would deliver that row a second time.
  // The state stays kFetch, so the next call continues with the following row.
  ++ctx.rows;
  return 0;
}

}  // namespace

// During the fetch this is the number of rows delivered so far. Afterwards the server's count is
// looked up once and kept in record_count, where -1 means not known. Keeping it matters because
// "select @@rowcount" is itself a statement and changes the value a second query would see.
int row_count(int slot) {
  Context& ctx = g_ctx[slot];
  if (!ctx.finished) return ctx.rows;
  if (ctx.record_count == -1) {
    dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
    if (dbc::dbcmdrow(dbproc) == dbc::SUCCEED) {
      ctx.record_count = dbc::dbcount(dbproc);
    } else {
      int n = -1;
      if (select_int(dbproc, "select @@rowcount num_row", &n) == 0) ctx.record_count = n;
    }
  }
  return ctx.record_count;
}

}  // namespace qorx

using namespace qorx;

int qorx_get_exec(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  if (ctx.closed) {
    qorx_report("qorx_get_exec", QORX_ERR, "cannot execute get_exec after query closed");
    return qorx_sig(-1);
  }
  int rc = kGoOn;
  while (rc == kGoOn) {
    switch (ctx.exec_state) {
      case kSend: rc = run_send(slot); break;
      case kSendCall: rc = run_send_call(slot); break;
      case kNextResult: rc = run_next_result(slot); break;
      case kFetch: rc = run_fetch(slot); break;
      // Sends nothing and leaves rc at kGoOn, so the loop goes straight on to the next result set
      // and the caller sees one continuous run of rows.
      case kEndResult: ctx.exec_state = kNextResult; break;
      default: rc = -1; break;
    }
  }
  return qorx_sig(rc);
}

int qorx_close_query(int slot) {
  // A second close is a quiet success: it neither logs the query again nor reaches the error
  // handler.
  if (valid_slot(slot) && g_ctx[slot].closed) return 0;
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  ctx.params.clear();
  ctx.rpc_values.clear();
  // Discards unread results first, because row_count may have to send a query of its own on this
  // connection. If the cancel fails, the query stays open and nothing is logged.
  if (dbc::dbcancel(dbproc) != dbc::SUCCEED) return qorx_sig(-1);
  dbc::dbfreebuf(dbproc);
  ctx.elapsed = qorx_time() - ctx.start_time;
  // Closing after 3 of 10 rows finds finished still 0, so the count reported is 3.
  int count = row_count(slot);
  qorx_perf_rpt(count, ctx.elapsed);
  qorx_report("qorx_close_query", QORX_STAT, "<%d> recs, wall sec <%7.2e> \n", count, ctx.elapsed);
  ctx.closed = 1;
  qorx_report("qorx_close_query", QORX_INFO, "query closed");
  return qorx_sig(0);
}

int qorx_record_count(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  int n = row_count(slot);
  // A count is returned directly, and only the unknown count, -1, goes through qorx_sig as a
  // failure.
  return n == -1 ? qorx_sig(-1) : n;
}

int qorx_current_record_count(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  int n = row_count(slot);
  // Falls back to the rows delivered from the current result set when the count is 0 or unknown,
  // so an unknown count is not a failure here.
  return n != -1 && n != 0 ? n : g_ctx[slot].rows;
}

int qorx_in_transaction(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  const Context& ctx = g_ctx[slot];
  // The test sends its own select over the same connection, which is possible only once the
  // current query's results have been read or the query is closed.
  if (!ctx.finished && !ctx.closed) {
    qorx_report("qorx_in_transaction", QORX_ERR,
                "Application has called qorx_in_transaction before current query processing "
                "completed");
    return qorx_sig(-1);
  }
  int n = 0;
  if (select_int(g_slot[slot].dbproc, "select @@trancount in_trans", &n) < 0) return qorx_sig(-1);
  // @@trancount is the nesting depth, so 1 and 2 both mean that a transaction is open.
  return qorx_sig(n != 0 ? QORX_IN_TRAN : QORX_NOT_IN_TRAN);
}

int qorx_backend_cpu_time(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  dbc::dbsetopt(g_slot[slot].dbproc, dbc::DBSTAT, "TIME", 0);
  return qorx_sig(0);
}

int qorx_cancel(int slot) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  qorx_report("qorx_cancel", QORX_INFO, "qorx_syb_cancel called");
  // Nothing is sent to the server here. This flag is used up by the first check_interrupt that
  // sees it; cancel_query stays set until the next send, so the result sets still to come are
  // dropped as well.
  g_ctx[slot].cancel_interrupt = 1;
  g_ctx[slot].cancel_query = 1;
  return qorx_sig(0);
}
