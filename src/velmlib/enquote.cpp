#include <cstring>

#include "src/velmlib/messages.h"
#include "src/velmlib/query.h"

namespace {

// Room of the result: a quote, at most 501 characters, a quote and the
// terminator, with one byte to spare.
constexpr int kQuoteSize = 504;
constexpr int kPlainMax = 501;    // characters of a text that needs no escapes
constexpr int kEscapedMax = 500;  // characters of an escaped text

char g_quoted[kQuoteSize];

}  // namespace

// The server takes a quote character written twice inside a literal as the
// character itself and reads a backslash as an ordinary character, so a text
// holding both quote kinds is escaped by doubling, never by backslashes.
const char* enquote(const char* str) {
  char quote = '\0';
  if (std::strchr(str, '"') == nullptr) {
    quote = '"';
  } else if (std::strchr(str, '\'') == nullptr) {
    quote = '\'';
  }

  if (quote != '\0') {
    std::size_t len = std::strlen(str);
    if (len > kPlainMax) velm_error(VELM_E_TOOLONG, "enquote: %.40s", str);
    g_quoted[0] = quote;
    std::memcpy(g_quoted + 1, str, len);
    g_quoted[len + 1] = quote;
    g_quoted[len + 2] = '\0';
    return g_quoted;
  }

  int n = 0;
  g_quoted[n++] = '"';
  for (const char* p = str; *p != '\0'; ++p) {
    int need = *p == '"' ? 2 : 1;
    if (n - 1 + need > kEscapedMax) {
      g_quoted[n] = '\0';
      velm_error(VELM_E_TOOLONG, "enquote: %.40s", g_quoted);
    }
    g_quoted[n++] = *p;
    if (*p == '"') g_quoted[n++] = '"';
  }
  g_quoted[n++] = '"';
  g_quoted[n] = '\0';
  return g_quoted;
}
