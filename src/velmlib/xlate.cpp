/*
 * Turns a file name into a host path in two stages. Logical prefixes are replaced one at a time
 * until no '$' is left; a result that is still relative then has its directory applied to the top
 * directory and its file name appended. The directory list is loaded once per process, while
 * xlate_fname looks up the top directory on each call.
 */
#include "src/velmlib/xlate.h"

#include <cstring>
#include <string>
#include <vector>

#include "src/velmlib/fname.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"
#include "src/velmlib/topdir.h"

namespace {

constexpr int kPathMax = VELM_PATHSIZE - 1;  // characters of a path buffer
const char* const kDirectoryFile = "/data/directory.dat";

// Logical directories of the process, read at the first translation.
alist* g_dirs = nullptr;

}  // namespace

alist* xlate_init(const char* path) { return read_alist(path); }

void xlate_fname(const char* fname, char* osfn, int maxch) {
  char top[VELM_PATHSIZE];
  topdir(top);
  if (g_dirs == nullptr) {
    char path[VELM_PATHSIZE];
    pathcopy(path, top, kPathMax);
    pathcat(path, kDirectoryFile, kPathMax);
    g_dirs = xlate_init(path);
  }
  xlate_name(g_dirs, top, fname, osfn, maxch);
}

void xlate_name(alist* dirs, const char* top, const char* fname, char* osfn, int maxch) {
  char name[VELM_PATHSIZE];
  pathcopy(name, fname, kPathMax);
  velm_debug("xlate_fname: after safecopy: name1,fname = %s,%s", name, fname);

  int count = 0;
  for (char* dollar; (dollar = std::strchr(name, '$')) != nullptr;) {
    // The count rises before the lookup, so eight translations pass and a ninth is fatal even if
    // it would have ended the chain.
    if (++count > XLATE_MAXDEPTH) velm_error(VELM_E_RECURSE, "%s", fname);
    *dollar = '\0';
    const char* dir = find_alist(dirs, name);
    if (dir == nullptr) velm_error(VELM_E_NOXLATE, "%s", name);
    char rest[VELM_PATHSIZE];
    // The remainder lies inside name, which the next copy overwrites, so it is saved first.
    pathcopy(rest, dollar + 1, kPathMax);
    pathcopy(name, dir, kPathMax);
    pathcat(name, rest, kPathMax);
  }

  // An absolute result is copied whole, a version included.
  if (name[0] == '/') {
    pathcopy(osfn, name, maxch);
    return;
  }
  // Only '/' ends a directory: the other separators of breakfname (a blank,
  // '+', ',', '=') inside the file's own name would each make it a level.
  const char* slash = std::strrchr(name, '/');
  std::string dir = slash != nullptr ? std::string(name, static_cast<std::size_t>(slash - name + 1)) : "";
  const char* file = slash != nullptr ? slash + 1 : name;
  char head[VELM_PATHSIZE], root[VELM_PATHSIZE], ext[VELM_PATHSIZE];
  breakfname(file, head, root, ext, kPathMax);
  addsubdir(top, dir.c_str(), osfn, maxch);
  pathcat(osfn, head, maxch);
  pathcat(osfn, root, maxch);
  pathcat(osfn, ext, maxch);
}

void addsubdir(const char* rootdir, const char* subdir, char* fulldir, int maxch) {
  char copy[VELM_PATHSIZE];
  pathcopy(copy, subdir, kPathMax);
  // Room for every component: n characters hold at most (n + 1) / 2.
  std::vector<char*> part(std::strlen(copy) / 2 + 1);
  strsplit('/', copy, part.data(), static_cast<int>(part.size()));

  pathcopy(fulldir, rootdir, maxch);
  std::size_t len = std::strlen(fulldir);
  // One slash goes so that the next component does not double it; a root of "/" becomes empty.
  if (len > 0 && fulldir[len - 1] == '/') fulldir[len - 1] = '\0';

  for (char* p : part) {
    if (p[0] == '\0') break;
    if (std::strcmp(p, "..") == 0) {
      // From "/a/b" this leaves "/a", then an empty text; further ".." components change nothing.
      char* slash = std::strrchr(fulldir, '/');
      if (slash != nullptr) *slash = '\0';
    } else {
      pathcat(fulldir, "/", maxch);
      pathcat(fulldir, p, maxch);
    }
  }
  pathcat(fulldir, "/", maxch);
}

int is_fitsname(const char* fname) {
  char ext[VELM_PATHSIZE];
  breakfname(fname, nullptr, nullptr, ext, kPathMax);
  if (std::strcmp(ext, ".fits") == 0 || std::strcmp(ext, ".fit") == 0) return 1;
  // ".c0f" passes; ".f" ends in the same letter but has only two characters.
  return std::strlen(ext) == 4 && ext[3] == 'f' ? 1 : 0;
}
