// By-reference forms of the layer's entry points, for callers that pass every
// argument by address and each string as a character area with its length.
// A string is copied into a terminated string of exactly that length, so
// trailing blanks reach the routine, which trims names where it trims them.
// A handler argument is a routine or null for none.
#pragma once

#include "dbaccess/qorx.h"

// Reports.
int qorx_set_report_level_fc(const int* level);
// The routine behind this form accepts only 0 and 1 as a new setting and returns the setting then
// in force. Any other number, such as 2, changes nothing and so just reads the flag.
int qorx_suppress_f(const int* value);
// The slot is read and may be written: a free slot that the caller did not demand is replaced by
// the next available number. Later calls must use the number found here afterwards.
int qorx_establish_error_handler_fc(int* slot, qorx_handler handler);
// Buffered lines hold at most 80 characters. The underlying routine gives 0 for each line and 1
// when none is left, and that last call also empties the buffer.
int qorx_get_msg_fc(char* buffer, const int* length);
int qorx_rpt_dest_fc(const char* name1, const int* len1, const char* name2, const int* len2);

// Connections.
int qorx_connected_f(const int* slot);
int qorx_demand_connection_f(const int* slot);
int qorx_disconnect_dbms_fc(const int* slot);
// The slot is the one argument without const, because its number comes back to the caller. The
// slot record has room for 30 characters of user name and 32 of password.
int qorx_connect_dbms_fc(const int* server_type, const char* database, const int* dblen,
                         const char* server, const int* srvlen, const char* user,
                         const int* userlen, const char* password, const int* pwlen, int* slot);

// Outer interface.
int wqorx_setup_fc(const int* slot, const int* option, const char* value, const int* len);
int wqorx_connect_fc(const int* slot, const int* server_type, const char* server,
                     const int* srvlen, const char* database, const int* dblen,
                     qorx_handler handler);
int wqorx_query_setup_fc(const int* slot, const char* module, const int* modlen,
                         const int* query_number, const int* language, const char* server,
                         const int* srvlen, const char* database, const int* dblen,
                         qorx_handler handler);
int wqorx_connected_query_setup_fc(const int* slot, const char* module, const int* modlen,
                                   const int* query_number, qorx_handler handler);
int wqorx_get_exec_fc(const int* slot);
int wqorx_get_status_fc(const int* slot);
int wqorx_set_status_f(const int* slot, int* status);

// Query.
int qorx_query_setup_fc(const int* slot, const char* module, const int* modlen,
                        const int* query_number);
// The layer's limit for statement text is 112640 bytes with the terminator, so 112639 characters
// are usable.
int qorx_query_fc(const int* slot, const char* text, const int* len);
int qorx_get_exec_fc(const int* slot);
int qorx_close_query_fc(const int* slot);
int qorx_set_ql_fc(const int* slot, const int* query_type);
int qorx_set_null_f(const int* slot, const int* type, const int* length, void* value);
int qorx_set_textsize_fc(const int* slot, const int* size);
int qorx_record_count_fc(const int* slot);
int qorx_current_record_count_fc(const int* slot);
int qorx_backend_cpu_time_f(const int* slot);
int qorx_in_transaction_fc(const int* slot);
int qorx_get_status_fc(const int* slot);
int qorx_get_alternate_status_fc(const int* slot);
int qorx_set_alternate_status_fc(const int* slot, const int* value);
int qorx_get_current_process_f();
// The name is trimmed and lower-cased, then a procedure call is opened on the connection.
// Parameters of the call are added to it, so they must come after this.
int qorx_stored_command_fc(const int* slot, const char* name, const int* len);
int qorx_is_null_f(const int* slot, const void* address);

// Binds; strings become blank-padded, without a terminator.
int qorx_bind_int_fc(const int* slot, const char* name, const int* len, int* address);
// A bind entry keeps the variable's address, not its value, so the variable must stay in place
// while rows are fetched.
int qorx_bind_short_fc(const int* slot, const char* name, const int* len, short* address);
int qorx_bind_float_fc(const int* slot, const char* name, const int* len, float* address);
int qorx_bind_double_fc(const int* slot, const char* name, const int* len, double* address);
int qorx_bind_binary_fc(const int* slot, const char* name, const int* len, void* address,
                        const int* length);
int qorx_bind_string_fc(const int* slot, const char* name, const int* len, char* address,
                        const int* length);
// The two numbers differ in direction: size is the room in the caller's area, while length
// receives the number of bytes written.
int qorx_bind_text_fc(const int* slot, const char* name, const int* len, void* address,
                      int* length, const int* size);
int qorx_bind_image_fc(const int* slot, const char* name, const int* len, void* address,
                       int* length, const int* size);
int qorx_bind_datetime_fc(const int* slot, const char* name, const int* len, int* address);

// Input parameters.
int qorx_int_param_fc(const int* slot, const char* name, const int* len, const int* value);
// Input values are copied into the slot's records, so the caller may reuse the variable once the
// call returns.
int qorx_short_param_fc(const int* slot, const char* name, const int* len, const short* value);
int qorx_real_param_fc(const int* slot, const char* name, const int* len, const float* value);
int qorx_double_param_fc(const int* slot, const char* name, const int* len, const double* value);
// No text length is passed because exactly one character is taken.
int qorx_single_char_param_fc(const int* slot, const char* name, const int* len,
                              const char* text);
// The size must be given, since binary data may contain zero bytes and has no end mark.
int qorx_binary_param_fc(const int* slot, const char* name, const int* len, const void* bytes,
                         const int* size);
int qorx_string_param_fc(const int* slot, const char* name, const int* len, const char* text,
                         const int* textlen);
int qorx_text_param_fc(const int* slot, const char* name, const int* len, const char* text,
                       const int* textlen);
// Neither type nor value is needed: in a procedure call a null travels as a binary of length zero
// without data.
int qorx_null_param_fc(const int* slot, const char* name, const int* len);

// Return parameters; strings are blank-padded.
int qorx_float_ret_param_fc(const int* slot, const char* name, const int* len, float* address);
// The address is kept until the results have been read and is written only then, so the variable
// must still exist at that point. The name is given without '@', which the layer adds.
int qorx_double_ret_param_fc(const int* slot, const char* name, const int* len, double* address);
int qorx_int_ret_param_fc(const int* slot, const char* name, const int* len, int* address);
int qorx_short_ret_param_fc(const int* slot, const char* name, const int* len, short* address);
// With blank padding, "abc" returned into a length of 5 becomes "abc" and two blanks. An area of
// exactly that length is enough, as no terminator is written.
int qorx_string_ret_param_fc(const int* slot, const char* name, const int* len, char* address,
                             const int* length);
// One character is written, with no blank or terminator after it. An empty returned value leaves
// the variable as it was.
int qorx_single_char_ret_param_fc(const int* slot, const char* name, const int* len,
                                  char* address);
