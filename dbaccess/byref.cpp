// By-reference forms: copy the character areas into terminated strings and
// call the routine of the same name.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbaccess/qorx_byref.h"
#include "dbaccess/qorx_internal.h"

namespace qorx {
namespace {

// qorx_fstr_to_cstr: a character area of exactly `len` characters.
std::string fstr(const char* area, const int* len) {
  // A null area, a null length and a length of zero or less all give an empty string, so the forms
  // below need no checks of their own. Trailing blanks are kept: an area "ab   " with length 5
  // gives a string of size 5.
  if (area == nullptr || len == nullptr || *len <= 0) return {};
  return std::string(area, size_t(*len));
}

// Marks the slot's context before a string form goes on to its routine. An invalid slot is skipped
// here, since indexing g_ctx with it would run outside the array; the routine called next decides
// the result.
void set_padded(int slot) {
  if (valid_slot(slot)) g_ctx[slot].padded_strings = 1;
}

// A parameter entry made as given: no connection check, no db_current, no qorx_sig.
int direct_param(int slot, ParamEntry entry) {
  // The slot test comes first because it guards the index into g_ctx. Once the list holds kListMax
  // entries the next one is refused with -1, and no message is reported.
  if (!valid_slot(slot) || g_ctx[slot].params.size() >= size_t(kListMax)) return -1;
  g_ctx[slot].params.push_back(std::move(entry));
  return 0;
}

// Starts from a value-initialised entry, so length and bytes have defined contents even when the
// caller leaves them alone. The caller then fills the member of value that matches type.
ParamEntry entry(const std::string& name, int type) {
  ParamEntry p{};
  p.name = name_of(name.c_str());
  p.type = type;
  p.value.d = 0;
  return p;
}

// An invalid slot counts as not being in rpc mode, so the parameter forms fall through to
// direct_param, which refuses it with -1.
bool rpc(int slot) { return valid_slot(slot) && g_ctx[slot].rpc_mode; }

// A report stream from a file name; "NULL..." means none. Sets `*out` and
// gives false when the file cannot be opened.
bool open_stream(const char* name, const int* len, std::FILE** out, bool* given) {
  std::string n = fstr(name, len);
  *given = false;
  *out = nullptr;
  // The test looks at the first four characters as passed, before trimming and with regard to
  // case. "NULL    " and "NULLfile" both mean no file, which is a success with a null stream; an
  // empty name does not count as none and goes on to fopen.
  if (n.compare(0, 4, "NULL") == 0) return true;
  n = trimmed(n.c_str());
  // Mode "w" empties an existing file of that name at once.
  std::FILE* f = std::fopen(n.c_str(), "w");
  if (f == nullptr) {
    qorx_report("qorx_rpt_dest_fc", QORX_ERR, "Failed to open file <%s>", n.c_str());
    return false;
  }
  *out = f;
  *given = true;
  return true;
}

// Index 0 belongs to the first name of qorx_rpt_dest_fc and index 1 to the second. The streams are
// remembered so that a later call can close the ones it replaces.
std::FILE* g_opened[2] = {nullptr, nullptr};  // report files opened here

}  // namespace
}  // namespace qorx

using namespace qorx;

// Scalars come in as addresses and are read without a null test, here and in the forms below that
// take them, so the caller must pass the address of a real value. Character lengths differ: fstr
// accepts a null one.
int qorx_set_report_level_fc(const int* level) { return qorx_set_report_level(*level); }
int qorx_suppress_f(const int* value) { return qorx_suppress(*value); }
int qorx_establish_error_handler_fc(int* slot, qorx_handler handler) {
  return qorx_establish_error_handler(slot, handler);
}

// Gives 1 and leaves the buffer untouched when qorx_get_msg has no line to give, otherwise 0, even
// if the line had to be cut.
int qorx_get_msg_fc(char* buffer, const int* length) {
  const char* line = nullptr;
  if (qorx_get_msg(&line) != 0) return 1;
  size_t n = std::strlen(line);
  // A negative length becomes 0 before the conversion, which would otherwise turn it into a huge
  // unsigned room.
  size_t room = size_t(*length > 0 ? *length : 0);
  // The terminator is copied when there is room for it, otherwise the area is filled to its end
  // without one. With "hello" and length 10, six bytes are written and the rest keep their old
  // contents; with length 5, five bytes are written and no terminator.
  if (n < room) {
    std::memcpy(buffer, line, n + 1);
  } else {
    std::memcpy(buffer, line, room);
  }
  return 0;
}

// Both files are opened before anything is switched, so a name that cannot be opened gives -1 and
// leaves the current report destinations in force.
int qorx_rpt_dest_fc(const char* name1, const int* len1, const char* name2, const int* len2) {
  std::FILE* s[2];
  bool given[2];
  if (!open_stream(name1, len1, &s[0], &given[0])) return -1;
  if (!open_stream(name2, len2, &s[1], &given[1])) {
    // The first stream is null when its name began with "NULL", and fclose must not be given a
    // null pointer.
    if (s[0] != nullptr) std::fclose(s[0]);
    return -1;
  }
  for (int i = 0; i < 2; ++i) {
    // Closes the file an earlier call opened when a new one takes its place. Report nothing
    // between here and the call that sets the new destinations, as the old stream may still be in
    // use until then.
    if (given[i] && g_opened[i] != nullptr) std::fclose(g_opened[i]);
    if (given[i] || s[i] == nullptr) g_opened[i] = s[i];
  }
  return qorx_set_report_destination(s[0], s[1]);
}

int qorx_connected_f(const int* slot) { return qorx_connected(*slot); }
int qorx_demand_connection_f(const int* slot) { return qorx_demand_connection(*slot); }
int qorx_disconnect_dbms_fc(const int* slot) { return qorx_disconnect_dbms(*slot); }
int qorx_connect_dbms_fc(const int* server_type, const char* database, const int* dblen,
                         const char* server, const int* srvlen, const char* user,
                         const int* userlen, const char* password, const int* pwlen, int* slot) {
  // The password gets a named string so that it can be overwritten after the call. The other
  // strings are temporaries, which live until the end of the full call expression, so their c_str
  // pointers hold for its duration.
  std::string pw = fstr(password, pwlen);
  int rc = qorx_connect_dbms(*server_type, fstr(database, dblen).c_str(), fstr(server, srvlen).c_str(),
                             fstr(user, userlen).c_str(), pw.c_str(), slot);
  // Assigning the same size writes zeros over the storage in use, before the string gives it back.
  // The result is kept in rc so that this happens ahead of the return.
  pw.assign(pw.size(), '\0');
  return rc;
}

int wqorx_setup_fc(const int* slot, const int* option, const char* value, const int* len) {
  // This option is a plain switch: the value and its length are not looked at, and "TRUE" is
  // passed instead.
  if (*option == QORX_OPT_NO_PASSWORD_FILE) return wqorx_setup(*slot, *option, "TRUE");
  std::string v = fstr(value, len);
  int rc = wqorx_setup(*slot, *option, v.c_str());
  // The option may have been the password, so the copy is overwritten whatever the option was.
  v.assign(v.size(), '\0');
  return rc;
}
// Server comes before database here, the reverse of qorx_connect_dbms_fc. All of these are
// character areas, so the compiler would not notice a swap.
int wqorx_connect_fc(const int* slot, const int* server_type, const char* server,
                     const int* srvlen, const char* database, const int* dblen,
                     qorx_handler handler) {
  return wqorx_connect(*slot, *server_type, fstr(server, srvlen).c_str(),
                       fstr(database, dblen).c_str(), handler);
}
int wqorx_query_setup_fc(const int* slot, const char* module, const int* modlen,
                         const int* query_number, const int* language, const char* server,
                         const int* srvlen, const char* database, const int* dblen,
                         qorx_handler handler) {
  return wqorx_query_setup(*slot, fstr(module, modlen).c_str(), *query_number, *language,
                           fstr(server, srvlen).c_str(), fstr(database, dblen).c_str(), handler);
}
int wqorx_connected_query_setup_fc(const int* slot, const char* module, const int* modlen,
                                   const int* query_number, qorx_handler handler) {
  return wqorx_connected_query_setup(*slot, fstr(module, modlen).c_str(), *query_number, handler);
}
int wqorx_get_exec_fc(const int* slot) { return wqorx_get_exec(*slot); }
int wqorx_get_status_fc(const int* slot) { return wqorx_get_status(*slot); }
int wqorx_set_status_f(const int* slot, int* status) { return wqorx_set_status(*slot, status); }

int qorx_query_setup_fc(const int* slot, const char* module, const int* modlen,
                        const int* query_number) {
  return qorx_query_setup(*slot, fstr(module, modlen).c_str(), *query_number);
}
// The text is handed on as a terminated string, so a zero byte inside the given length would end
// the query there.
int qorx_query_fc(const int* slot, const char* text, const int* len) {
  return qorx_query(*slot, fstr(text, len).c_str());
}
int qorx_get_exec_fc(const int* slot) { return qorx_get_exec(*slot); }
int qorx_close_query_fc(const int* slot) { return qorx_close_query(*slot); }
int qorx_set_ql_fc(const int* slot, const int* query_type) { return qorx_set_ql(*slot, *query_type); }
int qorx_set_null_f(const int* slot, const int* type, const int* length, void* value) {
  return qorx_set_null(*slot, *type, *length, value);
}
int qorx_set_textsize_fc(const int* slot, const int* size) { return qorx_set_textsize(*slot, *size); }
int qorx_record_count_fc(const int* slot) { return qorx_record_count(*slot); }
int qorx_current_record_count_fc(const int* slot) { return qorx_current_record_count(*slot); }
int qorx_backend_cpu_time_f(const int* slot) { return qorx_backend_cpu_time(*slot); }
int qorx_in_transaction_fc(const int* slot) { return qorx_in_transaction(*slot); }
int qorx_get_status_fc(const int* slot) { return qorx_get_status(*slot); }
int qorx_get_alternate_status_fc(const int* slot) { return qorx_get_alternate_status(*slot); }
int qorx_set_alternate_status_fc(const int* slot, const int* value) {
  return qorx_set_alternate_status(*slot, *value);
}
int qorx_get_current_process_f() { return qorx_get_current_process(); }
int qorx_stored_command_fc(const int* slot, const char* name, const int* len) {
  return qorx_stored_command(*slot, fstr(name, len).c_str());
}

// Finds the binding by the address of the variable, so the caller must pass the same address it
// bound. The ordinary bindings are searched before the special ones and the first match decides.
int qorx_is_null_f(const int* slot, const void* address) {
  if (!valid_slot(*slot)) return -1;
  const Context& ctx = g_ctx[*slot];
  for (const std::vector<BindEntry>* list : {&ctx.binds, &ctx.special_binds}) {
    for (const BindEntry& b : *list) {
      // A match whose column is 0 or less gives -1, the same answer as an unknown address; with
      // column 2, say, qorx_is_null gives the answer.
      if (b.address == address) return b.column > 0 ? qorx_is_null(*slot, address) : -1;
    }
  }
  return -1;
}

int qorx_bind_int_fc(const int* slot, const char* name, const int* len, int* address) {
  return qorx_bind_int(*slot, fstr(name, len).c_str(), address);
}
int qorx_bind_short_fc(const int* slot, const char* name, const int* len, short* address) {
  return qorx_bind_short(*slot, fstr(name, len).c_str(), address);
}
int qorx_bind_float_fc(const int* slot, const char* name, const int* len, float* address) {
  return qorx_bind_float(*slot, fstr(name, len).c_str(), address);
}
int qorx_bind_double_fc(const int* slot, const char* name, const int* len, double* address) {
  return qorx_bind_double(*slot, fstr(name, len).c_str(), address);
}
int qorx_bind_binary_fc(const int* slot, const char* name, const int* len, void* address,
                        const int* length) {
  return qorx_bind_binary(*slot, fstr(name, len).c_str(), address, *length);
}
int qorx_bind_string_fc(const int* slot, const char* name, const int* len, char* address,
                        const int* length) {
  // Set ahead of the bind so that the flag is in place while qorx_bind_string runs. It is not
  // taken back here if the bind fails.
  set_padded(*slot);
  return qorx_bind_string(*slot, fstr(name, len).c_str(), address, *length);
}
// The length stays an address, unlike in qorx_bind_string_fc, while the size is read once, at the
// time of the call.
int qorx_bind_text_fc(const int* slot, const char* name, const int* len, void* address,
                      int* length, const int* size) {
  return qorx_bind_text(*slot, fstr(name, len).c_str(), address, length, *size);
}
int qorx_bind_image_fc(const int* slot, const char* name, const int* len, void* address,
                       int* length, const int* size) {
  return qorx_bind_image(*slot, fstr(name, len).c_str(), address, length, *size);
}
int qorx_bind_datetime_fc(const int* slot, const char* name, const int* len, int* address) {
  return qorx_bind_datetime(*slot, fstr(name, len).c_str(), address);
}

// The value forms share one pattern: in rpc mode they go through the routine of the same name,
// otherwise they build an entry and add it with direct_param. The value is copied out of the
// caller's variable on both routes, so that variable may change afterwards.
int qorx_int_param_fc(const int* slot, const char* name, const int* len, const int* value) {
  if (rpc(*slot)) return qorx_int_param(*slot, fstr(name, len).c_str(), *value);
  ParamEntry p = entry(fstr(name, len), QORX_INT_TYPE);
  p.value.i = *value;
  return direct_param(*slot, std::move(p));
}
int qorx_short_param_fc(const int* slot, const char* name, const int* len, const short* value) {
  if (rpc(*slot)) return qorx_short_param(*slot, fstr(name, len).c_str(), *value);
  ParamEntry p = entry(fstr(name, len), QORX_SHORT_TYPE);
  p.value.s = *value;
  return direct_param(*slot, std::move(p));
}
int qorx_real_param_fc(const int* slot, const char* name, const int* len, const float* value) {
  if (rpc(*slot)) return qorx_real_param(*slot, fstr(name, len).c_str(), *value);
  ParamEntry p = entry(fstr(name, len), QORX_FLOAT_TYPE);
  p.value.f = *value;
  return direct_param(*slot, std::move(p));
}
int qorx_double_param_fc(const int* slot, const char* name, const int* len, const double* value) {
  if (rpc(*slot)) return qorx_double_param(*slot, fstr(name, len).c_str(), *value);
  ParamEntry p = entry(fstr(name, len), QORX_DOUBLE_TYPE);
  p.value.d = *value;
  return direct_param(*slot, std::move(p));
}
int qorx_single_char_param_fc(const int* slot, const char* name, const int* len,
                              const char* text) {
  // A null text stands for a single blank.
  char c = text != nullptr ? text[0] : ' ';
  if (rpc(*slot)) return qorx_single_char_param(*slot, fstr(name, len).c_str(), c);
  ParamEntry p = entry(fstr(name, len), QORX_CHAR_TYPE);
  p.value.c = c;
  return direct_param(*slot, std::move(p));
}
int qorx_binary_param_fc(const int* slot, const char* name, const int* len, const void* bytes,
                         const int* size) {
  if (rpc(*slot)) return qorx_binary_param(*slot, fstr(name, len).c_str(), bytes, *size);
  // Guards the direct route, as rpc mode has already returned. A size of 0 with null bytes is
  // accepted and makes an empty value.
  if (*size < 0 || (*size > 0 && bytes == nullptr)) return -1;
  ParamEntry p = entry(fstr(name, len), QORX_BINARY_TYPE);
  p.length = *size;
  // The size is given explicitly, so zero bytes within the data are kept.
  p.bytes.assign(static_cast<const char*>(bytes), size_t(*size));
  return direct_param(*slot, std::move(p));
}

namespace {
// Common body of the string and text forms. The direct route stores all the given characters,
// trailing blanks included, while the rpc route passes a terminated string that ends at the first
// zero byte.
int string_param_fc(const int* slot, const char* name, const int* len, const char* text,
                    const int* textlen) {
  std::string value = fstr(text, textlen);
  if (rpc(*slot)) return qorx_string_param(*slot, fstr(name, len).c_str(), value.c_str());
  set_padded(*slot);
  ParamEntry p = entry(fstr(name, len), QORX_STRING_TYPE);
  // The length must be taken before the move on the next line, which leaves value with unspecified
  // contents.
  p.length = int(value.size());
  p.bytes = std::move(value);
  return direct_param(*slot, std::move(p));
}
}  // namespace

int qorx_string_param_fc(const int* slot, const char* name, const int* len, const char* text,
                         const int* textlen) {
  return string_param_fc(slot, name, len, text, textlen);
}
int qorx_text_param_fc(const int* slot, const char* name, const int* len, const char* text,
                       const int* textlen) {
  return string_param_fc(slot, name, len, text, textlen);
}
// No rpc test here: both modes go through qorx_null_param, so a null parameter does not take the
// direct_param route of the value forms.
int qorx_null_param_fc(const int* slot, const char* name, const int* len) {
  return qorx_null_param(*slot, fstr(name, len).c_str());
}

// The return forms also have a single route for both modes. They pass on the caller's address
// itself, with no copy made here.
int qorx_float_ret_param_fc(const int* slot, const char* name, const int* len, float* address) {
  return qorx_float_ret_param(*slot, fstr(name, len).c_str(), address);
}
int qorx_double_ret_param_fc(const int* slot, const char* name, const int* len, double* address) {
  return qorx_double_ret_param(*slot, fstr(name, len).c_str(), address);
}
int qorx_int_ret_param_fc(const int* slot, const char* name, const int* len, int* address) {
  return qorx_int_ret_param(*slot, fstr(name, len).c_str(), address);
}
int qorx_short_ret_param_fc(const int* slot, const char* name, const int* len, short* address) {
  return qorx_short_ret_param(*slot, fstr(name, len).c_str(), address);
}
int qorx_string_ret_param_fc(const int* slot, const char* name, const int* len, char* address,
                             const int* length) {
  set_padded(*slot);
  return qorx_string_ret_param(*slot, fstr(name, len).c_str(), address, *length);
}
int qorx_single_char_ret_param_fc(const int* slot, const char* name, const int* len,
                                  char* address) {
  // The single character return form marks the slot too, although its input counterpart,
  // qorx_single_char_param_fc, does not.
  set_padded(*slot);
  return qorx_single_char_ret_param(*slot, fstr(name, len).c_str(), address);
}
