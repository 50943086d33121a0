/*
 * Turns a file name from the database into the name under which its throughput table can be
 * opened. The catalog is read once and handed back to the caller, who passes it to each lookup;
 * nothing is remembered between calls. A name is checked, matched against the catalog, joined to
 * the directory found, and last given its column selector.
 */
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
  pathcat(path, kCatalogFile, VELM_PATHSIZE - 1);
  return read_alist(path);
}

const char* unsafe_file_name(const char* fname) {
  if (fname[0] == '\0') return "empty";
  if (fname[0] == '/') return "begins with '/'";
  for (const char* p = fname; *p != '\0'; ++p) {
    // Unsigned, since a plain char may be signed: a byte of 128 or more would then be negative and
    // count as a control character below.
    unsigned char c = static_cast<unsigned char>(*p);
    // Brackets would be read as table-name syntax (extensions, row and column
    // selectors), '$' as a logical directory.
    if (c == '[' || c == ']') return "holds a bracket";
    if (c == '$') return "holds '$'";
    if (c < 32 || c == 127) return "holds a control character";
  }
  // ".." as a path part leaves the catalog's directory.
  for (const char* part = fname; part != nullptr;) {
    // Only a whole part counts: "a/../b" is refused at its second part, while "a..b" is one part
    // of four characters and passes.
    const char* slash = std::strchr(part, '/');
    std::size_t len = slash ? static_cast<std::size_t>(slash - part) : std::strlen(part);
    if (len == 2 && part[0] == '.' && part[1] == '.') return "holds a '..' path part";
    part = slash ? slash + 1 : nullptr;
  }
  return nullptr;
}

void thru_path(alist* catalog, const char* fname, char* path, int maxch) {
  // Checked before the lookup, so that no catalog pattern, however wide, can let a refused name
  // through.
  if (const char* why = unsafe_file_name(fname))
    velm_error(VELM_E_ILLEGAL, "file name from the database %s: %s", why, fname);
  const char* dir = patmatch_alist(catalog, fname);
  if (dir == nullptr) velm_error(VELM_E_NOCATALOG, "%s", fname);
  pathcopy(path, dir, maxch);
  pathcat(path, fname, maxch);
}

void thru_fname(const char* path, const char* column, char* out, int maxch) {
  pathcopy(out, path, maxch);
  if (std::strcmp(column, kPlainColumn) == 0) return;
  pathcat(out, "[", maxch);
  pathcat(out, column, maxch);
  pathcat(out, "]", maxch);
}
