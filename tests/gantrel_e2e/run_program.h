// Running a built program from an end-to-end test: its exit status and what
// it printed, with the environment given and nothing else inherited but the
// sanitizer's options.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

struct run_result {
  int status;       // exit status, -1 when the program did not exit
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's output goes through files in `scratch`, so a program that
// prints much cannot block on a full pipe. `fsize` limits the size of the
// files the program writes (bytes), as a quota or `ulimit -f` would; its
// messages then come through a pipe, which no such limit cuts, and its
// standard output is dropped.
inline run_result run(std::vector<std::string> args, std::vector<std::string> env, const std::string& scratch,
                      rlim_t fsize = RLIM_INFINITY) {
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::string out = scratch + "/stdout", err = scratch + "/stderr";
  const bool limited = fsize != RLIM_INFINITY;
  int pipefd[2] = {-1, -1};
  if (limited && pipe(pipefd) != 0) return {-1, "", "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    if (limited) {
      if (!freopen("/dev/null", "w", stdout) || dup2(pipefd[1], 2) < 0) _exit(126);
      close(pipefd[0]);
      close(pipefd[1]);
      struct rlimit lim{fsize, fsize};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    } else if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) {
      _exit(126);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string piped;
  if (limited) {
    close(pipefd[1]);
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (limited) return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, "", piped};
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, slurp(out), slurp(err)};
}

}  // namespace e2e
