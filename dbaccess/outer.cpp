// The outer interface: login options of a slot, connecting a chosen slot, a
// query setup that opens the connection on demand, and a fetch with a
// simplified status.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {
namespace {

constexpr int kValueMax = 99;      // characters of a setup value
constexpr int kDbNameMax = 31;     // server and database names
constexpr int kDuplicateKey = 2601;

// Stores `value` into a slot field of `size` bytes. A longer value is
// refused, and the refusal is remembered: a connect must not go on with the
// earlier setting (the process owner's login name, say) in its place.
bool store_field(Slot& s, char* field, size_t size, const std::string& value, int option) {
  if (value.size() >= size) {
    qorx_report("wqorx_setup", QORX_ERR, "Value of option %d is longer than %d characters", option,
                int(size) - 1);
    s.refused |= 1 << option;
    return false;
  }
  copy_bounded(field, value, size);
  s.refused &= ~(1 << option);
  return true;
}

// A name replaced by the environment variable of that (upper-case) name when one is set.
std::string translated(const char* name) {
  std::string key = upper(trimmed(name));
  const char* value = qorx_translate_logical(key.c_str());
  return value != nullptr ? std::string(value) : key;
}

void call_current_handler() {
  qorx_handler handler = valid_slot(db_current) ? g_slot[db_current].error_handler : nullptr;
  if (handler != nullptr) {
    handler();
  } else {
    qorx_default_error_handler();
  }
}

}  // namespace
}  // namespace qorx

using namespace qorx;

int wqorx_setup(int slot, int option, const char* value_in) {
  qorx_init_connection();
  if (!valid_slot(slot)) {
    qorx_report("wqorx_setup", QORX_ERR, "%d is an invalid process number", slot);
    return slot;
  }
  std::string value = trimmed(value_in);
  if (value.size() > size_t(kValueMax)) value.resize(kValueMax);
  Slot& s = g_slot[slot];
  switch (option) {
    case QORX_OPT_USER: store_field(s, s.user, sizeof s.user, value, option); break;
    case QORX_OPT_PASSWORD: store_field(s, s.password, sizeof s.password, value, option); break;
    case QORX_OPT_NO_PASSWORD_FILE: s.no_password_file = 1; break;
    case QORX_OPT_PARAM_MARKER:
      if (!value.empty()) s.param_marker = value[0];
      break;
    case 5: s.option5 = std::atoi(value.c_str()); break;
    case 6: s.option6 = std::atoi(value.c_str()); break;
    case QORX_OPT_APP_NAME: store_field(s, s.app_name, sizeof s.app_name, value, option); break;
    default: break;
  }
  value.assign(value.size(), '\0');
  return slot;
}

int wqorx_connect(int slot, int server_type, const char* server, const char* database,
                  qorx_handler handler) {
  qorx_init_connection();
  std::string message;
  int state = qorx_connected(slot);
  if (state == -1) {
    message = "use QORX_CONN_1 .. QORX_CONN_10";
  } else if (state == QORX_CONNECTED) {
    message = "connection already exists";
  } else {
    qorx_demand_connection(slot);
    int target = slot;
    if (handler != nullptr) qorx_establish_error_handler(&target, handler);
    std::string db = lower(translated(database));
    std::string srv = upper(translated(server));
    if (srv.size() > size_t(kDbNameMax)) {
      qorx_report("wqorx_connect", QORX_ERR, "Server name is longer than %d characters: %s",
                  kDbNameMax, srv.c_str());
      message = "Unable to QORX connect to: " + db;
    } else if (db.size() > size_t(kDbNameMax)) {
      qorx_report("wqorx_connect", QORX_ERR, "Database name is longer than %d characters: %s",
                  kDbNameMax, db.c_str());
      message = "Unable to QORX connect to: " + db;
    } else {
      int used = slot;
      if (qorx_connect_dbms(server_type, db.c_str(), srv.c_str(), "", "", &used) != 0) {
        message = "Unable to QORX connect to: " + db;
      }
    }
  }
  if (!message.empty()) {
    // The message holds outside names: it is an argument, never the format.
    qorx_report("wqorx_connect", QORX_ERR, "%s", message.c_str());
    return -1;
  }
  return 0;
}

int wqorx_query_setup(int slot, const char* module, int query_number, int language,
                      const char* server, const char* database, qorx_handler handler) {
  if (language != QORX_SQL) {
    qorx_report("wqorx_query_setup", QORX_ERR, "Invalid query language type");
    call_current_handler();
    return slot;
  }
  if (qorx_connected(slot) == QORX_NOT_CONNECTED) {
    if (wqorx_connect(slot, QORX_SYBASE, server, database, handler) == -1) call_current_handler();
  } else if (handler != nullptr) {
    int target = slot;
    qorx_establish_error_handler(&target, handler);
  }
  qorx_query_setup(slot, module, query_number);
  return slot;
}

int wqorx_connected_query_setup(int slot, const char* module, int query_number,
                                qorx_handler handler) {
  if (handler != nullptr) {
    int target = slot;
    qorx_establish_error_handler(&target, handler);
  }
  return qorx_query_setup(slot, module, query_number);
}

int wqorx_get_exec(int slot) {
  int rc = qorx_get_exec(slot);
  int status = 0;
  wqorx_set_status(slot, &status);
  return rc;
}

int wqorx_set_status(int slot, int* status) {
  if (!valid_slot(slot)) return -1;
  Context& ctx = g_ctx[slot];
  int alt = ctx.status == kDuplicateKey ? WQORX_DUPLICATE_KEY : ctx.status == 0 ? 0 : -1;
  ctx.alternate_status = alt;
  if (status != nullptr) *status = alt;
  return 0;
}

int wqorx_get_status(int slot) { return valid_slot(slot) ? g_ctx[slot].alternate_status : -1; }
