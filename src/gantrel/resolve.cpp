#include "src/gantrel/resolve.h"

#include <cstring>

#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"
#include "src/velmlib/topdir.h"

namespace {

const char* const kCatalogFile = "/data/thrucat.dat";
const char* const kPlainColumn = "throughput";  // needs no column selector

}  // namespace

alist* read_thrucat() {
  char path[VELM_PATHSIZE];
  topdir(path);
  safecat(path, kCatalogFile, VELM_PATHSIZE - 1);
  return read_alist(path);
}

void thru_path(alist* catalog, const char* fname, char* path, int maxch) {
  const char* dir = patmatch_alist(catalog, fname);
  if (dir == nullptr) velm_error(VELM_E_NOCATALOG, "%s", fname);
  safecopy(path, dir, maxch);
  safecat(path, fname, maxch);
}

void thru_fname(const char* path, const char* column, char* out, int maxch) {
  safecopy(out, path, maxch);
  if (std::strcmp(column, kPlainColumn) == 0) return;
  safecat(out, "[", maxch);
  safecat(out, column, maxch);
  safecat(out, "]", maxch);
}
