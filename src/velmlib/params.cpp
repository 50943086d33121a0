/*
 * Sorts command-line arguments into options and positional parameters and expands the file
 * patterns among the latter. expand_param sends options to put_option, so init_option must have
 * run, and the rest to wild_expand, which appends allocated copies to param until free_param
 * releases them.
 */
#include "src/velmlib/params.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/velmlib/fname.h"
#include "src/velmlib/options.h"
#include "src/velmlib/patmatch.h"
#include "src/velmlib/strkit.h"

char* param[VELM_MAXPARAM + 1] = {};
int nparam = 0;

namespace {

constexpr int kPartMax = 127;  // characters of each part of a split name

void append(char** list, int* count, const char* name) { list[(*count)++] = strclone(name); }

}  // namespace

void wild_expand(const char* pattern, int maxlist, int* count, char** list) {
  int start = *count;
  if (std::strpbrk(pattern, "*?") == nullptr) {
    if (*count < maxlist) append(list, count, pattern);
    return;
  }
  char dir[kPartMax + 1], root[kPartMax + 1], ext[kPartMax + 1];
  breakfname(pattern, dir, root, ext, kPartMax);
  std::string match = std::string(root) + ext;

  // A pattern without a directory part names the empty directory, which
  // cannot be opened; such a pattern stays as it is.
  if (DIR* d = opendir(dir)) {
    while (dirent* entry = readdir(d)) {
      if (*count >= maxlist) break;
      if (patmatch(match.c_str(), entry->d_name)) append(list, count, (std::string(dir) + entry->d_name).c_str());
    }
    closedir(d);
  }
  // An unchanged count means that nothing was appended, so the pattern itself is kept.
  if (*count == start && *count < maxlist) append(list, count, pattern);
}

void expand_param(int argc, char** argv) {
  int count = 0;
  param[count++] = strclone(argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i])) {
      put_option(argv[i]);
    } else {
      wild_expand(argv[i], VELM_MAXPARAM, &count, param);
    }
  }
  // wild_expand stops at VELM_MAXPARAM entries, so this index is at most 2000, the array's last
  // slot.
  param[count] = nullptr;
  nparam = count;
}

void free_param() {
  for (int i = 0; i < nparam; ++i) {
    std::free(param[i]);
    param[i] = nullptr;
  }
  nparam = 0;
}
