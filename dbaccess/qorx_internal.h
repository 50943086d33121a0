// Records and process-wide state shared by the files of the database layer.
// Not for callers of the layer: they include dbaccess/qorx.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/qorx.h"
#include "dbclient/dblib.h"

namespace qorx {

inline constexpr int kSlots = 11;          // connection slots 0 to 10
inline constexpr int kQueryMax = 112640;   // statement text, terminator included
inline constexpr int kListMax = 250;       // entries of each bind and parameter list
inline constexpr int kRpcValuesMax = 256;  // copies of procedure-call input values
inline constexpr int kNameMax = 99;        // bind, parameter and module names
inline constexpr int kLineWidth = 80;      // report lines
inline constexpr int kDeadlockWait = 10;   // seconds before a deadlocked statement is re-sent
inline constexpr int kDeadlockRetries = 2;

// One connection slot; the login settings outlive the connection.
struct Slot {
  int conn_state;            // 1 free; QORX_SYBASE while connected
  int demand;                // 1: the caller chose this slot for its next connection
  int trans_depth;           // open transactions counted from the statement texts
  qorx_handler error_handler;  // called after a failed call; none: the default one
  dbc::DBPROCESS* dbproc;    // the open connection
  char user[31];             // user name, 30 characters at most
  char password[33];         // password given by the caller; never printed
  int no_password_file;      // 1: empty password instead of the password file
  char param_marker;         // marker of query parameters
  int option5;               // stored by wqorx_setup option 5; unused
  int option6;               // stored by wqorx_setup option 6; unused
  char app_name[32];         // application name sent at login
  int last_textsize;         // text size last set with qorx_set_textsize; -1 none
  int refused;               // bit (1 << option) of each login setting wqorx_setup refused
};

// A caller's variable tied to a result column or a return parameter.
struct BindEntry {
  std::string name;          // lower-case; a return parameter's starts with '@'
  int column;                // result column, from 1; 0 while not matched
  int type;                  // variable type (QORX_*_TYPE)
  int max_length;            // characters or bytes the variable takes
  int* length_out;           // text and image: receives the bytes written
  void* address;             // the caller's variable
};

// An input parameter substituted into the statement text.
struct ParamEntry {
  std::string name;          // lower-case
  int type;                  // variable type; 0 for a null parameter
  int is_null;               // 1: substituted as NULL
  int length;                // bytes of a binary, characters of a string value
  union {
    short s;
    int i;
    char c;
    float f;
    double d;
  } value;                   // numbers and the single character
  std::string bytes;         // copy of a string or binary value
};

// The query of one slot.
struct Context {
  std::string module;        // module name, 99 characters at most
  int query_number;          // statement number within the module
  int rows;                  // rows fetched from the current result set
  int status;                // error number recorded by the handlers
  int alternate_status;      // status for the outer interface
  int exec_state;            // 0 send, 1 next result, 2 fetch, 3 end of result, 4 send call
  std::string query_buffer;  // statement text (procedure call: its description)
  int closed;                // 1 when no query is open
  std::vector<BindEntry> binds;          // result variables bound with dbbind
  std::vector<ParamEntry> params;        // input parameters
  std::vector<BindEntry> special_binds;  // text, image, date-time, padded strings
  std::vector<BindEntry> ret_params;     // return parameters of a procedure call
  std::deque<std::string> rpc_values;    // copies of procedure-call input values; they
                                         // stay put while the library points at them
  int rpc_mode;              // 1 when the statement is a procedure call
  int finished;              // 1 once the current result has no more rows
  int record_count;          // cached row count of the finished command; -1 unknown
  int deadlock_retries;      // re-sends after deadlocks
  int deadlock_table;        // 1 when qorx_deadlock exists
  double start_time;         // seconds since the epoch when the statement was sent
  double elapsed;            // wall-clock seconds of the statement, set at close
  int padded_strings;        // 1: strings are blank-padded (by-reference callers)
  int cancel_interrupt;      // cancel request for the interrupt check
  int cancel_query;          // cancel request: discard the rows
  int completed;             // result sets ended since the statement was last sent
  std::string report_copy;   // the statement as sent, for failure reports
};

extern Slot g_slot[kSlots];
extern Context g_ctx[kSlots];
extern int db_current;

inline bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

// Sets db_current and checks that the slot is connected; reports and gives -1
// when it is not (the caller passes that through qorx_sig).
int check_slot(int slot);

// Text helpers.
std::string trimmed(const char* text);                     // trailing blanks removed
std::string name_of(const char* text);                     // trimmed, lower-case, cut to kNameMax
void copy_bounded(char* dst, std::string_view src, size_t size);  // dst holds size bytes
std::string upper(std::string text);
std::string lower(std::string text);
std::string sql_quoted(std::string_view text);             // quotes doubled, between single quotes
std::string vformat(const char* format, va_list args);

// Reports.
std::vector<std::string> break_lines(std::string_view message);
int error_handler(dbc::DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr,
                  char* oserrstr);
int msg_handler(dbc::DBPROCESS* dbproc, dbc::DBINT msgno, int msgstate, int severity,
                char* msgtext, char* srvname, char* procname, int line);

// Query text.
int tolower_query(std::string& text);        // 0, or -1 on mismatched quotes
int substitute_params(int slot);             // qorx_get_query
void count_transactions(int slot, const std::string& text);

// An input parameter of a procedure call (`type` 0: null).
int rpc_param(int slot, const char* name, int type, const void* value, int length);
// Copies the returned values into the return parameters.
void copy_return_values(int slot);

// Execution helpers shared with the procedure calls.
int syb_init_context(int slot);
void drain_results(dbc::DBPROCESS* dbproc);
int row_count(int slot);
// Sends `sql` and reads the first column of its first row as an int; 0 with
// `*value` set, 1 when no row or a null came, -1 when the statement failed.
int select_int(dbc::DBPROCESS* dbproc, const char* sql, int* value);

// Deadlock decision: whether a deadlocked statement is sent again.
enum class DeadRetry { kRetry, kUsedUp, kInTransaction };
DeadRetry dead_retry(int slot);

// Test hooks: the deadlock wait, and a return to the state of a new process.
using WaitHook = void (*)(int seconds);
void set_wait_hook(WaitHook hook);
void wait_seconds(int seconds);
void reset_for_tests();
void reset_reports_for_tests();
void reset_perf_for_tests();

}  // namespace qorx
