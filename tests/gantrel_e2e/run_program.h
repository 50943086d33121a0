// Running a built program from an end-to-end test: its exit status and what
// it printed, with the environment given and nothing else inherited but the
// sanitizer's options.
#pragma once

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
// prints much cannot block on a full pipe.
inline run_result run(std::vector<std::string> args, std::vector<std::string> env, const std::string& scratch) {
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::string out = scratch + "/stdout", err = scratch + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, slurp(out), slurp(err)};
}

}  // namespace e2e
