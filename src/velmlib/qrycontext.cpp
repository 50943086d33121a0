#include <cstdlib>
#include <cstring>

#include "dbaccess/qorx.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/query.h"
#include "src/velmlib/strkit.h"

#ifndef VELM_DEFAULT_SERVER
#define VELM_DEFAULT_SERVER "SYBASE_1"
#endif

namespace {

constexpr int kNameMax = QUERY_NAMESIZE - 1;

// The database layer keeps at most this many characters of a user name and
// keeps its previous user when given a longer one, so a longer name would
// log in as somebody else.
constexpr int kUserMax = 30;

struct source {
  const char* variable;  // environment variable that overrides the default
  const char* fallback;  // default
};

const source kServer = {"VELM_SERVER_2", VELM_DEFAULT_SERVER};
const source kVelmDb = {"VELM_DB", "velm_ops"};
const source kPellDb = {"PELL_DB", "pellops"};
const source kUser = {"VELM_USER", "calread"};

// A set and non-empty variable, else the default.
const char* lookup(const source& src) {
  const char* value = std::getenv(src.variable);
  return value != nullptr && value[0] != '\0' ? value : src.fallback;
}

}  // namespace

context* init_query() {
  context* qry = static_cast<context*>(std::calloc(1, sizeof(context)));
  if (qry == nullptr) velm_message(VELM_ERROR, "Cannot allocate memory (init_query)\n");
  qry->connection = 1;
  safecopy(qry->server, lookup(kServer), kNameMax);
  safecopy(qry->velm_db, lookup(kVelmDb), kNameMax);
  safecopy(qry->pell_db, lookup(kPellDb), kNameMax);

  const char* user = lookup(kUser);
  std::size_t len = std::strlen(user);
  while (len > 0 && user[len - 1] == ' ') --len;  // the layer drops trailing blanks
  if (len > kUserMax) {
    free_query(qry);
    velm_error(VELM_E_TOOLONG, "%s: %.40s ...", kUser.variable, user);
  }
  wqorx_setup(qry->connection, QORX_OPT_USER, user);
  return qry;
}

void free_query(context* qry) { std::free(qry); }
