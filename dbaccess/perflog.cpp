// Performance log: one tab-separated line per closed query, in a file whose
// name is made unique when it is opened and which is renamed when the process
// ends, so that finished logs can be told from live ones.
//
// File layout:
//   "date-time/image/module/cmd#/wall/rec/hash/err/stored\n"
//   then per query "@@\t<date>\t<time>\t<image>\t<module>\t<cmd#>\t<wall %8.3f s>\t<rows>\t0\t<err 0/1>\t<stored 0/1>\n"
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbaccess/qorx_internal.h"

namespace qorx {
namespace {

constexpr size_t kStatOutMax = 249;  // characters of QORX_STAT_OUT
constexpr char kUnique[] = "XXXXXX";

bool g_first_call = true;
bool g_enabled = false;
std::string g_filename;  // the live log's name
std::FILE* g_fp = nullptr;
char g_image[32];

void not_collected() {
  std::fputs("Query performance statistics will NOT be collected.\n", stderr);
  std::fflush(stderr);
}

void open_log() {
  const char* on = std::getenv("QORX_STAT_ON");
  if (on == nullptr || (on[0] != 'T' && on[0] != 't')) return;
  const char* out = std::getenv("QORX_STAT_OUT");
  if (out == nullptr) {
    std::fputs("QORX_STAT_OUT not defined, even though QORX_STAT_ON is.\n", stderr);
    not_collected();
    return;
  }
  std::string name = std::string(out) + kUnique;
  int fd = -1;
  if (std::strlen(out) <= kStatOutMax) fd = mkstemp(name.data());
  std::FILE* fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (fp == nullptr) {
    if (fd >= 0) {
      close(fd);
      unlink(name.c_str());
    }
    std::fprintf(stderr, "Failed to open query performance statistics file %s\n", name.c_str());
    not_collected();
    return;
  }
  g_fp = fp;
  g_filename = name;
  g_enabled = true;
  std::fputs("date-time/image/module/cmd#/wall/rec/hash/err/stored\n", g_fp);
  std::fflush(g_fp);
  qorx_get_image_name(g_image);
  std::atexit(qorx_perf_close);
}

}  // namespace

void reset_perf_for_tests() {
  if (g_fp != nullptr) std::fclose(g_fp);
  g_fp = nullptr;
  g_first_call = true;
  g_enabled = false;
  g_filename.clear();
}

}  // namespace qorx

using namespace qorx;

void qorx_perf_rpt(int rows, double wall) {
  if (g_first_call) {
    g_first_call = false;
    open_log();
  }
  if (!g_enabled || g_fp == nullptr || !valid_slot(db_current)) return;
  const Context& ctx = g_ctx[db_current];
  char date[16];
  char time_text[16];
  qorx_get_system_time(date, time_text);
  std::fprintf(g_fp, "@@\t%s\t%s\t%s\t%s\t%d\t%8.3f\t%d\t%d\t%d\t%d\n", date, time_text, g_image,
               ctx.module.c_str(), ctx.query_number, wall, rows, 0, ctx.status != 0 ? 1 : 0,
               ctx.rpc_mode);
}

void qorx_perf_close() {
  if (g_fp == nullptr) return;
  std::fclose(g_fp);
  g_fp = nullptr;
  g_enabled = false;
  // The closed name keeps the live name up to the first dot of its file name
  // (a dot in a directory name must not send the log elsewhere).
  size_t base = g_filename.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = g_filename.find('.', base);
  std::string closed = g_filename.substr(0, dot) + ".CLOSED_" + kUnique;
  int fd = mkstemp(closed.data());
  if (fd < 0) return;
  close(fd);
  if (std::rename(g_filename.c_str(), closed.c_str()) != 0) unlink(closed.c_str());
}
