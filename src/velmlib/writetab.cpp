#include "src/velmlib/writetab.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_env.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/xlate.h"

namespace {

constexpr int kSpareParams = 5;      // header parameter records beyond the keywords
constexpr int kNameMax = 511;        // characters of the output's file name
const char* const kPrimaryHdu = "[0]";
// Cutting this column's value loses the file it names, so the cut is reported.
const char* const kPathColumn = "FILENAME";

struct writer {
  const char* output;    // table name as given
  std::string file;      // its file, with the default extension when it has none
  IRAFPointer tp;        // open table; 0 when none
  bool created;          // this call made the file
};

// Ends the run with error 15 when the last table call failed. The table is
// closed and a file that this call created removed before the message, so
// the failure leaves nothing that looks like a finished table.
void check(writer& w) {
  if (c_iraferr() == 0) return;
  std::string msg = c_iraferrmsg();
  if (w.tp != 0) c_tbtclo(w.tp);
  if (w.created) std::remove(w.file.c_str());
  velm_error(VELM_E_WRITE, "%s: %s", w.output, msg.c_str());
}

// The file that the table name output names.
std::string output_file(const char* output) {
  std::vector<char> fname(kNameMax + 1), ext(kNameMax + 1), full(kNameMax + 1);
  int hdu = 0;
  c_tbparse(output, fname.data(), ext.data(), kNameMax, &hdu);
  c_tbtext(fname.data(), full.data(), kNameMax);
  return full.data();
}

bool exists(const std::string& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0;
}

}  // namespace

void write_rulbtab(table* tab, int nwidth, const int* width, const char* output) {
  if (nwidth != tab->ncol) velm_error(VELM_E_NWIDTH, "%d", nwidth);
  writer w{output, output_file(output), 0, false};
  if (exists(w.file)) {
    // A FITS name of an existing file would get one more extension, and a
    // table file would be left stale beside a failed run: the old file goes
    // only when replacing it was allowed, and before anything is written.
    if (!hrt_envgetb("clobber")) velm_error(VELM_E_WRITE, "%s: file exists and clobber is off", output);
    if (std::remove(w.file.c_str()) != 0) velm_error(VELM_E_WRITE, "%s: cannot remove the old file", output);
  }

  int nkey = tab->keyname.nline;
  w.tp = c_tbtopn(output, TMODE_NEW, 0);
  check(w);
  c_tbpset(w.tp, TPAR_MAXPAR, nkey + kSpareParams);
  check(w);
  std::vector<IRAFPointer> col(static_cast<size_t>(tab->ncol), 0);
  for (int c = 0; c < tab->ncol; c++) {
    c_tbcdef1(w.tp, &col[static_cast<size_t>(c)], get_tab_colname(tab, c), "", "", -width[c], 1);
    check(w);
  }
  c_tbtcre(w.tp);
  check(w);
  w.created = true;

  for (int r = 0; r < tab->nrow; r++) {
    for (int c = 0; c < tab->ncol; c++) {
      const char* name = get_tab_colname(tab, c);
      std::string text = get_tab_cell_bynum(tab, c, r);
      if (static_cast<int>(text.size()) > width[c]) {
        if (std::string(name) == kPathColumn)
          velm_warn(VELM_E_TOOLONG, "%s row %d cut to %d characters: %s", name, r + 1, width[c], text.c_str());
        text.resize(static_cast<size_t>(width[c]));
      }
      c_tbeptt(w.tp, col[static_cast<size_t>(c)], r + 1, text.c_str());
      check(w);
    }
  }

  if (is_fitsname(w.file.c_str())) {
    c_tbtclo(w.tp);
    w.tp = 0;
    check(w);
    std::string primary = w.file + kPrimaryHdu;
    w.tp = c_tbtopn(primary.c_str(), TMODE_UPDATE, 0);
    if (c_iraferr() != 0) w.tp = 0;
    check(w);
  }
  for (int k = 0; k < nkey; k++) {
    c_tbhadt(w.tp, get_tab_keyname_bynum(tab, k), get_tab_keyval_bynum(tab, k));
    check(w);
  }
  c_tbtclo(w.tp);
  w.tp = 0;
  check(w);
}
