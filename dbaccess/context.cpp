// The query context of a slot: statement text, result binds and input
// parameters, gathered until the statement is executed.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {

// Gathers what one query needs in g_ctx[slot] before it is executed: statement text, the addresses
// that results go to, and input parameters. qorx_query_setup has to come first, because it empties
// the lists and buffers that the later calls append to, and it refuses to run while the previous
// query's context is still open. The bind calls end in add_bind, which files an entry in one of
// two lists. The parameter calls append to ctx.params, or hand the value to rpc_param when
// rpc_mode is set; qorx_text_param refuses that mode. Most entry points check the slot before
// touching g_ctx or g_slot, since it is used directly as an index.
const char* type_name(int type) {
  switch (type) {
    case QORX_SHORT_TYPE: return "SHORT";
    case QORX_INT_TYPE: return "INT";
    case QORX_CHAR_TYPE: return "CHAR";
    case QORX_BINARY_TYPE: return "BINARY";
    case QORX_DOUBLE_TYPE: return "FLOAT8";
    case QORX_STRING_TYPE: return "STRING";
    case QORX_FLOAT_TYPE: return "REAL4";
    default: return "UNKNOWN";
  }
}

// Lists are bounded; a caller that declares more gets a clear refusal.
bool list_full(size_t used, const char* what) {
  // The test runs before the append, so a list holds at most kListMax entries: with kListMax - 1
  // present one more fits, with kListMax present the call is refused.
  if (used < size_t(kListMax)) return false;
  qorx_report("qorx_list_full", QORX_ERR, "Too many %s in this query (at most %d)", what,
              kListMax);
  return true;
}

// Only the address is stored and nothing is written through it here, so the caller's variable must
// stay alive until the results have been delivered. The special flag chooses the list, and kind is
// used only in the log message.
int add_bind(int slot, const char* name, int type, int max_length, int* length_out,
             void* address, bool special, const char* kind) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  std::vector<BindEntry>& list = special ? ctx.special_binds : ctx.binds;
  if (list_full(list.size(), "bound variables")) return qorx_sig(-1);
  // A negative length is also how qorx_bind_binary and qorx_bind_text signal bad arguments, so
  // their refusals are reported here with the column name.
  if (address == nullptr || max_length < 0) {
    qorx_report("qorx_bind", QORX_ERR, "Invalid variable bound to column <%s>",
                name_of(name).c_str());
    return qorx_sig(-1);
  }
  // The second field, column, starts at 0, meaning no result column belongs to this entry yet.
  // qorx_is_null relies on that value.
  list.push_back(BindEntry{name_of(name), 0, type, max_length, length_out, address});
  qorx_report("qorx_bind", QORX_INFO, "finished qorx_syb_bind_%s", kind);
  return qorx_sig(0);
}

// A parameter entry outside a procedure call.
int add_param(int slot, ParamEntry entry, const char* kind) {
  // The slot is not checked again: each caller has already run check_slot and read
  // g_ctx[slot].rpc_mode.
  Context& ctx = g_ctx[slot];
  if (list_full(ctx.params.size(), "query parameters")) return qorx_sig(-1);
  ctx.params.push_back(std::move(entry));
  qorx_report("qorx_param", QORX_INFO, "finished qorx_syb_inbind_%s", kind);
  return qorx_sig(0);
}

// Gives an entry with everything cleared, so a caller sets only the value member that matches its
// type, or bytes and length together for strings and binary data.
ParamEntry make_param(const char* name, int type) {
  ParamEntry p{};
  p.name = name_of(name);
  p.type = type;
  p.is_null = 0;
  p.length = 0;
  p.value.d = 0;
  return p;
}

}  // namespace

int syb_init_context(int slot) {
  Context& ctx = g_ctx[slot];
  // Starting as closed is what lets the first qorx_query_setup through. The lists and the
  // statement text are left alone here because setup clears them.
  ctx.closed = 1;
  ctx.module = "unknown";
  ctx.query_number = 0;
  qorx_report("qorx_syb_init_context", QORX_INFO, "context initialized");
  return 0;
}

}  // namespace qorx

using namespace qorx;

int qorx_query_setup(int slot, const char* module, int query_number) {
  std::string mod = trimmed(module);
  // The cut to kNameMax characters keeps the name within the kNameMax + 1 bytes that
  // qorx_module_name copies out.
  if (mod.size() > size_t(kNameMax)) mod.resize(kNameMax);
  // Reported ahead of the slot check, so a refused setup still shows in the log which module and
  // query asked for it.
  qorx_report("qorx_query_setup", QORX_STAT, "-- Module: %s, Query: %d ", mod.c_str(),
              query_number);
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  // Refusing here leaves the open query's text, binds and parameters as they were, as nothing has
  // been changed yet.
  if (ctx.closed == 0) {
    qorx_report("qorx_syb_query_setup", QORX_ERR,
                "Failed to close last query connection before starting a new query");
    return qorx_sig(-1);
  }
  ctx.module = mod;
  ctx.query_number = query_number;
  ctx.status = 0;
  ctx.alternate_status = 0;
  ctx.exec_state = 0;
  ctx.query_buffer.clear();
  // Entries from the last query hold addresses of its variables, which may no longer exist, so
  // they must not survive into this one.
  ctx.binds.clear();
  ctx.params.clear();
  ctx.special_binds.clear();
  ctx.ret_params.clear();
  ctx.rpc_values.clear();
  // Parameters go to ctx.params from here on, until rpc_mode is set after this call.
  ctx.rpc_mode = 0;
  ctx.record_count = -1;
  ctx.deadlock_retries = 0;
  ctx.deadlock_table = 0;
  // String binds go to the plain list again, so padding has to be asked for after setup and before
  // the qorx_bind_string calls it should affect.
  ctx.padded_strings = 0;
  ctx.completed = 0;
  // From this point another setup on the slot is refused until closed is set to a nonzero value
  // again.
  ctx.closed = 0;
  qorx_report("qorx_syb_query_setup", QORX_INFO, "finished qorx_syb_query_setup");
  return qorx_sig(0);
}

int qorx_query(int slot, const char* text) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  // The extra 1 is the space put before each piece. With 10 characters in the buffer, a text of 5
  // brings the size to 16.
  size_t add = 1 + (text != nullptr ? std::strlen(text) : 0);
  // A piece that does not fit is refused whole, so the buffer never ends in half a piece. The
  // largest size accepted is kQueryMax - 1.
  if (ctx.query_buffer.size() + add > size_t(kQueryMax - 1)) {
    qorx_report("qorx_query", QORX_ERR, "Query size <%d> exceeded maximum command buffer size <%d>",
                int(ctx.query_buffer.size() + add), kQueryMax);
    return qorx_sig(-1);
  }
  // Keeps pieces from running together: "select a" followed by "from t" gives " select a from t".
  // A null text adds just the space.
  ctx.query_buffer += ' ';
  if (text != nullptr) ctx.query_buffer += text;
  return 0;
}

int qorx_set_ql(int slot, int query_type) {
  db_current = slot;
  if (query_type == -1) {
    qorx_report("qorx_set_ql", QORX_ERR, "Invalid query type");
    return qorx_sig(-1);
  }
  // valid_slot has to come first, as it guards the index into g_slot.
  if (valid_slot(slot) && g_slot[slot].conn_state == QORX_SYBASE) return qorx_sig(0);
  qorx_report("qorx_set_ql", QORX_ERR, "Invalid DBMS Query Language");
  return qorx_sig(-1);
}

int qorx_set_textsize(int slot, int size) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Slot& s = g_slot[slot];
  // An unchanged size returns at once and saves a round trip to the server.
  if (size == s.last_textsize) return qorx_sig(0);
  s.last_textsize = size;
  // dbcmd appends to the command buffer, so leftover text would otherwise be sent in front of the
  // set statement.
  dbc::dbfreebuf(s.dbproc);
  // The longest text is 13 characters of wording plus 11 for the most negative int, 25 bytes with
  // the terminator.
  char text[64];
  std::snprintf(text, sizeof text, "set textsize %d", size);
  if (dbc::dbcmd(s.dbproc, text) != dbc::SUCCEED || dbc::dbsqlexec(s.dbproc) != dbc::SUCCEED) {
    qorx_report("qorx_set_textsize", QORX_ERR, "qorx_syb_set_textsize failed");
    return qorx_sig(-1);
  }
  // The connection cannot take another command while results of this one are pending.
  drain_results(s.dbproc);
  qorx_report("qorx_set_textsize", QORX_INFO, "finished qorx_syb_set_textsize: textsize set to %d",
              size);
  return qorx_sig(0);
}

int qorx_get_status(int slot) { return valid_slot(slot) ? g_ctx[slot].status : -1; }
int qorx_get_alternate_status(int slot) {
  return valid_slot(slot) ? g_ctx[slot].alternate_status : -1;
}
// The value lasts until the next qorx_query_setup, which resets it to 0. An invalid slot is
// ignored and still gives 0.
int qorx_set_alternate_status(int slot, int value) {
  if (valid_slot(slot)) g_ctx[slot].alternate_status = value;
  return 0;
}
int qorx_get_current_process() { return db_current; }

// The buffer needs room for kNameMax + 1 characters. For an invalid slot both outputs keep their
// old contents, so the caller should set them beforehand.
int qorx_module_name(int slot, char* buffer, int* query_number) {
  if (!valid_slot(slot)) return 1;
  copy_bounded(buffer, g_ctx[slot].module, size_t(kNameMax) + 1);
  *query_number = g_ctx[slot].query_number;
  return 1;
}

int qorx_bind_int(int slot, const char* name, int* address) {
  return add_bind(slot, name, QORX_INT_TYPE, 0, nullptr, address, false, "int");
}
int qorx_bind_short(int slot, const char* name, short* address) {
  return add_bind(slot, name, QORX_SHORT_TYPE, 0, nullptr, address, false, "short");
}
int qorx_bind_float(int slot, const char* name, float* address) {
  return add_bind(slot, name, QORX_FLOAT_TYPE, 0, nullptr, address, false, "float");
}
int qorx_bind_double(int slot, const char* name, double* address) {
  return add_bind(slot, name, QORX_DOUBLE_TYPE, 0, nullptr, address, false, "double");
}
int qorx_bind_single_char(int slot, const char* name, char* address) {
  // One character and no more: the variable has no room for a terminator.
  return add_bind(slot, name, QORX_CHAR_TYPE, 1, nullptr, address, false, "single_char");
}
int qorx_bind_string(int slot, const char* name, char* address, int length) {
  // The context is read before add_bind does its own check, so the slot is tested here first. A
  // bad slot counts as not padded and is then refused by add_bind.
  bool padded = valid_slot(slot) && g_ctx[slot].padded_strings;
  return add_bind(slot, name, QORX_STRING_TYPE, length, nullptr, address, padded, "string");
}
int qorx_bind_binary(int slot, const char* name, void* address, int length) {
  // A length of 0 would pass add_bind's test, so anything below 1 is turned into -1 to have it
  // refused.
  return add_bind(slot, name, QORX_BINARY_TYPE, length < 1 ? -1 : length, nullptr, address, false,
                  "binary");
}
int qorx_bind_text(int slot, const char* name, void* address, int* length, int size) {
  // The data length is reported through this pointer, so a bind without it is made to fail in
  // add_bind by way of the negative size.
  if (length == nullptr) size = -1;
  return add_bind(slot, name, QORX_TEXT_TYPE, size, length, address, true, "text_or_image");
}
int qorx_bind_image(int slot, const char* name, void* address, int* length, int size) {
  return qorx_bind_text(slot, name, address, length, size);
}
int qorx_bind_datetime(int slot, const char* name, int* address) {
  return add_bind(slot, name, QORX_DATE_TYPE, 10, nullptr, address, true, "datetime");
}

// Sets the value that the library stores in a bound variable of this type when the column is NULL.
// The setting is made on the slot's dbproc and not in the context, so qorx_query_setup does not
// undo it.
int qorx_set_null(int slot, int type, int length, void* value_address) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  const char* tn = type_name(type);
  if (value_address != nullptr) {
    // The value is read only for the log, through a pointer of the type named, so value_address
    // must really point to that type, and a string must be terminated. Binary values and unlisted
    // types are not logged here.
    switch (type) {
      case QORX_SHORT_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %d", tn,
                    int(*static_cast<short*>(value_address)));
        break;
      case QORX_INT_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %d", tn,
                    *static_cast<int*>(value_address));
        break;
      case QORX_CHAR_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %c", tn,
                    *static_cast<char*>(value_address));
        break;
      case QORX_DOUBLE_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %f", tn,
                    *static_cast<double*>(value_address));
        break;
      case QORX_FLOAT_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %f", tn,
                    double(*static_cast<float*>(value_address)));
        break;
      case QORX_STRING_TYPE:
        qorx_report("qorx_set_null", QORX_INFO, "set %s null to %s", tn,
                    static_cast<char*>(value_address));
        break;
      default: break;
    }
  }
  if (dbc::dbsetnull(g_slot[slot].dbproc, type, length, static_cast<dbc::BYTE*>(value_address)) !=
      dbc::SUCCEED) {
    qorx_report("qorx_set_null", QORX_ERR, "Can't define NULL value for this type");
    return qorx_sig(-1);
  }
  qorx_report("qorx_set_null", QORX_INFO, "no error in setnull");
  return qorx_sig(0);
}

// Finds the column by comparing addresses, so the caller must pass the same address it gave to the
// bind call. The answer concerns the row the connection is currently on.
int qorx_is_null(int slot, const void* address) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  const Context& ctx = g_ctx[slot];
  for (const std::vector<BindEntry>* list : {&ctx.binds, &ctx.special_binds}) {
    for (const BindEntry& b : *list) {
      if (b.address != address) continue;
      // Without a column there is no length to ask for. The break ends only the inner loop, so the
      // special list is still searched after the plain one.
      if (b.column == 0) break;
      // The library gives a data length of 0 for a NULL column.
      return dbc::dbdatlen(g_slot[slot].dbproc, b.column) == 0 ? QORX_NULL : QORX_NOT_NULL;
    }
  }
  qorx_report("qorx_is_null", QORX_ERR,
              "Can't check for database NULLs on unbound application variable");
  return qorx_sig(-1);
}

int qorx_int_param(int slot, const char* name, int value) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  // During a procedure call the value goes to rpc_param instead of ctx.params, so the kListMax
  // test in add_param does not apply on this path.
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_INT_TYPE, &value, 0);
  ParamEntry p = make_param(name, QORX_INT_TYPE);
  p.value.i = value;
  return add_param(slot, std::move(p), "int");
}

int qorx_short_param(int slot, const char* name, short value) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_SHORT_TYPE, &value, 0);
  ParamEntry p = make_param(name, QORX_SHORT_TYPE);
  p.value.s = value;
  return add_param(slot, std::move(p), "short");
}

int qorx_real_param(int slot, const char* name, float value) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_FLOAT_TYPE, &value, 0);
  ParamEntry p = make_param(name, QORX_FLOAT_TYPE);
  p.value.f = value;
  return add_param(slot, std::move(p), "float");
}

int qorx_double_param(int slot, const char* name, double value) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_DOUBLE_TYPE, &value, 0);
  ParamEntry p = make_param(name, QORX_DOUBLE_TYPE);
  p.value.d = value;
  return add_param(slot, std::move(p), "double");
}

int qorx_single_char_param(int slot, const char* name, char value) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_CHAR_TYPE, &value, 1);
  ParamEntry p = make_param(name, QORX_CHAR_TYPE);
  p.value.c = value;
  return add_param(slot, std::move(p), "single_char");
}

int qorx_string_param(int slot, const char* name, const char* text) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  // A null pointer becomes an empty string, not a database NULL; qorx_null_param is the call for
  // that.
  std::string value = text != nullptr ? text : "";
  if (g_ctx[slot].rpc_mode) {
    return rpc_param(slot, name, QORX_STRING_TYPE, value.c_str(), int(value.size()));
  }
  ParamEntry p = make_param(name, QORX_STRING_TYPE);
  // The length must be taken before the move on the next line, after which the size of value is
  // unspecified. "abc" gives 3.
  p.length = int(value.size());
  p.bytes = std::move(value);
  return add_param(slot, std::move(p), "string");
}

int qorx_binary_param(int slot, const char* name, const void* bytes, int size) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  // A null pointer is accepted only together with size 0.
  if (size < 0 || (size > 0 && bytes == nullptr)) {
    qorx_report("qorx_binary_param", QORX_ERR, "Invalid binary value for parameter <%s>",
                name_of(name).c_str());
    return qorx_sig(-1);
  }
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, QORX_BINARY_TYPE, bytes, size);
  ParamEntry p = make_param(name, QORX_BINARY_TYPE);
  p.length = size;
  // The explicit count keeps zero bytes inside the data, which a terminated copy would cut off.
  p.bytes.assign(static_cast<const char*>(bytes), size_t(size));
  return add_param(slot, std::move(p), "binary");
}

int qorx_null_param(int slot, const char* name) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  // Type 0 with no address and no length is how a NULL is passed on to rpc_param. Outside a
  // procedure call is_null marks it instead.
  if (g_ctx[slot].rpc_mode) return rpc_param(slot, name, 0, nullptr, 0);
  ParamEntry p = make_param(name, 0);
  p.is_null = 1;
  return add_param(slot, std::move(p), "null");
}

int qorx_text_param(int slot, const char* name, const char* text) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  size_t len = text != nullptr ? std::strlen(text) : 0;
  // Tests the value on its own, without the statement text around it. As it precedes the rpc_mode
  // test, an oversized text in a procedure call is reported for its size.
  if (len >= size_t(kQueryMax)) {
    qorx_report("qorx_text_param", QORX_ERR,
                "Text column <%s> data size <%d> exceeded maximum command buffer size <%d>",
                name_of(name).c_str(), int(len), kQueryMax);
    return qorx_sig(-1);
  }
  if (g_ctx[slot].rpc_mode) {
    qorx_report("qorx_text_param", QORX_ERR,
                "Text column cannot be used as parameter to stored procedures");
    return qorx_sig(-1);
  }
  // Text is stored under the string type, so in ctx.params it looks the same as an entry from
  // qorx_string_param.
  ParamEntry p = make_param(name, QORX_STRING_TYPE);
  p.length = int(len);
  p.bytes.assign(text != nullptr ? text : "", len);
  return add_param(slot, std::move(p), "string");
}
