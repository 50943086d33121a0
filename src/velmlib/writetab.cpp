#include "src/velmlib/writetab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_env.h"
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
const char* const kPrimaryHdu = "[0]";
// Marks the temporary file a table is built in: "<root>.tmp<pid><ext>".
const char* const kTempMark = ".tmp";
// Keyword of a FITS primary header that names its file.
const char* const kFileNameKey = "FILENAME";

// Set by SIGXFSZ: a write went past the process's file-size limit. The write
// itself fails with EFBIG; the flag names the cause in the message.
volatile std::sig_atomic_t g_file_too_big = 0;

extern "C" void on_file_too_big(int) { g_file_too_big = 1; }

struct writer {
  const char* output;    // table name as given
  std::string file;      // its file, with the default extension when it has none
  std::string brackets;  // the name's bracket groups (extension), kept for the temporary
  std::string temp;      // the file the table is built in, renamed to `file` when whole
  IRAFPointer tp;        // open table; 0 when none
};

// Ends the run with error 15. The table is closed and the temporary file
// removed before the message, so the failure leaves nothing that looks like
// a finished table, and an existing output stays as it was.
[[noreturn]] void fail(writer& w, const std::string& why) {
  if (w.tp != 0) c_tbtclo(w.tp);
  w.tp = 0;
  if (!w.temp.empty()) std::remove(w.temp.c_str());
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
  return ::stat(file.c_str(), &st) == 0;
}

// Length of the extension of file (the dot included), which the table
// library reads the format from; 0 when it has none.
std::size_t ext_length(const std::string& file) {
  std::vector<char> ext(file.size() + 1);
  breakfname(file.c_str(), nullptr, nullptr, ext.data(), static_cast<int>(file.size()));
  std::size_t n = std::strlen(ext.data());
  return file.size() >= n && file.compare(file.size() - n, n, ext.data()) == 0 ? n : 0;
}

// The temporary file of `file` for process pid: beside it, so that the
// rename stays on one file system, and with its extension, so that the
// table library writes the same format.
std::string temp_name(const std::string& file, long pid) {
  std::size_t n = ext_length(file);
  return file.substr(0, file.size() - n) + kTempMark + std::to_string(pid) + file.substr(file.size() - n);
}

// Removes the temporary files of `file` left by runs that were killed: a
// process of that number no longer exists.
void remove_stale_temps(const std::string& file) {
  namespace fs = std::filesystem;
  std::size_t n = ext_length(file);
  fs::path target(file);
  std::string stem = target.filename().string();
  std::string ext = stem.substr(stem.size() - n);
  std::string prefix = stem.substr(0, stem.size() - n) + kTempMark;
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + ext.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// Flushes the temporary file to the disk, so that a crash after the rename
// finds the whole table under the output's name.
bool sync_file(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Gives the finished temporary file the output's name. Without clobber the
// output must not appear meanwhile: a hard link fails on an existing name
// where a rename would replace it.
void commit(writer& w, bool clobber) {
  if (!sync_file(w.temp)) fail(w, std::string("cannot flush the table: ") + std::strerror(errno));
  if (!clobber) {
    if (::link(w.temp.c_str(), w.file.c_str()) == 0) {
      ::unlink(w.temp.c_str());
      return;
    }
    if (errno == EEXIST) fail(w, "file exists and clobber is off");
    // File systems without hard links: the check before the write stands.
    if (exists(w.file)) fail(w, "file exists and clobber is off");
  }
  if (std::rename(w.temp.c_str(), w.file.c_str()) != 0)
    fail(w, std::string("cannot rename the new table into place: ") + std::strerror(errno));
}

}  // namespace

void write_rulbtab(table* tab, int nwidth, const int* width, const char* output) {
  if (nwidth != tab->ncol) velm_error(VELM_E_NWIDTH, "%d", nwidth);
  writer w{output, "", "", "", 0};
  w.file = output_file(output, w.brackets);
  check_cells(tab, width, is_fitsname(w.file.c_str()) != 0);
  bool clobber = hrt_envgetb("clobber");
  // An existing output is refused before anything is written; with clobber
  // it is replaced only once the new table is whole.
  if (exists(w.file) && !clobber) velm_error(VELM_E_WRITE, "%s: file exists and clobber is off", output);
  remove_stale_temps(w.file);
  struct sigaction act{};
  act.sa_handler = on_file_too_big;
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGXFSZ, &act, nullptr);
  w.temp = temp_name(w.file, static_cast<long>(::getpid()));
  std::remove(w.temp.c_str());

  int nkey = tab->keyname.nline;
  std::string temp_table = w.temp + w.brackets;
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

  for (int r = 0; r < tab->nrow; r++) {
    for (int c = 0; c < tab->ncol; c++) {
      std::string text = get_tab_cell_bynum(tab, c, r);
      if (static_cast<int>(text.size()) > width[c]) text.resize(static_cast<size_t>(width[c]));
      c_tbeptt(w.tp, col[static_cast<size_t>(c)], r + 1, text.c_str());
      check(w);
    }
  }

  if (is_fitsname(w.file.c_str())) {
    c_tbtclo(w.tp);
    w.tp = 0;
    check(w);
    std::string primary = w.temp + kPrimaryHdu;
    w.tp = c_tbtopn(primary.c_str(), TMODE_UPDATE, 0);
    if (c_iraferr() != 0) w.tp = 0;
    check(w);
    // The library wrote the temporary's name into the primary header; the
    // file will carry the output's.
    c_tbhadt(w.tp, kFileNameKey, std::filesystem::path(w.file).filename().c_str());
    check(w);
  }
  for (int k = 0; k < nkey; k++) {
    c_tbhadt(w.tp, get_tab_keyname_bynum(tab, k), get_tab_keyval_bynum(tab, k));
    check(w);
  }
  c_tbtclo(w.tp);
  w.tp = 0;
  check(w);
  if (g_file_too_big != 0) fail(w, "the table was not written whole");
  commit(w, clobber);
}
