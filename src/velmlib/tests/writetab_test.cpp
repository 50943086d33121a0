// The table writer on small in-memory tables. Each case runs in a child
// process: the writer ends the process on an error, and a warning's exit
// status is the run's.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <csignal>
#include <fstream>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// A directory of the test's own, removed with the object.
struct tmp_dir {
  fs::path path;  // the directory
  tmp_dir() {
    std::string name = (fs::temp_directory_path() / "writetab.XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~tmp_dir() { fs::remove_all(path); }
  tmp_dir(const tmp_dir&) = delete;
  tmp_dir& operator=(const tmp_dir&) = delete;
};

// A table of FILENAME and COMPNAME, `nrow` rows; row r's file name is `file` with r appended.
table* small_table(const std::string& file, int nrow) {
  table* tab = create_table();
  add_tab_col(tab, "FILENAME");
  add_tab_col(tab, "COMPNAME");
  for (int r = 0; r < nrow; r++) {
    put_tab_cell(tab, "FILENAME", r, (file + std::to_string(r)).c_str());
    put_tab_cell(tab, "COMPNAME", r, "acs_f555w");
  }
  put_tab_key(tab, "DESCRIP", "writer test");
  return tab;
}

constexpr int kWidths[2] = {50, 20};

// Reads cell (column 1, row 1) of a written table; empty when it cannot.
std::string first_file_name(const std::string& output) {
  IRAFPointer tp = c_tbtopn(output.c_str(), TMODE_READ, 0);
  if (c_iraferr() != 0) return "";
  IRAFPointer cp = 0;
  c_tbcfnd1(tp, "FILENAME", &cp);
  char buf[128] = "";
  if (cp != 0) c_tbegtt(tp, cp, 1, buf, 127);
  c_tbtclo(tp);
  return buf;
}

TEST(WriteRulbtab, LongFileNameIsCutWithAWarningAndTheRunFails) {
  tmp_dir dir;
  const std::string output = (dir.path / "cut.tab").string();
  const std::string long_name(59, 'f');  // 60 characters with the row number
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        table* tab = small_table(long_name, 1);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        free_table(tab);
        // Written, cut to the column's width.
        if (first_file_name(output) != std::string(50, 'f')) std::_Exit(3);
        std::exit(velm_errorflag != 0 ? 1 : 0);  // as the program's main does
      },
      ::testing::ExitedWithCode(1), "FILENAME row 1 cut to 50 characters: f{59}0");
}

TEST(WriteRulbtab, NameThatFitsIsWrittenWhole) {
  tmp_dir dir;
  const std::string output = (dir.path / "fits.tab").string();
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        table* tab = small_table(std::string(49, 'g'), 1);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        free_table(tab);
        if (first_file_name(output) != std::string(49, 'g') + "0") std::_Exit(3);
        std::exit(velm_errorflag != 0 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Files of this process grow to `bytes` at most; a write past it fails.
void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

// A file size limit makes the library's writes fail once the table is made:
// the partly written file goes and the run ends with error 15 naming the
// output and the library's message.
TEST(WriteRulbtab, FailureAfterCreationRemovesThePartialFile) {
  tmp_dir dir;
  const std::string output = (dir.path / "partial.tab").string();
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        limit_file_size(8192);
        table* tab = small_table("row", 2000);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(1), "Cannot write to file \\(.*partial\\.tab: .+\\)");
  EXPECT_FALSE(fs::exists(output));
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Rows of a written table; -1 when it cannot be opened.
int row_count(const std::string& output) {
  IRAFPointer tp = c_tbtopn(output.c_str(), TMODE_READ, 0);
  if (c_iraferr() != 0) return -1;
  int n = c_tbpsta(tp, TPAR_NROWS);
  c_tbtclo(tp);
  return n;
}

void die_at_warning(int, const char*) { std::raise(SIGKILL); }

// A run killed part way through the write leaves no output: the table is
// built under another name. The kill comes at a warning of row 500 of 1000.
TEST(WriteRulbtab, KilledWriteLeavesNoOutput) {
  for (const char* name : {"killed.fits", "killed.tab"}) {
    tmp_dir dir;
    const std::string output = (dir.path / name).string();
    EXPECT_EXIT(
        {
          c_irafinit(0, nullptr);
          table* tab = small_table("row", 1000);
          put_tab_cell(tab, "FILENAME", 499, std::string(60, 'f').c_str());
          velm_errhandler = die_at_warning;
          write_rulbtab(tab, 2, kWidths, output.c_str());
          std::_Exit(3);  // not reached
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_FALSE(fs::exists(output)) << name;
    // The temporary of the killed run does not stand in the way of the next.
    EXPECT_EXIT(
        {
          c_irafinit(0, nullptr);
          table* tab = small_table("row", 3);
          write_rulbtab(tab, 2, kWidths, output.c_str());
          std::exit(row_count(output) == 3 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{name}) << "the stale temporary is gone";
  }
}

// With clobber, a failed write leaves the old output as it was.
TEST(WriteRulbtab, FailedReplacementKeepsTheOldOutput) {
  tmp_dir dir;
  const std::string output = (dir.path / "kept.fits").string();
  setenv("clobber", "yes", 1);
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        table* tab = small_table("old", 2);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        limit_file_size(16384);
        table* tab = small_table("new", 5000);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1), "Cannot write to file \\(.*kept\\.fits: ");
  unsetenv("clobber");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"kept.fits"}) << "no temporary left";
  c_irafinit(0, nullptr);
  EXPECT_EQ(row_count(output), 2);
  EXPECT_EQ(first_file_name(output), "old0");
}

// A write past the file-size limit, with SIGXFSZ at its default action,
// ends the run with error 15 and a message instead of killing it.
TEST(WriteRulbtab, FileSizeSignalIsAnError) {
  tmp_dir dir;
  const std::string output = (dir.path / "big.fits").string();
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        limit_file_size(16384);
        std::signal(SIGXFSZ, SIG_DFL);
        table* tab = small_table("row", 5000);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1), "Cannot write to file \\(.*big\\.fits: file size limit exceeded");
  EXPECT_TRUE(names_in(dir.path).empty());
}

// Temporaries of processes that still run are left alone.
TEST(WriteRulbtab, TemporaryOfARunningProcessStays) {
  tmp_dir dir;
  const std::string live = "busy.tmp1.tab";  // process 1 always runs
  std::ofstream(dir.path / live) << "x";
  const std::string output = (dir.path / "busy.tab").string();
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        table* tab = small_table("row", 1);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"busy.tab", live}));
}

}  // namespace

namespace {

// The FITS output is built under a temporary name; its primary header must
// still name the file the user asked for.
TEST(WriteRulbtab, FitsOutputNamesItselfNotItsTemporary) {
  tmp_dir dir;
  const std::string output = (dir.path / "named.fits").string();
  EXPECT_EXIT(
      {
        c_irafinit(0, nullptr);
        table* tab = small_table("thru$x", 1);
        write_rulbtab(tab, 2, kWidths, output.c_str());
        free_table(tab);
        IRAFPointer tp = c_tbtopn((output + "[0]").c_str(), TMODE_READ, 0);
        char value[128] = "";
        c_tbhgtt(tp, "FILENAME", value, 127);
        c_tbtclo(tp);
        if (c_iraferr() != 0 || std::string(value) != "named.fits") std::_Exit(3);
        std::exit(velm_errorflag != 0 ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The child's pid once it has ended: a process number nobody runs.
pid_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void write_rows(const std::string& output, const char* file, int rows) {
  c_irafinit(0, nullptr);
  table* tab = small_table(file, rows);
  write_rulbtab(tab, 2, kWidths, output.c_str());
  free_table(tab);
}

// A replaced output keeps its owner (when the run may give it), group and
// mode; an output name that is a link has the file it names replaced and
// stays a link; an output with a second hard link is refused whole.
TEST(WriteRulbtab, ReplacedOutputKeepsOwnerModeAndLinks) {
  for (const char* name : {"o.tab", "o.fits"}) {
    SCOPED_TRACE(name);
    tmp_dir dir;
    const std::string output = (dir.path / name).string();
    setenv("clobber", "yes", 1);
    EXPECT_EXIT(write_rows(output, "old", 2); std::exit(0), ::testing::ExitedWithCode(0), "");
    ::chmod(output.c_str(), 0600);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
    }
    EXPECT_EXIT(write_rows(output, "new", 3); std::exit(0), ::testing::ExitedWithCode(0), "");
    struct stat st{};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    c_irafinit(0, nullptr);
    EXPECT_EQ(row_count(output), 3);

    const std::string link = (dir.path / (std::string("link_") + name)).string();
    fs::create_symlink(output, link);
    EXPECT_EXIT(write_rows(link, "via", 4); std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(row_count(output), 4);
    fs::remove(link);

    const std::string second = (dir.path / (std::string("second_") + name)).string();
    fs::create_hard_link(output, second);
    EXPECT_EXIT(write_rows(output, "split", 5); std::exit(0), ::testing::ExitedWithCode(1),
                "Cannot write to file \\(.*hard links");
    EXPECT_EQ(row_count(output), 4);
    EXPECT_EQ(row_count(second), 4);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{name, std::string("second_") + name}));
    unsetenv("clobber");
  }
}

// A process that keeps planting links at the names a run could build its
// table in (its own process number in every form once used) never makes
// the run write through them: the victim stays as it was and the output is
// a file of its own.
TEST(WriteRulbtab, PlantedLinksAtTemporaryNamesReachNoVictim) {
  for (const char* ext : {".tab", ".fits"}) {
    SCOPED_TRACE(ext);
    tmp_dir dir;
    const std::string victim = (dir.path / (std::string("victim") + ext)).string();
    std::ofstream(victim) << "the victim's bytes\n";
    const std::string output = (dir.path / (std::string("out") + ext)).string();
    EXPECT_EXIT(
        {
          setenv("clobber", "yes", 1);
          const std::string planted = (dir.path / ("out.tmp" + std::to_string(::getpid()) + ext)).string();
          std::atomic<bool> stop{false};
          std::thread planter([&] {
            while (!stop) {
              ::unlink(planted.c_str());
              ::symlink(victim.c_str(), planted.c_str());
            }
          });
          for (int i = 0; i < 20; i++) write_rows(output, "run", 2);
          stop = true;
          planter.join();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the victim's bytes\n");
    EXPECT_FALSE(fs::is_symlink(output));
    c_irafinit(0, nullptr);
    EXPECT_EQ(row_count(output), 2);
    unsetenv("clobber");
  }
}

// The sweep of a run removes the private directory a killed run left, and
// nothing that merely looks like a temporary: a file of another user, an
// empty directory, a FIFO, a link, a file a user named so.
TEST(WriteRulbtab, SweepTakesOnlyTheTemporariesOfKilledRuns) {
  tmp_dir dir;
  const pid_t dead = ended_pid();
  std::vector<std::string> kept = {"out.tmp123.fits", "out.tmp999999991.fits", "out.tmp999999992.fits",
                                   "out.tmp999999993.fits", "out.tmp999999994.fits",
                                   "out.tmp" + std::to_string(dead) + ".fits"};
  std::ofstream(dir.path / kept[0]) << "a user's file\n";
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir.path / kept[0]).c_str(), 65534, 65534), 0);
  }
  std::ofstream(dir.path / kept[1]) << "a user's file\n";
  fs::create_directory(dir.path / kept[2]);
  ASSERT_EQ(::mkfifo((dir.path / kept[3]).c_str(), 0600), 0);
  fs::create_symlink("out.tmp123.fits", dir.path / kept[4]);
  std::ofstream(dir.path / kept[5]) << "a user's file\n";
  // A run killed while writing its table: its private directory goes.
  const pid_t killed = ::fork();
  if (killed == 0) {
    hrt_replace r;
    hrt_replace_begin(r, (dir.path / "out.fits").string(), "out.tmp", "", HRT_REPLACE_DIR);
    std::ofstream(r.temp) << "half a table";
    std::_Exit(0);
  }
  ::waitpid(killed, nullptr, 0);
  // A directory of the runner's own renamed into the name form by someone
  // who may write the directory: nothing proves a run made it, so it stays.
  const std::string renamed = hrt_replace_temp_name("out.tmp", dead, "");
  fs::create_directory(dir.path / renamed);
  ::chmod((dir.path / renamed).c_str(), 0700);
  std::ofstream(dir.path / renamed / "notes") << "precious";
  std::ofstream(dir.path / renamed / "more") << "precious";
  kept.push_back(renamed);
  const std::string output = (dir.path / "out.fits").string();
  EXPECT_EXIT(write_rows(output, "row", 1); std::exit(0), ::testing::ExitedWithCode(0), "");
  kept.push_back("out.fits");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path), kept);
}

}  // namespace
