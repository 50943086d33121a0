#include "src/velmlib/writetab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "src/velmlib/cellcheck.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/fname.h"
#include "src/velmlib/xlate.h"

namespace {

constexpr int kSpareParams = 5;      // header parameter records beyond the keywords
constexpr int kNameMax = 511;        // characters of the output's file name
// Marks the private directory a table is built in: "<root>.tmp<pid>_<...>".
const char* const kTempMark = ".tmp";

// Set by SIGXFSZ: a write went past the process's file-size limit. The write
// itself fails with EFBIG; the flag names the cause in the message.
volatile std::sig_atomic_t g_file_too_big = 0;
// Set once a message has named the limit.
bool g_limit_reported = false;

extern "C" void on_file_too_big(int) { g_file_too_big = 1; }

// At exit: a run that went past the limit and ended without saying so (a
// failure outside the writer) gets the writer's message. Registered first,
// so it runs after every other exit handler.
void report_file_limit() {
  if (g_file_too_big == 0 || g_limit_reported) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s (file size limit exceeded)\n", velm_msgtext(VELM_E_WRITE));
  std::fflush(stderr);
  std::_Exit(1);
}

struct writer {
  const char* output;    // table name as given
  std::string file;      // its file, with the default extension when it has none
  std::string brackets;  // the name's bracket groups (extension), kept for the temporary
  hrt_replace rep;       // the file the table is built in (rep.temp), put in place when whole
  IRAFPointer tp;        // open table; 0 when none
};

// Ends the run with error 15. The table is closed and the temporary file
// removed before the message, so the failure leaves nothing that looks like
// a finished table, and an existing output stays as it was.
[[noreturn]] void fail(writer& w, const std::string& why) {
  if (w.tp != 0) c_tbtclo(w.tp);
  w.tp = 0;
  hrt_replace_abort(w.rep);
  if (g_file_too_big != 0) g_limit_reported = true;
  if (g_file_too_big != 0) velm_error(VELM_E_WRITE, "%s: file size limit exceeded: %s", w.output, why.c_str());
  velm_error(VELM_E_WRITE, "%s: %s", w.output, why.c_str());
}

// Ends the run with error 15 when the last table call failed.
void check(writer& w) {
  if (c_iraferr() == 0) return;
  fail(w, c_iraferrmsg());
}

// The file that the table name output names, and the bracket groups after it.
std::string output_file(const char* output, std::string& brackets) {
  std::vector<char> fname(kNameMax + 1), ext(kNameMax + 1), full(kNameMax + 1);
  int hdu = 0;
  c_tbparse(output, fname.data(), ext.data(), kNameMax, &hdu);
  c_tbtext(fname.data(), full.data(), kNameMax);
  brackets = ext.data();
  return full.data();
}

bool exists(const std::string& file) {
  struct stat st{};
  return ::lstat(file.c_str(), &st) == 0;
}

// Length of the extension of file (the dot included); 0 when it has none.
std::size_t ext_length(const std::string& file) {
  std::vector<char> ext(file.size() + 1);
  breakfname(file.c_str(), nullptr, nullptr, ext.data(), static_cast<int>(file.size()));
  std::size_t n = std::strlen(ext.data());
  return file.size() >= n && file.compare(file.size() - n, n, ext.data()) == 0 ? n : 0;
}

// Prefix of the private directory the table of `file` is built in.
std::string temp_prefix(const std::string& file) {
  std::string leaf = std::filesystem::path(file).filename().string();
  return leaf.substr(0, leaf.size() - ext_length(leaf)) + kTempMark;
}

// Runs a step of the run-time layer; its error ends the run with error 15.
template <class F>
void host_step(writer& w, bool clobber, F&& step) {
  hrt_errrec err{};
  if (!hrt_iferr(step, &err)) return;
  if (err.code == HRT_ERR_EXISTS && !clobber) fail(w, "file exists and clobber is off");
  fail(w, err.message);
}

}  // namespace

void velm_catch_file_limit() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction act{};
  act.sa_handler = on_file_too_big;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGXFSZ, &act, nullptr);
  std::atexit(report_file_limit);
}

void write_rulbtab(table* tab, int nwidth, const int* width, const char* output) {
  if (nwidth != tab->ncol) velm_error(VELM_E_NWIDTH, "%d", nwidth);
  velm_catch_file_limit();
  writer w{output, "", "", {}, 0};
  w.file = output_file(output, w.brackets);
  check_cells(tab, width, is_fitsname(w.file.c_str()) != 0);
  bool clobber = hrt_envgetb("clobber");
  // An existing output is refused before anything is written; with clobber
  // it is replaced only once the new table is whole.
  if (exists(w.file) && !clobber) velm_error(VELM_E_WRITE, "%s: file exists and clobber is off", output);
  // The table library and CFITSIO create the table by name, so the name is
  // one inside a directory of this process's own that nobody else may enter,
  // reached through that directory's descriptor: nothing can be planted
  // there, and a directory put in its place is never written into. The
  // file inside has the output's own last name, so the FILENAME keyword the
  // library writes into a new FITS file's primary header as it creates it
  // is already the output's. An output that is a link has the file it names
  // replaced.
  host_step(w, clobber, [&] { hrt_replace_begin(w.rep, w.file, temp_prefix(w.file).c_str(), "", HRT_REPLACE_DIR); });
  w.rep.no_replace = !clobber;

  int nkey = tab->keyname.nline;
  std::string temp_table = w.rep.temp + w.brackets;
  w.tp = c_tbtopn(temp_table.c_str(), TMODE_NEW, 0);
  if (c_iraferr() != 0) w.tp = 0;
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
  // A FITS output carries the keywords in its primary header. They go in
  // while the new file is being made, before any row: the file is written
  // once and put in place whole, never reopened for update.
  bool fits = is_fitsname(w.file.c_str()) != 0;
  if (fits) {
    for (int k = 0; k < nkey; k++) {
      c_tbfppt(w.tp, get_tab_keyname_bynum(tab, k), get_tab_keyval_bynum(tab, k));
      check(w);
    }
  }

  for (int r = 0; r < tab->nrow; r++) {
    for (int c = 0; c < tab->ncol; c++) {
      std::string text = get_tab_cell_bynum(tab, c, r);
      if (static_cast<int>(text.size()) > width[c]) text.resize(static_cast<size_t>(width[c]));
      // check_cells warned of these: the table refuses a byte FITS cannot hold.
      if (fits)
        for (char& b : text)
          if (static_cast<unsigned char>(b) < 0x20 || static_cast<unsigned char>(b) > 0x7E) b = ' ';
      c_tbeptt(w.tp, col[static_cast<size_t>(c)], r + 1, text.c_str());
      check(w);
    }
  }

  if (!fits) {
    for (int k = 0; k < nkey; k++) {
      c_tbhadt(w.tp, get_tab_keyname_bynum(tab, k), get_tab_keyval_bynum(tab, k));
      check(w);
    }
  }
  c_tbtclo(w.tp);
  w.tp = 0;
  check(w);
  if (g_file_too_big != 0) fail(w, "the table was not written whole");
  host_step(w, clobber, [&] { hrt_replace_commit(w.rep); });
}
