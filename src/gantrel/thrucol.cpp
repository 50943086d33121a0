#include "src/gantrel/thrucol.h"

#include <sys/stat.h>

#include <string>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/strkit.h"
#include "src/velmlib/topdir.h"
#include "src/velmlib/xlate.h"

namespace {

constexpr int kNameMax = THRUCOL_NAMESIZE - 1;  // characters of a column name read back

// Suffix of an error column; a parameterized one is followed by its '#'s.
const char kErrSuffix[] = "_err###";
constexpr int kErrLen = 4;    // characters of "_err"
constexpr int kMaxHashes = 3; // '#'s after "_err" that kErrSuffix can match

bool ends_with(const std::string& s, const char* tail, size_t n) {
  return s.size() >= n && s.compare(s.size() - n, n, tail, n) == 0;
}

// Keeps the name up to its first '#' and one '#' for each further one, so
// names that differ only after their first '#' become one candidate.
std::string reduce_param(const std::string& name, int& hashes) {
  size_t first = name.find('#');
  std::string out = name.substr(0, first + 1);
  hashes = 1;
  for (size_t i = first + 1; i < name.size(); i++) {
    if (name[i] == '#') {
      out += '#';
      hashes++;
    }
  }
  return out;
}

// Whether a lower-cased column name is a candidate; name is reduced in place
// when parameterized.
bool is_candidate(std::string& name) {
  if (name == "wavelength" || name == "error") return false;
  if (name.find('#') != std::string::npos) {
    velm_debug("getthrulist: found a parameterized column: %s", name.c_str());
    int k = 0;
    name = reduce_param(name, k);
    if (k <= kMaxHashes && ends_with(name, kErrSuffix, static_cast<size_t>(kErrLen + k))) {
      velm_debug("getthrulist: SKIPPING, its an err column");
      return false;
    }
    return true;
  }
  return !(name.size() > 3 && ends_with(name, "_err", kErrLen));
}

// Ratcliff/Obershelp matching count of s1[f1..l1] and s2[f2..l2] (inclusive):
// the first longest common run found, plus the count of the parts before it
// and of the parts after it. A run found is not searched again from inside.
int common_length(const std::string& s1, int f1, int l1, const std::string& s2, int f2, int l2) {
  int best = 0, b1 = 0, b2 = 0;
  for (int i = f1; i <= l1 - best; i++) {
    for (int j = f2; j <= l2 - best;) {
      if (s1[i] != s2[j]) {
        j++;
        continue;
      }
      int run = 0;
      while (i + run <= l1 && j + run <= l2 && s1[i + run] == s2[j + run]) run++;
      if (run > best) {
        best = run;
        b1 = i;
        b2 = j;
      }
      j += run;
    }
  }
  if (best == 0) return 0;
  int count = best;
  if (b1 > f1 && b2 > f2) count += common_length(s1, f1, b1 - 1, s2, f2, b2 - 1);
  if (b1 + best <= l1 && b2 + best <= l2) count += common_length(s1, b1 + best, l1, s2, b2 + best, l2);
  return count;
}

}  // namespace

int similar(const char* str1, const char* str2) {
  if (str1[0] == '\0' || str2[0] == '\0') return 0;
  std::string a(str1), b(str2);
  strlcase(a.data());
  strlcase(b.data());
  return common_length(a, 0, static_cast<int>(a.size()) - 1, b, 0, static_cast<int>(b.size()) - 1);
}

void getthrulist(const char* fname, textbuf* collist) {
  char path[VELM_PATHSIZE];
  xlate_fname(fname, path, VELM_PATHSIZE - 1);
  IRAFPointer tp = c_tbtopn(path, TMODE_READ, 0);
  if (c_iraferr() != 0) velm_error(VELM_E_OPEN, "%s", path);
  // An empty file or a directory is no table, though the table library may
  // open one as a table without columns; only such a table needs the look
  // at the file, so that a table is otherwise opened by the library alone.
  if (c_tbpsta(tp, TPAR_NCOLS) == 0) {
    struct stat st{};
    if (::stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || st.st_size == 0)) {
      c_tbtclo(tp);
      velm_error(VELM_E_OPEN, "%s", path);
    }
  }
  velm_debug("getthrulist: opened %s", fname);
  for (int n = 1;; n++) {
    IRAFPointer cp = c_tbcnum(tp, n);
    if (cp == 0) break;
    char buf[kNameMax + 1];
    c_tbcigt(cp, CPAR_NAME, buf, kNameMax);
    std::string name(strlcase(buf));
    if (!is_candidate(name)) continue;
    if (find_text(collist, name.c_str()) >= 0) continue;
    velm_debug("getthrulist: adding column %s", name.c_str());
    add_text(collist, name.c_str());
  }
  c_tbtclo(tp);
}

void pickthrucol(const textbuf* list, const char* fname, const char* compname, char* colname,
                 int maxch) {
  colname[0] = '\0';
  if (list->nline <= 1) {
    if (list->nline == 1) {
      safecopy(colname, get_text(list, 0), maxch);
    } else {
      velm_warn(VELM_W_NOTHRU, "%s", fname);
    }
    velm_debug("getthrucol: found just one, %s", colname);
  } else {
    int best = -1;
    for (int i = 0; i < list->nline; i++) {
      const char* cand = get_text(list, i);
      int score = similar(compname, cand);
      velm_debug("getthrucol: scoring %s against %s", cand, compname);
      if (best < 0 || (score > 2 && score > best)) {
        safecopy(colname, cand, maxch);
        best = score;
        velm_debug("getthrucol: SAVING a better score: %d", best);
      }
    }
  }
}

void getthrucol(const char* fname, const char* compname, char* colname, int maxch) {
  textbuf list;
  init_text(&list, 5, 100);
  getthrulist(fname, &list);
  pickthrucol(&list, fname, compname, colname, maxch);
  free_text(&list);
}
