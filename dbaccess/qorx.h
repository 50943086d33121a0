// Database access layer: numbered connections over DB-Library, queries with
// parameter substitution, results bound by column name, deadlock retry,
// stored procedures, reports and a performance log.
//
// Results: 0 success, -1 failure (after the connection's error handler, by
// default the one that prints the buffered error lines and ends the process);
// a fetch gives 0 when a row is in the bound variables and 1 at the end.
//
// Typical use (connection 1, opened by the first query setup):
//   wqorx_setup(1, QORX_OPT_USER, "reader");
//   wqorx_query_setup(1, "module", 1, QORX_SQL, "SERVER", "database", nullptr);
//   qorx_query(1, "select name, note from t where id = @id");
//   qorx_int_param(1, "id", 5);
//   qorx_bind_string(1, "name", name, 63);                       // char name[64]
//   qorx_bind_text(1, "note", note, &note_len, sizeof note);
//   while (wqorx_get_exec(1) == 0) { ... }
//   qorx_close_query(1);
#pragma once

#include <cstdio>

// Report levels.
inline constexpr int QORX_INFO = 101;  // trace
inline constexpr int QORX_STAT = 102;  // statistics and query text
inline constexpr int QORX_WARN = 103;
inline constexpr int QORX_ERR = 104;

// qorx_connected
inline constexpr int QORX_CONNECTED = 100;
inline constexpr int QORX_NOT_CONNECTED = 200;

// Server type and query language.
inline constexpr int QORX_SYBASE = 4;
inline constexpr int QORX_SQL = 2;

// wqorx_setup options.
inline constexpr int QORX_OPT_USER = 1;
inline constexpr int QORX_OPT_PASSWORD = 2;
inline constexpr int QORX_OPT_NO_PASSWORD_FILE = 3;
inline constexpr int QORX_OPT_PARAM_MARKER = 4;
inline constexpr int QORX_OPT_APP_NAME = 7;

// Alternate status (wqorx_set_status).
inline constexpr int WQORX_DUPLICATE_KEY = 33;

// qorx_is_null, qorx_in_transaction
inline constexpr int QORX_NULL = 2;
inline constexpr int QORX_NOT_NULL = 3;
inline constexpr int QORX_IN_TRAN = 4;
inline constexpr int QORX_NOT_IN_TRAN = 5;

// Variable types (qorx_set_null and the binds).
inline constexpr int QORX_SHORT_TYPE = 2;    // short
inline constexpr int QORX_INT_TYPE = 3;      // int
inline constexpr int QORX_CHAR_TYPE = 4;     // one char
inline constexpr int QORX_TEXT_TYPE = 5;     // text or image bytes
inline constexpr int QORX_BINARY_TYPE = 6;   // bytes
inline constexpr int QORX_DATE_TYPE = 9;     // ten ints
inline constexpr int QORX_DOUBLE_TYPE = 11;  // double
inline constexpr int QORX_STRING_TYPE = 12;  // 0-terminated string
inline constexpr int QORX_FLOAT_TYPE = 18;   // float

// A connection's error handler: called with no arguments after a failed call.
using qorx_handler = void (*)();

// ---- Reports and error handling.
void qorx_report(const char* tag, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int qorx_set_report_level(int level);
int qorx_set_report_destination(std::FILE* stream1, std::FILE* stream2);
int qorx_get_msg(const char** line);
int qorx_suppress(int value);
int qorx_sig(int result);
int qorx_establish_error_handler(int* slot, qorx_handler handler);
[[noreturn]] void qorx_default_error_handler();

// ---- Connections.
void qorx_init_connection();
void qorx_reset_default_setup(int slot);
int qorx_connected(int slot);
int qorx_demand_connection(int slot);
int qorx_is_demand_connection(int slot);
int qorx_get_next_proc_num(int* slot);
int qorx_connect_dbms(int server_type, const char* database, const char* server,
                      const char* user, const char* password, int* slot);
int qorx_disconnect_dbms(int slot);

// ---- Query context, binds and parameters.
int qorx_query_setup(int slot, const char* module, int query_number);
int qorx_query(int slot, const char* text);
int qorx_set_ql(int slot, int query_type);
int qorx_set_textsize(int slot, int size);
int qorx_get_status(int slot);
int qorx_get_alternate_status(int slot);
int qorx_set_alternate_status(int slot, int value);
int qorx_get_current_process();
int qorx_module_name(int slot, char* buffer, int* query_number);  // buffer of 100

int qorx_bind_int(int slot, const char* name, int* address);
int qorx_bind_short(int slot, const char* name, short* address);
int qorx_bind_float(int slot, const char* name, float* address);
int qorx_bind_double(int slot, const char* name, double* address);
int qorx_bind_single_char(int slot, const char* name, char* address);
// `length` characters and a terminator: the buffer holds length + 1 bytes.
int qorx_bind_string(int slot, const char* name, char* address, int length);
int qorx_bind_binary(int slot, const char* name, void* address, int length);
// Text and image: at most `size` bytes are written to `address` (no terminator);
// `*length` receives the number written. A longer value is cut with a warning.
int qorx_bind_text(int slot, const char* name, void* address, int* length, int size);
int qorx_bind_image(int slot, const char* name, void* address, int* length, int size);
int qorx_bind_datetime(int slot, const char* name, int* address);  // ten ints
int qorx_set_null(int slot, int type, int length, void* value_address);
int qorx_is_null(int slot, const void* address);

int qorx_int_param(int slot, const char* name, int value);
int qorx_short_param(int slot, const char* name, short value);
int qorx_real_param(int slot, const char* name, float value);
int qorx_double_param(int slot, const char* name, double value);
int qorx_single_char_param(int slot, const char* name, char value);
int qorx_string_param(int slot, const char* name, const char* text);
int qorx_binary_param(int slot, const char* name, const void* bytes, int size);
int qorx_null_param(int slot, const char* name);
int qorx_text_param(int slot, const char* name, const char* text);

// ---- Execution.
int qorx_get_exec(int slot);
int qorx_close_query(int slot);
int qorx_record_count(int slot);
int qorx_current_record_count(int slot);
int qorx_in_transaction(int slot);
int qorx_backend_cpu_time(int slot);
int qorx_cancel(int slot);

// ---- Stored procedures.
int qorx_stored_command(int slot, const char* name);
int qorx_int_ret_param(int slot, const char* name, int* address);
int qorx_short_ret_param(int slot, const char* name, short* address);
int qorx_double_ret_param(int slot, const char* name, double* address);
int qorx_float_ret_param(int slot, const char* name, float* address);
int qorx_single_char_ret_param(int slot, const char* name, char* address);
// The variable holds length + 1 characters.
int qorx_string_ret_param(int slot, const char* name, char* address, int length);

// ---- Outer interface.
int wqorx_setup(int slot, int option, const char* value);
int wqorx_connect(int slot, int server_type, const char* server, const char* database,
                  qorx_handler handler);
int wqorx_query_setup(int slot, const char* module, int query_number, int language,
                      const char* server, const char* database, qorx_handler handler);
int wqorx_connected_query_setup(int slot, const char* module, int query_number,
                                qorx_handler handler);
int wqorx_get_exec(int slot);
int wqorx_set_status(int slot, int* status);
int wqorx_get_status(int slot);

// ---- Performance log and helpers.
void qorx_perf_rpt(int rows, double wall);
void qorx_perf_close();
double qorx_time();
void qorx_get_system_time(char* date, char* time);   // 12 and 9 bytes at least
void qorx_get_current_time(char* buffer);            // 21 bytes at least
void qorx_get_username(char* buffer);                // 31 bytes at least
void qorx_get_nodename(char* buffer, int size);      // size + 1 bytes
void qorx_get_image_name(char* buffer);              // 17 bytes at least
const char* qorx_translate_logical(const char* name);
void qorx_string_upper(char* text);
void qorx_string_lower(char* text);
void qorx_delete_trailing(char* text);
const char* qorx_strstr(const char* text, const char* pattern);
