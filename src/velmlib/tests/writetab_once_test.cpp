// The writer's output is written once: a FITS output's keywords go into its
// primary header while the new file is made, and the file holds the same
// bytes as one finished first and then reopened to take the keywords.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/hostrt/hrt_replace.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/plix_init.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "src/loadfile/table.h"
#include "src/velmlib/messages.h"
#include "src/velmlib/writetab.h"

namespace {

namespace fs = std::filesystem;

struct tmp_dir {
  fs::path path;
  tmp_dir() {
    std::string name = (fs::temp_directory_path() / "writeonce.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~tmp_dir() { fs::remove_all(path); }
  tmp_dir(const tmp_dir&) = delete;
  tmp_dir& operator=(const tmp_dir&) = delete;
};

std::vector<char> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int kNcol = 3;
constexpr int kWidths[kNcol] = {26, 50, 68};
const char* const kCols[kNcol] = {"TIME", "FILENAME", "COMMENT"};

// The tool's keywords, then `extra` more: enough of them fill the primary
// header's first block, so the header grows past it.
table* keyed_table(int nrow, int extra) {
  table* tab = create_table();
  for (const char* c : kCols) add_tab_col(tab, c);
  for (int r = 0; r < nrow; r++) {
    put_tab_cell(tab, "TIME", r, "Apr 1 2000 12:00:00 pm");
    put_tab_cell(tab, "FILENAME", r, ("thru$x/comp_" + std::to_string(r) + "_thr.fits[throughput]").c_str());
    put_tab_cell(tab, "COMMENT", r, std::string(70 + r % 3, 'c').c_str());  // past its width: cut
  }
  put_tab_key(tab, "INSTRUME", "QVT");
  put_tab_key(tab, "DBTABLE", "QXCOMPLIST");
  put_tab_key(tab, "DESCRIP", "The lookup table for the QVT component throughputs");
  put_tab_key(tab, "HISTORY", "Created on Dec 17 2026 09:35:00 pm");
  put_tab_key(tab, "USEAFTER", "Apr 1 2000 12:00:00 pm");
  for (int k = 0; k < extra; k++)
    put_tab_key(tab, ("KEY" + std::to_string(k)).c_str(), ("value " + std::to_string(k)).c_str());
  return tab;
}

// The table written as the writer did before: made and closed, then (FITS)
// its primary header reopened for update to take the keywords.
void write_reopened(table* tab, const std::string& output, bool fits) {
  IRAFPointer tp = c_tbtopn(output.c_str(), TMODE_NEW, 0);
  c_tbpset(tp, TPAR_MAXPAR, tab->keyname.nline + 5);
  IRAFPointer col[kNcol] = {};
  for (int c = 0; c < kNcol; c++) c_tbcdef1(tp, &col[c], kCols[c], "", "", -kWidths[c], 1);
  c_tbtcre(tp);
  for (int r = 0; r < tab->nrow; r++)
    for (int c = 0; c < kNcol; c++) {
      std::string text = get_tab_cell_bynum(tab, c, r);
      if (static_cast<int>(text.size()) > kWidths[c]) text.resize(static_cast<size_t>(kWidths[c]));
      c_tbeptt(tp, col[c], r + 1, text.c_str());
    }
  if (fits) {
    c_tbtclo(tp);
    tp = c_tbtopn((output + "[0]").c_str(), TMODE_UPDATE, 0);
  }
  for (int k = 0; k < tab->keyname.nline; k++)
    c_tbhadt(tp, get_tab_keyname_bynum(tab, k), get_tab_keyval_bynum(tab, k));
  c_tbtclo(tp);
}

// Byte for byte the output of a table finished and then reopened, for FITS
// (keywords in the primary header, which may grow past its first block)
// and for the binary table (keywords in the table itself), one row or
// many (the data past one block).
TEST(WriteOnce, OutputHoldsTheBytesOfATableReopenedForItsKeywords) {
  struct Case {
    const char* name;
    int rows;
    int extra_keys;
  } cases[] = {
      {"one.fits", 1, 0},
      {"many.fits", 300, 0},
      {"grown.fits", 20, 40},
      {"one.tab", 1, 0},
      {"many.tab", 300, 0},
  };
  for (const Case& k : cases) {
    tmp_dir dir;
    fs::create_directory(dir.path / "ref");
    fs::path out = dir.path / k.name, ref = dir.path / "ref" / k.name;
    bool fits = out.extension() == ".fits";
    EXPECT_EXIT(
        {
          c_irafinit(0, nullptr);
          table* tab = keyed_table(k.rows, k.extra_keys);
          write_rulbtab(tab, kNcol, kWidths, out.c_str());
          write_reopened(tab, ref.string(), fits);
          free_table(tab);
          if (c_iraferr() != 0) std::_Exit(3);
          std::exit(velm_errorflag != 0 ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << k.name;
    std::vector<char> got = bytes_of(out), want = bytes_of(ref);
    ASSERT_FALSE(want.empty()) << k.name;
    EXPECT_EQ(got.size(), want.size()) << k.name;
    size_t n = std::min(got.size(), want.size()), at = 0;
    while (at < n && got[at] == want[at]) at++;
    EXPECT_EQ(at, want.size()) << k.name << ": first difference at byte " << at;
  }
}

// What happens in the writer's private directory, seen through inotify:
// the directory is watched from the instant it is made.
int g_watch = -1;

void watch_private_dir(int at, const hrt_replace& r) {
  if (at != HRT_REPLACE_AT_BEGIN || r.pdir.empty() || g_watch < 0) return;
  ::inotify_add_watch(g_watch, r.pdir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_OPEN);
  hrt_replace_set_hook(nullptr);
}

// The FITS output is made in one go: nothing opens the file under its name
// for writing after it was made (the keywords need no reopen), and no
// journal or copy of it is ever made beside it. One file is written in the
// private directory: the new file, linked there under the output's name,
// and it is closed after writing once.
TEST(WriteOnce, FitsOutputIsNeverReopenedForUpdate) {
  tmp_dir dir;
  fs::path out = dir.path / "comptab.fits", log = dir.path / "events";
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        g_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (g_watch < 0) std::_Exit(4);
        hrt_replace_set_hook(watch_private_dir);
        table* tab = keyed_table(3, 0);
        write_rulbtab(tab, kNcol, kWidths, out.c_str());
        free_table(tab);
        std::ofstream events(log);
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = ::read(g_watch, buf, sizeof buf)) > 0)
          for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len > 0) {
              const char* what = (e->mask & IN_CLOSE_WRITE) ? "written"
                                 : (e->mask & IN_OPEN)      ? "opened"
                                                            : "made";
              events << what << ' ' << e->name << '\n';
            }
            p += sizeof(inotify_event) + e->len;
          }
        events.close();
        std::exit(velm_errorflag != 0 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(out));
  std::ifstream in(log);
  std::string what, name, seen;
  std::vector<std::string> written, made;
  while (in >> what >> name) {
    seen += what + " " + name + "\n";
    if (what == "written") written.push_back(name);
    if (what == "made") made.push_back(name);
  }
  ASSERT_FALSE(made.empty()) << "the private directory was not watched";
  // The new file's descriptor, closed once it is linked under the name.
  EXPECT_EQ(written.size(), 1u) << seen;
  for (const std::string& m : made) {
    bool journal = m.size() >= 5 && m.compare(m.size() - 5, 5, ".tbfj") == 0;
    EXPECT_FALSE(journal) << seen;
  }
  EXPECT_EQ(std::count(made.begin(), made.end(), "comptab.fits"), 1) << seen;
}

}  // namespace
