// Stored-procedure calls: typed input parameters handed straight to the
// library, return parameters copied into the caller's variables once all
// results are read, and a readable description of the call in the query
// buffer, one item per report line.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {

// Pads an item to whole report lines so that each item prints on its own.
void describe(Context& ctx, const std::string& item) {
  // The padding is 1 to 80 blanks, never 0. An item of 30 characters gets 50; one of exactly 80
  // gets another 80, so its last line is blank.
  size_t pad = size_t(kLineWidth) - item.size() % size_t(kLineWidth);
  std::string line = item + std::string(pad, ' ');
  // An item that would pass the limit is left out whole. Only the description loses it; the call
  // itself still carries the parameter.
  if (ctx.query_buffer.size() + line.size() <= size_t(kQueryMax - 1)) ctx.query_buffer += line;
}

// The attribute lets the compiler check the arguments against the format.
std::string format_item(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_item(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  return s;
}

// Supplies the word used in the progress report. Type 0, a null parameter, falls to the default.
const char* param_kind(int type) {
  switch (type) {
    case QORX_INT_TYPE: return "int";
    case QORX_SHORT_TYPE: return "short";
    case QORX_DOUBLE_TYPE: return "double";
    case QORX_FLOAT_TYPE: return "real";
    case QORX_CHAR_TYPE: return "single_char";
    case QORX_STRING_TYPE: return "string";
    case QORX_BINARY_TYPE: return "binary";
    default: return "null";
  }
}

// Describes the parameter, hands it to the library and, once accepted, records where its value
// belongs. The variable is written much later, by copy_return_values, so it must outlive the call.
int add_ret_param(int slot, const char* name, int type, int length, void* address,
                  const char* kind) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  // A null address is refused here because copy_return_values writes through it without a further
  // check.
  if (ctx.ret_params.size() >= size_t(kListMax) || address == nullptr || length < 0) {
    qorx_report("qorx_ret_param", QORX_ERR, "error on qorx_syb_%s_ret_param", kind);
    return qorx_sig(-1);
  }
  // The caller gives the name without '@'. "Total  " becomes "@total", and this lower-case form is
  // both sent and later compared with the names the server returns.
  std::string sent = "@" + trimmed(name);
  BindEntry e{lower(sent), 0, type, length, nullptr, address};
  std::string item;
  int server_type = dbc::SYBINT4;
  // A length of -1 tells the library that the type has a fixed size. The character types below
  // replace it with real lengths.
  dbc::DBINT maxlen = -1;
  dbc::DBINT datalen = -1;
  switch (type) {
    case QORX_DOUBLE_TYPE:
      item = format_item("double return param %s", e.name.c_str());
      server_type = dbc::SYBFLT8;
      break;
    case QORX_FLOAT_TYPE:
      item = format_item("float return param %s", e.name.c_str());
      server_type = dbc::SYBREAL;
      break;
    case QORX_INT_TYPE:
      item = format_item("int return param %s", e.name.c_str());
      server_type = dbc::SYBINT4;
      break;
    case QORX_SHORT_TYPE:
      item = format_item("short return param %s", e.name.c_str());
      server_type = dbc::SYBINT2;
      break;
    case QORX_STRING_TYPE:
      item = format_item("string(%-d) return param %s", length, e.name.c_str());
      server_type = dbc::SYBCHAR;
      // The whole area is passed as the current value, so the caller's variable must hold at least
      // this many characters already.
      maxlen = datalen = length;
      break;
    default:
      item = format_item("single_char return param %s", e.name.c_str());
      server_type = dbc::SYBCHAR;
      maxlen = datalen = 1;
      break;
  }
  describe(ctx, item);
  // DBRPCRETURN marks the parameter as one whose value comes back.
  if (dbc::dbrpcparam(g_slot[slot].dbproc, e.name.c_str(), dbc::DBRPCRETURN, server_type, maxlen,
                      datalen, static_cast<dbc::BYTE*>(address)) != dbc::SUCCEED) {
    qorx_report("qorx_ret_param", QORX_ERR, "error on qorx_syb_%s_ret_param", kind);
    return qorx_sig(-1);
  }
  // Recorded only after the library accepted it, so a refused parameter is never looked for among
  // the returned values.
  ctx.ret_params.push_back(std::move(e));
  qorx_report("qorx_ret_param", QORX_INFO, "finished qorx_syb_%s_ret_param", kind);
  return qorx_sig(0);
}

}  // namespace

// Copies the value, adds a readable line to the query buffer and passes the copy's address to the
// library. It relies on the caller for a checked slot, and on a call opened by
// qorx_stored_command.
int rpc_param(int slot, const char* name, int type, const void* value, int length) {
  Context& ctx = g_ctx[slot];
  // Nulls store no copy, so they do not count towards the limit of 256 and are accepted even when
  // it is reached.
  if (type != 0 && ctx.rpc_values.size() >= size_t(kRpcValuesMax)) {
    qorx_report("qorx_rpc_param", QORX_ERR, "Too many %s in this query (at most %d)",
                "procedure parameters", kRpcValuesMax);
    return qorx_sig(-1);
  }
  std::string sent = "@" + trimmed(name);
  std::string copy;
  std::string item;
  int server_type = dbc::SYBBINARY;
  dbc::DBINT datalen = -1;
  switch (type) {
    case QORX_INT_TYPE: {
      int v;
      // The value arrives as an untyped pointer; memcpy reads it without assuming alignment.
      std::memcpy(&v, value, sizeof v);
      item = format_item("int input param %s = %d", sent.c_str(), v);
      copy.assign(static_cast<const char*>(value), sizeof v);
      server_type = dbc::SYBINT4;
      break;
    }
    case QORX_SHORT_TYPE: {
      short v;
      std::memcpy(&v, value, sizeof v);
      item = format_item("short input param %s = %d", sent.c_str(), int(v));
      copy.assign(static_cast<const char*>(value), sizeof v);
      server_type = dbc::SYBINT2;
      break;
    }
    case QORX_DOUBLE_TYPE: {
      double v;
      std::memcpy(&v, value, sizeof v);
      item = format_item("double input param %s = %f", sent.c_str(), v);
      copy.assign(static_cast<const char*>(value), sizeof v);
      server_type = dbc::SYBFLT8;
      break;
    }
    case QORX_FLOAT_TYPE: {
      float v;
      std::memcpy(&v, value, sizeof v);
      item = format_item("real input param %s = %f", sent.c_str(), double(v));
      copy.assign(static_cast<const char*>(value), sizeof v);
      server_type = dbc::SYBREAL;
      break;
    }
    case QORX_CHAR_TYPE: {
      char c = *static_cast<const char*>(value);
      item = format_item("char input param %s = \"%c\"", sent.c_str(), c);
      copy.assign(1, c);
      server_type = dbc::SYBCHAR;
      // Character and binary types need their length stated; the numeric types keep the -1 set
      // above.
      datalen = 1;
      break;
    }
    case QORX_STRING_TYPE:
      copy.assign(static_cast<const char*>(value), size_t(length));
      // The description ends at the first zero byte, if there is one, while the library receives
      // all the bytes of the given length.
      item = format_item("string input param %s = \"%s\"", sent.c_str(), copy.c_str());
      server_type = dbc::SYBCHAR;
      datalen = length;
      break;
    case QORX_BINARY_TYPE: {
      copy.assign(static_cast<const char*>(value), size_t(length));
      item = format_item("binary input param %s = 0x", sent.c_str());
      char hex[4];
      // The bytes are taken as unsigned so that each yields exactly two digits: 0a and ff give
      // 0x0aff.
      for (unsigned char b : copy) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        item += hex;
      }
      server_type = dbc::SYBBINARY;
      datalen = length;
      break;
    }
    default:
      item = format_item("input param %s = NULL", sent.c_str());
      server_type = dbc::SYBBINARY;
      // Length zero with a null address is how the library is told that the parameter is NULL.
      datalen = 0;
      break;
  }
  describe(ctx, item);
  dbc::BYTE* addr = nullptr;
  if (type != 0) {
    // Appending to a deque leaves its elements where they are. In a vector, growth would move the
    // strings, and short ones keep their characters inside the object, so addresses already given
    // out would dangle.
    ctx.rpc_values.push_back(std::move(copy));
    // The copy stays put until the query is closed: the library may read it at send.
    addr = reinterpret_cast<dbc::BYTE*>(ctx.rpc_values.back().data());
  }
  // The status 0 marks an input parameter, and the maximum length of -1 applies because nothing is
  // returned through it.
  if (dbc::dbrpcparam(g_slot[slot].dbproc, sent.c_str(), 0, server_type, -1, datalen, addr) !=
      dbc::SUCCEED) {
    // The library refused the parameter, so its copy is released and the count of stored values
    // stays right.
    if (type != 0) ctx.rpc_values.pop_back();
    return qorx_sig(-1);
  }
  qorx_report("qorx_rpc_param", QORX_INFO, "finished qorx_syb_%s_param", param_kind(type));
  return qorx_sig(0);
}

// Matches values to variables by name, not by position. A parameter the server does not return
// leaves its variable untouched, and if one name was registered twice both variables are filled.
void copy_return_values(int slot) {
  Context& ctx = g_ctx[slot];
  dbc::DBPROCESS* dbproc = g_slot[slot].dbproc;
  int n = dbc::dbnumrets(dbproc);
  for (int r = 1; r <= n; ++r) {
    const char* rn = dbc::dbretname(dbproc, r);
    std::string name = rn != nullptr ? rn : "";
    int type = dbc::dbrettype(dbproc, r);
    int len = dbc::dbretlen(dbproc, r);
    const dbc::BYTE* data = dbc::dbretdata(dbproc, r);
    // A null value counts as length zero: strings become empty or all blanks, while numbers and
    // single characters keep what they held.
    if (len < 0 || (data == nullptr && len > 0)) len = 0;
    for (BindEntry& e : ctx.ret_params) {
      if (e.name != name) continue;
      switch (type) {
        case dbc::SYBCHAR: {
          char* out = static_cast<char*>(e.address);
          if (e.type == QORX_CHAR_TYPE) {
            if (len > 0) out[0] = char(data[0]);
            break;
          }
          // Longer values are cut without a report: 8 characters returned into a maximum of 5
          // store the first 5.
          int n_copy = len < e.max_length ? len : e.max_length;
          if (n_copy > 0) std::memcpy(out, data, size_t(n_copy));
          if (ctx.padded_strings) {
            // Clears the rest of the field, so that no characters of an earlier value remain
            // behind a shorter one.
            std::memset(out + n_copy, ' ', size_t(e.max_length - n_copy));
          } else {
            // For a value that fills the maximum, the terminator lands one place beyond it, at
            // index max_length.
            out[n_copy] = '\0';
          }
          break;
        }
        case dbc::SYBINT2:
          if (len >= 2) std::memcpy(e.address, data, 2);
          break;
        case dbc::SYBINT4:
        case dbc::SYBREAL:
          // The length is tested first, so a null or short value never causes a read past the
          // returned data.
          if (len >= 4) std::memcpy(e.address, data, 4);
          break;
        case dbc::SYBFLT8:
          if (len >= 8) std::memcpy(e.address, data, 8);
          break;
        default: break;
      }
    }
  }
}

}  // namespace qorx

using namespace qorx;

// Opens the call that the parameter routines then extend, so it must precede them. The old query
// text is replaced by the description, to which each parameter adds its own item.
int qorx_stored_command(int slot, const char* name) {
  if (check_slot(slot) != 0) return qorx_sig(-1);
  Context& ctx = g_ctx[slot];
  std::string proc = lower(trimmed(name));
  ctx.query_buffer.clear();
  describe(ctx, format_item("stored procedure: %s", proc.c_str()));
  ctx.rpc_mode = 1;
  if (dbc::dbrpcinit(g_slot[slot].dbproc, proc.c_str(), 0) != dbc::SUCCEED) {
    qorx_report("qorx_stored_command", QORX_ERR, "qorx_syb_stored_command:dbrpcinit failed");
    return qorx_sig(-1);
  }
  // State 4 makes the next execution send the procedure call. It is set only once the library has
  // accepted the name.
  ctx.exec_state = 4;
  qorx_report("qorx_stored_command", QORX_INFO, "finished init qorx_syb_stored_command %s",
              proc.c_str());
  return qorx_sig(0);
}

// The fixed-size types pass 0 as their length, since it is used only for strings.
int qorx_double_ret_param(int slot, const char* name, double* address) {
  return add_ret_param(slot, name, QORX_DOUBLE_TYPE, 0, address, "double");
}
int qorx_float_ret_param(int slot, const char* name, float* address) {
  return add_ret_param(slot, name, QORX_FLOAT_TYPE, 0, address, "float");
}
int qorx_int_ret_param(int slot, const char* name, int* address) {
  return add_ret_param(slot, name, QORX_INT_TYPE, 0, address, "int");
}
int qorx_short_ret_param(int slot, const char* name, short* address) {
  return add_ret_param(slot, name, QORX_SHORT_TYPE, 0, address, "short");
}
// The length does not include the terminator. Without blank padding the area needs one character
// more: a length of 10 requires 11.
int qorx_string_ret_param(int slot, const char* name, char* address, int length) {
  return add_ret_param(slot, name, QORX_STRING_TYPE, length, address, "string");
}
int qorx_single_char_ret_param(int slot, const char* name, char* address) {
  return add_ret_param(slot, name, QORX_CHAR_TYPE, 1, address, "single_char");
}
