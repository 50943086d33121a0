// Small helpers of the layer: time and date texts, the process's user, host
// and image names, and string helpers.
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {

namespace {
// Supplies the layer with name and text helpers, time stamps and the identity of the running
// process. User, host and image name are looked up on first use and kept in the variables below;
// later calls only copy them out, so a change during the run is not seen. The qorx_get_ functions
// write into buffers the caller provides, which must have room for the longest text and its
// terminator.
constexpr int kImageMax = 16;  // image name characters
constexpr int kUserMax = 30;   // user name characters

char g_user[kUserMax + 1];
bool g_user_known = false;
std::string g_node;
bool g_node_known = false;
char g_image[kImageMax + 1];
bool g_image_known = false;
}  // namespace

// Null gives an empty string. Only blanks are removed; a trailing tab or newline stays and
// protects the blanks before it.
std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Names that agree in their first kNameMax characters, apart from case, come out equal.
std::string name_of(const char* text) {
  std::string s = lower(trimmed(text));
  if (s.size() > size_t(kNameMax)) s.resize(kNameMax);
  return s;
}

// size counts the whole buffer, terminator included: with 12, at most 11 characters are copied.
// Size 0 writes nothing, not even a terminator.
void copy_bounded(char* dst, std::string_view src, size_t size) {
  if (size == 0) return;
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

std::string upper(std::string text) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Doubling each inner quote keeps it from ending the literal: it's becomes 'it''s'.
std::string sql_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // real pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // vsnprintf also writes a terminator that n does not count; the extra byte holds it and the
  // resize below drops it.
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

}  // namespace qorx

using namespace qorx;

double qorx_time() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

void qorx_get_system_time(char* date, char* time_text) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char d[64];
  char t[64];
  // The month comes from the table, not from strftime, so the locale cannot change it. The date is
  // 11 characters, as in 05-Mar-2001, and needs a buffer of 12; the time needs 9.
  std::snprintf(d, sizeof d, "%02d-%.3s-%4d", tmv.tm_mday, kMonths[tmv.tm_mon], tmv.tm_year + 1900);
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  copy_bounded(date, d, 12);
  copy_bounded(time_text, t, 9);
}

void qorx_get_current_time(char* buffer) {
  char date[16];
  char time_text[16];
  qorx_get_system_time(date, time_text);
  char both[64];
  std::snprintf(both, sizeof both, "%s %.8s", date, time_text);
  // 11 for the date, a blank and 8 for the time make 20 characters, plus the terminator.
  copy_bounded(buffer, both, 21);
}

void qorx_get_username(char* buffer) {
  if (!g_user_known) {
    // The effective user counts, not the one who logged in. A failed lookup is remembered as
    // "unknown" and not tried again.
    const struct passwd* pw = getpwuid(geteuid());
    copy_bounded(g_user, pw != nullptr ? pw->pw_name : "unknown", sizeof g_user);
    g_user_known = true;
  }
  std::strcpy(buffer, g_user);
}

void qorx_get_nodename(char* buffer, int size) {
  if (!g_node_known) {
    char host[256] = {0};
    // One byte less than the array is offered, so the zero at its end survives even if the name is
    // cut without a terminator.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    g_node = host;
    // Only the part before the first dot is kept: db1.example.org becomes db1.
    size_t dot = g_node.find('.');
    if (dot != std::string::npos) g_node.resize(dot);
    if (size >= 0 && g_node.size() > size_t(size)) g_node.resize(size_t(size));
    g_node_known = true;
  }
  std::strcpy(buffer, g_node.c_str());
}

void qorx_get_image_name(char* buffer) {
  if (!g_image_known) {
    // The command name as the process table records it.
    char name[64] = {0};
    std::FILE* f = std::fopen("/proc/self/comm", "r");
    if (f != nullptr) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
      std::fclose(f);
    }
    // strcspn stops at the newline or at the terminator, so the store is valid even when no
    // newline was read.
    name[std::strcspn(name, "\n")] = '\0';
    copy_bounded(g_image, name[0] != '\0' ? name : "UNKNOWN", sizeof g_image);
    g_image_known = true;
  }
  std::strcpy(buffer, g_image);
}

// The result points into the environment: the caller must not free it, and a later setenv may
// invalidate it.
const char* qorx_translate_logical(const char* name) {
  return name != nullptr ? std::getenv(name) : nullptr;
}

void qorx_string_upper(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    *text = char(std::toupper(static_cast<unsigned char>(*text)));
  }
}

void qorx_string_lower(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    *text = char(std::tolower(static_cast<unsigned char>(*text)));
  }
}

void qorx_delete_trailing(char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// Neither argument may be null. The result points into text, or is null when the pattern does not
// occur.
const char* qorx_strstr(const char* text, const char* pattern) {
  return std::strstr(text, pattern);
}
