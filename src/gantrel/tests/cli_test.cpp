// Runs the built gantrel program and checks its standard error and exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int err_pipe[2], out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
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
  };
  for (const auto& c : cases) {
    run_result r = run({"out.tab"}, c.env);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status) << c.err;
  }
}

}  // namespace
