// Runs the built gantrel program and checks its standard error and exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

TEST(Cli, MessagesAndExitStatus) {
  using V = std::vector<std::string>;
  struct {
    V args;
    V env;
    std::string err;
    int status;
  } cases[] = {
      {V{"v+"}, V{},
       "VELM task installation date (Mon Feb  4 2002)\nWrong number of arguments to task (0)\n", 1},
      {V{"v=yes", "out.tab"}, V{}, "VELM task installation date (Mon Feb  4 2002)\n", 0},
      {V{"v=YES", "out.tab"}, V{}, "", 0},
      {V{}, V{}, "Wrong number of arguments to task (0)\n", 1},
      {V{"a.tab", "b.tab"}, V{}, "Wrong number of arguments to task (2)\n", 1},
      {V{"v"}, V{}, "", 0},  // a bare v is the table name
      {V{"out.tab", "date=feb-30-2000"}, V{}, "Error in date format (feb-30-2000)\n", 1},
      {V{"out.tab", "date=jan-1-2100"}, V{}, "Error in date format (jan-1-2100)\n", 1},
      {V{"date=xyz-1-2000", "date=feb-4-2002", "out.tab"}, V{}, "Error in date format (xyz-1-2000)\n", 1},
      {V{"out.tab", "date=feb-4-2002"}, V{"VELM_DEBUG="}, "-DEBUG- (cut-off date = Feb 4 2002)\n", 0},
      {V{"out.tab", "date=apr-1-2000-12:00:00", "ext=fit"}, V{"VELM_DEBUG=1"},
       "-DEBUG- (cut-off date = Apr 1 2000 12:00:00 pm)\n", 0},
      {V{"out.tab"}, V{}, "", 0},  // no date: the present time
      {V{"out.tab", "unused=1"}, V{}, "", 0},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    run_result r = run(c.args, c.env);
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

}  // namespace
