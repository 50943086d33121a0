// Reports at four levels to up to two streams, the message buffer of error
// lines, and the handlers that turn library errors and server messages into
// reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbaccess/qorx_internal.h"

namespace qorx {
namespace {

// The buffer has one row more than this, so the overflow line fits without displacing an error
// line.
constexpr int kMsgLines = 2000;  // buffered error lines before the overflow line
constexpr char kBanner[] = "---   TessQORX Rev 1.8.E (July 2001)   ---\n";
constexpr char kOverflow[] =
    "***** Error message buffer overflow. Messages will be truncated *****";

// Reports with a level below this one are dropped.
int rpt_level = QORX_ERR;
std::FILE* rpt_destination[2] = {nullptr, nullptr};
// Tells "not chosen yet" from a destination deliberately set to null, which the pointers alone
// cannot show.
int report_files_set = 0;
int qorx_rev_reported = 0;
int suppress_flag = 0;
int regress_flag = -1;  // -1 until the first report reads QORX_REGRESS
// Number of the query whose header was last written. A header appears only when the number
// changes, so several errors of one query share it.
int last_header_query = -1;
char err_msg[kMsgLines + 1][kLineWidth + 1];
// Next row to fill. Together with get_msg_index, the next row to read, it returns to 0 once a
// reader has taken every line.
int index_err_msg = 0;
int get_msg_index = 0;

// Runs before each use of the streams but acts only once, so it cannot overwrite destinations set
// by the caller.
void default_streams() {
  if (report_files_set) return;
  rpt_destination[0] = stderr;
  rpt_destination[1] = nullptr;
  report_files_set = 1;
}

// Rows 0 to 1999 take error lines and row 2000 takes the overflow text. The index then rests at
// 2001, and further lines are dropped until the buffer has been read to its end.
void store_err_line(const std::string& line) {
  if (index_err_msg < kMsgLines) {
    copy_bounded(err_msg[index_err_msg], line, sizeof err_msg[0]);
    ++index_err_msg;
  } else if (index_err_msg == kMsgLines) {
    copy_bounded(err_msg[index_err_msg], kOverflow, sizeof err_msg[0]);
    ++index_err_msg;
  }
}

// The order of the checks matters: suppression and level come first, so a dropped message neither
// uses up the one-time banner nor reaches the buffer.
void report_text(const char* tag, int level, const std::string& message) {
  // Only the presence of the variable counts; even an empty value switches regression mode on. It
  // is read once per process.
  if (regress_flag < 0) regress_flag = std::getenv("QORX_REGRESS") != nullptr ? 1 : 0;
  // Suppression works only while the report level is QORX_ERR. At a lower level the errors still
  // appear.
  if (suppress_flag && level == QORX_ERR && rpt_level == QORX_ERR) return;
  default_streams();
  if (level < rpt_level) return;

  std::vector<std::string> out;
  if (!qorx_rev_reported) {
    out.emplace_back(kBanner);
    qorx_rev_reported = 1;
  }
  std::vector<std::string> lines = break_lines(message);
  // Errors are buffered only when they can be tied to a slot. With db_current outside 0 to 10 they
  // go to the streams alone.
  if (level == QORX_ERR && valid_slot(db_current)) {
    const Context& ctx = g_ctx[db_current];
    // The tag "dummy" marks continuation lines of a report already begun, which must not start a
    // new header.
    if (std::strcmp(tag, "dummy") != 0 && ctx.query_number != last_header_query) {
      char when[32];
      if (regress_flag) {
        // A fixed text in place of the time keeps the output of two runs comparable.
        std::snprintf(when, sizeof when, "<Regress TimeStamp>");
      } else {
        qorx_get_current_time(when);
      }
      char header[256];
      std::snprintf(header, sizeof header, "-- Module: %s,     Query: %d,  %s",
                    ctx.module.c_str(), ctx.query_number, when);
      last_header_query = ctx.query_number;
      for (const std::string& h : break_lines(header)) {
        store_err_line(h);
        out.push_back(h);
      }
    }
    for (const std::string& l : lines) store_err_line(l);
  }
  out.insert(out.end(), lines.begin(), lines.end());
  // Each line is flushed at once, so reports survive if the program ends abruptly soon afterwards.
  for (std::FILE* s : rpt_destination) {
    if (s == nullptr) continue;
    for (const std::string& l : out) {
      std::fputs(l.c_str(), s);
      std::fputc('\n', s);
      std::fflush(s);
    }
  }
}

}  // namespace

// Joining the pieces gives back the message, as separators stay at the end of their line. With 100
// characters and the last blank within reach at the 71st, the lines have 71 and 29 characters. An
// empty message gives no lines.
std::vector<std::string> break_lines(std::string_view message) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < message.size()) {
    size_t rest = message.size() - pos;
    // A message of exactly one line width stays one line.
    if (rest <= size_t(kLineWidth)) {
      lines.emplace_back(message.substr(pos));
      break;
    }
    size_t take = kLineWidth;
    // Searches backwards from the 80th character for a blank, tab or comma. If there is none, the
    // line is cut at the full width, so pos always advances.
    for (size_t k = kLineWidth; k > 0; --k) {
      char c = message[pos + k - 1];
      if (c == ' ' || c == '\t' || c == ',') {
        take = k;
        break;
      }
    }
    lines.emplace_back(message.substr(pos, take));
    pos += take;
  }
  return lines;
}

// Called by the library. It reports the error and records its number as the slot's status,
// replacing any number recorded earlier.
int error_handler(dbc::DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr,
                  char* oserrstr) {
  int level = severity <= 1 ? QORX_INFO : QORX_ERR;
  const char* dbtext = dberrstr != nullptr ? dberrstr : "";
  if (dbproc == nullptr || dbc::dbdead(dbproc)) {
    qorx_report("qorx_error_handler", level, "*** DBDEAD or dbproc is NULL ***");
  } else {
    qorx_report("qorx_error_handler", level, "*** DB-Library error ***");
  }
  qorx_report("dummy", level, "     (%d) %s", dberr, dbtext);
  // A dead or missing connection skips the operating-system part, and -1 means that no such error
  // was given.
  bool os_reported = dbproc != nullptr && !dbc::dbdead(dbproc) && oserr != -1;
  if (os_reported) {
    qorx_report("dummy", level, "*** Operating-system error ***");
    qorx_report("dummy", level, "     (%d) %s", oserr, oserrstr != nullptr ? oserrstr : "");
  }
  if (valid_slot(db_current)) {
    Context& ctx = g_ctx[db_current];
    // 20018 is reported but not recorded, so a server message number already in the status stays
    // there.
    if (dberr != 20018) ctx.status = dberr;
    // Libraries pass 0 (no system error) and -1 (none reported): neither may
    // turn a recorded failure back into success.
    if (os_reported && oserr > 0 && oserr != 20018) ctx.status = oserr;
  }
  // INT_CANCEL makes the failing library call return FAIL to its caller instead of ending the
  // program.
  return dbc::INT_CANCEL;
}

// Severities up to 10 count as information, higher ones as errors. Unlike the library error
// handler, this one never replaces a status already recorded.
int msg_handler(dbc::DBPROCESS* /*dbproc*/, dbc::DBINT msgno, int msgstate, int severity,
                char* msgtext, char* srvname, char* procname, int line) {
  int level = severity <= 10 ? QORX_INFO : QORX_ERR;
  if (valid_slot(db_current)) {
    Context& ctx = g_ctx[db_current];
    // Only the first error is kept: if message 208 is followed by 3621, both at error severity,
    // the status remains 208.
    if (ctx.status == 0 && level == QORX_ERR) ctx.status = msgno;
  }
  qorx_report("qorx_msg_handler", level, "Msg %d, Level %d, State %d", int(msgno), severity,
              msgstate);
  if (srvname != nullptr && srvname[0] != '\0') qorx_report("dummy", level, "Server '%s', ", srvname);
  if (procname != nullptr && procname[0] != '\0') {
    qorx_report("dummy", level, "Procedure %s:", procname);
    if (valid_slot(db_current)) {
      // The text goes through "%s", so percent signs in a statement are not taken as format
      // directives.
      qorx_report("dummy", level, "%s", g_ctx[db_current].query_buffer.c_str());
    }
  }
  if (line > 0) qorx_report("dummy", level, "Line %d", line);
  qorx_report("dummy", level, "     %s", msgtext != nullptr ? msgtext : "");
  return 0;
}

// The buffered text itself may stay, because rows are reachable only below index_err_msg.
void reset_reports_for_tests() {
  rpt_level = QORX_ERR;
  rpt_destination[0] = rpt_destination[1] = nullptr;
  report_files_set = 0;
  qorx_rev_reported = 0;
  suppress_flag = 0;
  regress_flag = -1;
  last_header_query = -1;
  index_err_msg = 0;
  get_msg_index = 0;
}

}  // namespace qorx

using namespace qorx;

void qorx_report(const char* tag, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  report_text(tag != nullptr ? tag : "", level, message);
}

// A first call made before any report also moves db_current off the slots, so that its report
// belongs to no query.
int qorx_set_report_level(int level) {
  if (!report_files_set) {
    default_streams();
    db_current = -100;
  }
  rpt_level = level;
  const char* name = level == QORX_INFO   ? "QORX_INFO"
                     : level == QORX_STAT ? "QORX_STAT"
                     : level == QORX_WARN ? "QORX_WARN"
                     : level == QORX_ERR  ? "QORX_ERR"
                                          : "QORX_UNKNOWN!!";
  // Sent at QORX_INFO after the change, so the confirmation is seen only if the new level lets
  // information through.
  qorx_report("qorx_set_report_level", QORX_INFO, "report level set to %s", name);
  return 0;
}

// Either stream may be null. With both null nothing is printed, yet errors are still buffered for
// qorx_get_msg.
int qorx_set_report_destination(std::FILE* stream1, std::FILE* stream2) {
  default_streams();
  rpt_destination[0] = stream1;
  rpt_destination[1] = stream2;
  qorx_report("qorx_set_report_destination", QORX_INFO, "report destinations set");
  return 0;
}

// Hands out lines in the order they were stored. The pointer leads into the buffer itself, so copy
// the line if it must outlast later reports. On return 1 the pointer is not set.
int qorx_get_msg(const char** line) {
  if (get_msg_index == index_err_msg) {
    get_msg_index = 0;
    index_err_msg = 0;
    return 1;
  }
  *line = err_msg[get_msg_index++];
  return 0;
}

int qorx_suppress(int value) {
  if (value == 0 || value == 1) suppress_flag = value;
  return suppress_flag;
}

// Public routines pass their result through here, which is where a failure reaches the handler.
// Only -1 triggers it. If the handler returns, the caller still receives -1; the default handler
// ends the process instead.
int qorx_sig(int result) {
  if (result == -1 && suppress_flag == 0) {
    qorx_handler handler = valid_slot(db_current) ? g_slot[db_current].error_handler : nullptr;
    if (handler != nullptr) {
      handler();
    } else {
      qorx_default_error_handler();
    }
  }
  return result;
}

// A null handler brings back the default one. Failures return -1 directly, without calling any
// handler.
int qorx_establish_error_handler(int* slot, qorx_handler handler) {
  qorx_init_connection();
  if (slot == nullptr || qorx_connected(*slot) == -1) return -1;
  // A slot that is free and not demanded could be given to another connection, so the handler is
  // attached to the next available number and the caller's variable is updated.
  if (!g_slot[*slot].demand && g_slot[*slot].conn_state == 1) {
    int next = -1;
    if (qorx_get_next_proc_num(&next) != 0) return -1;
    *slot = next;
  }
  g_slot[*slot].error_handler = handler;
  return 0;
}

// Writes to stderr whatever destinations are set, empties the message buffer and ends the process
// with exit code 1.
void qorx_default_error_handler() {
  std::FILE* s = stderr;
  std::fputc('\n', s);
  std::string dashes(80, '-');
  std::fprintf(s, "%s\n", dashes.c_str());
  std::fputs("QORX_DEFAULT_ERROR_HANDLER has been entered.\n\n", s);
  const char* line = nullptr;
  while (qorx_get_msg(&line) == 0) std::fprintf(s, "%s\n", line);
  std::fputs("\nQORX_DEFAULT_ERROR_HANDLER exiting. ", s);
  std::fputs("Program will be terminated due to DB error.\n", s);
  std::fprintf(s, "%s\n\n", dashes.c_str());
  std::fflush(s);
  std::exit(1);
}
