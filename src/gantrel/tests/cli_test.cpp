// Runs the built gantrel program and checks its standard error and exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/plix_init.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "src/gantrel/tests/dbfixture.h"

namespace {

struct run_result {
  int status;       // exit status, or -1 when the program did not exit
  std::string err;  // everything written to the standard error stream
  std::string out;  // everything written to the standard output stream
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The tests of this file run as processes of their own at once, and each
// run writes out.tab where it stands: each test process runs the tool in a
// directory of its own, so that no run meets another's output as a second
// writer.
const std::string& run_dir() {
  struct Dir {
    std::string path;
    Dir() {
      char tmpl[] = "/tmp/gantrel-cliXXXXXX";
      if (mkdtemp(tmpl) == nullptr) std::abort();
      path = tmpl;
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int err_pipe[2], out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) std::abort();
  const std::string& dir = run_dir();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(err_pipe[1], 2);
    dup2(out_pipe[1], 1);
    close(err_pipe[0]);
    close(out_pipe[0]);
    std::vector<std::string> argv_s = {GANTREL_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = env;
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env_s.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  run_result r;
  r.out = drain(out_pipe[0]);
  r.err = drain(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return r;
}

// The environment of a run against the fixture database, with extra
// variables added or replaced.
std::vector<std::string> db_env(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = fixture().env();
  for (const auto& e : extra) {
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&name](const std::string& v) { return v.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  return env;
}

TEST(Cli, MessagesAndExitStatus) {
  using V = std::vector<std::string>;
  const char* no_rows = "No rows matched in database table (lumsim_file)\n";
  struct {
    V args;
    V env;
    std::string err;
    int status;
    bool prefix;  // err is only how the standard error stream begins
  } cases[] = {
      {V{"v+"}, V{},
       "VELM task installation date (Mon Feb  4 2002)\nWrong number of arguments to task (0)\n", 1},
      {V{"v=yes", "out.tab"}, db_env(), "VELM task installation date (Mon Feb  4 2002)\n", 0},
      {V{"v=YES", "out.tab"}, db_env(), "", 0},
      {V{}, V{}, "Wrong number of arguments to task (0)\n", 1},
      {V{"a.tab", "b.tab"}, V{}, "Wrong number of arguments to task (2)\n", 1},
      {V{"v"}, db_env(), "", 0},  // a bare v is the table name
      {V{"out.tab", "date=feb-30-2000"}, V{}, "Error in date format (feb-30-2000)\n", 1},
      {V{"out.tab", "date=jan-1-2100"}, V{}, "Error in date format (jan-1-2100)\n", 1},
      {V{"date=xyz-1-2000", "date=feb-4-2002", "out.tab"}, V{}, "Error in date format (xyz-1-2000)\n", 1},
      // The debug lines of the file-name update follow.
      {V{"out.tab", "date=feb-4-2002"}, db_env({"VELM_DEBUG="}),
       "-DEBUG- (cut-off date = Feb 4 2002)\n-DEBUG- (fname,compname = cam_wide.fits,cam_wide1)\n", 0, true},
      // No throughput file ends in .FIT.
      {V{"out.tab", "date=apr-1-2000-12:00:00", "ext=fit"}, db_env({"VELM_DEBUG=1"}),
       std::string("-DEBUG- (cut-off date = Apr 1 2000 12:00:00 pm)\n") + no_rows, 1},
      {V{"out.tab"}, db_env(), "", 0},  // no date: the present time
      {V{"out.tab", "unused=1"}, db_env(), "", 0},
      {V{"out.tab", "date=dec-31-1999"}, db_env(), no_rows, 1},  // before every useafter date
      {V{"out.tab", "ext=c0f"}, db_env(), "", 0},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    run_result r = run(c.args, c.env);
    EXPECT_EQ(c.prefix ? r.err.substr(0, c.err.size()) : r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statement texts in a report file, whose lines the layer wraps: every
// run of blanks and line breaks read as one blank.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(Cli, FourStatementsAndTheDropBeforeNoRows) {
  std::string report = fixture().dir + "/report.txt";
  run_result r = run({"out.tab", "date=dec-31-1999"},
                     db_env({"QORX_REPORT_LEVEL=QORX_STAT", "QORX_REPORT_FILE=" + report}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No rows matched in database table (lumsim_file)\n");
  std::string text = squeezed(read_file(report));
  unlink(report.c_str());
  std::size_t latest = text.find("into #temp1 from lumsim_file a, lumsim_row b where a.useafter_date < \"Dec 31 1999\" and");
  std::size_t index = text.find("create unique nonclustered index tmp_i on #temp1(compname, useafter_date)");
  std::size_t select = text.find("and a.file_name like '%.FITS' order by b.compname");
  std::size_t drop = text.find("drop table #temp1");
  EXPECT_NE(latest, std::string::npos) << text;
  EXPECT_NE(drop, std::string::npos) << text;
  EXPECT_LT(latest, index);
  EXPECT_LT(index, select);
  EXPECT_LT(select, drop);
}

TEST(Cli, DatabaseFailuresEndWithStatus1) {
  struct {
    std::vector<std::string> env;
    const char* err;  // a line the layer prints
    int status;
  } cases[] = {
      {db_env({"VELM_DB=nosuch"}), "Cannot access database <nosuch> on server <CALSRV>", 1},
      {db_env({"ACAREA=/nonexistent"}), "Couldn't open password file for user (calread).", 1},
      {db_env({"VELM_USER=somebody_with_a_name_too_long_x"}),
       "String too long for internal buffer (VELM_USER: somebody_with_a_name_too_long_x ...)", 1},
      {db_env({"VELM_SERVER_2=calibration_server_with_a_long_name"}),
       "Server name is longer than 31 characters: CALIBRATION_SERVER_WITH_A_LONG_NAME", 1},
      {db_env({"ACAREA="}), "Password files directory (ACAREA) is set but empty.", 1},
      {db_env({"ACAREA=/" + std::string(95, 'a')}), "Password file path for user (calread) is longer than 99 characters", 1},
  };
  for (const auto& c : cases) {
    run_result r = run({"out.tab"}, c.env);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status) << c.err;
  }
}

// Lines of text that contain part.
int count_lines(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Two components share CAM_WIDE.FITS: its columns are read once.
TEST(Cli, EachThroughputTableIsOpenedOnce) {
  run_result r = run({"out.tab", "date=feb-4-2002"}, db_env({"VELM_DEBUG=1"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_lines(r.err, "fname,compname = cam_wide.fits,"), 2) << r.err;
  EXPECT_EQ(count_lines(r.err, "getthrulist: opened thru$cam_wide.fits"), 1) << r.err;
}

// A copy of the fixture database with one more file of component EVIL (and
// its throughput table when `table` is set); returns the directory to give
// QORX_SQLITE_DIR.
std::string database_with(const std::string& file_name, const std::string& comment, bool table) {
  namespace fs = std::filesystem;
  static int n = 0;
  std::string dir = fixture().dir + "/extra" + std::to_string(++n);
  fs::create_directories(dir);
  fs::copy_file(fixture().dir + "/velm_ops.db", dir + "/velm_ops.db", fs::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/velm_ops.db").c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "insert into lumsim_file values(?, '2001-06-01 00:00:00.000', '2001-06-02 00:00:00.000',"
                     " 'THROUGHPUT', 'N', ?)",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, file_name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, comment.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) std::abort();
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "insert into lumsim_row values(?, 'EVIL')", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, file_name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) std::abort();
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (table) {
    std::string lower = file_name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ofstream(fixture().top + "/data/thru/" + lower) << "#c wavelength d\n#c throughput d\n1000 0.5\n";
  }
  return dir;
}

// A file name from the database is opened as a file name, or refused with a
// message naming it; it never reaches a file outside its catalog directory.
TEST(Cli, DatabaseFileNamesAreFileNames) {
  struct {
    const char* file_name;
    const char* err;
  } cases[] = {
      {"ACS_WFC1_001_SYN.FITS[C:@/ETC/PASSWD]_THR.FITS",
       "Illegal value (file name from the database holds a bracket: "
       "acs_wfc1_001_syn.fits[c:@/etc/passwd]_thr.fits)\n"},
      {"LAMP_001.FITS[R:ROW=1]_THR.FITS",
       "Illegal value (file name from the database holds a bracket: lamp_001.fits[r:row=1]_thr.fits)\n"},
      {"../../../TMP/X_THR.FITS",
       "Illegal value (file name from the database holds a '..' path part: ../../../tmp/x_thr.fits)\n"},
  };
  for (const auto& c : cases) {
    std::string dir = database_with(c.file_name, "evil", false);
    run_result r = run({"out.tab", "date=jan-1-2003"}, db_env({"QORX_SQLITE_DIR=" + dir}));
    EXPECT_EQ(r.status, 1) << c.file_name;
    EXPECT_EQ(r.err, c.err) << c.file_name;
  }
}

// A comment in UTF-8 keeps its letters; only ASCII blanks are squeezed.
TEST(Cli, HighBytesInCommentsAreCharacters) {
  std::string dir = database_with("UTF_001.FITS", "M\xc3\xbcller's  lamp \xe2\x80\x93 caf\xc3\xa9", true);
  std::string output = fixture().dir + "/utf.tab";
  run_result r = run({output, "date=jan-1-2003"}, db_env({"QORX_SQLITE_DIR=" + dir}));
  ASSERT_EQ(r.status, 0) << r.err;
  c_irafinit(0, nullptr);
  IRAFPointer tp = c_tbtopn(output.c_str(), TMODE_READ, 0);
  ASSERT_EQ(c_iraferr(), 0);
  IRAFPointer comp = 0, comment = 0;
  c_tbcfnd1(tp, "COMPNAME", &comp);
  c_tbcfnd1(tp, "COMMENT", &comment);
  std::string found;
  for (int row = 1; row <= c_tbpsta(tp, TPAR_NROWS); ++row) {
    char name[64] = "", text[128] = "";
    c_tbegtt(tp, comp, row, name, 63);
    if (std::string(name) != "evil") continue;
    c_tbegtt(tp, comment, row, text, 127);
    found = text;
  }
  c_tbtclo(tp);
  unlink(output.c_str());
  EXPECT_EQ(found, "m\xc3\xbcller's lamp \xe2\x80\x93 caf\xc3\xa9");
}

// A file name as long as its database column (64 characters) reaches the
// tool whole; the FILENAME column of the output (50 characters) then cuts
// the path with warning 21, naming it whole.
TEST(Cli, SixtyFourCharacterFileNameArrivesWhole) {
  std::string name = std::string(59, 'L') + ".FITS";
  std::string dir = database_with(name, "long name", true);
  std::string lower = std::string(59, 'l') + ".fits";
  run_result r = run({"out.tab", "date=jan-1-2003"}, db_env({"QORX_SQLITE_DIR=" + dir, "VELM_DEBUG=1"}));
  EXPECT_NE(r.err.find("fname,compname = " + lower + ",evil"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cut to 50 characters: thru$" + lower + ")"), std::string::npos) << r.err;
}

}  // namespace
