// tdspeer: the TDS 5.0 test peer as a program.
//
//   tdspeer [options] [-- command [args...]]
//
// Listens on 127.0.0.1 on a port of the system's choice and serves TDS 5.0
// over the embedded client. With a command, it runs the command with the
// peer's address in its environment, serves it until it ends, and exits with
// its status: a test wrapped this way starts and stops the peer by itself.
// Without a command it serves until idle for the idle timeout or until
// SIGTERM/SIGINT.
//
// Options:
//   --users FILE      accept only the "user password" lines of FILE
//   --dbdir DIR       the embedded client's databases (QORX_SQLITE_DIR); by
//                     default an empty temporary directory, removed at the end
//   --deadlock N[:TEXT]  answer the next N requests (holding TEXT) with deadlock 1205
//   --timeout SEC     end the command (and its process group) after SEC seconds
//   --idle SEC        close clients idle this long, and stop when without any
//   --port-file FILE  write the port number to FILE once listening
//
// Environment given to the command:
//   DSQUERY, TDSPEER_SERVER  "127.0.0.1:PORT", the server name for FreeTDS
//   TDSPEER_PORT             the port
//   TDSVER                   "5.0"
//   TDSPEER_DBDIR            the directory of the databases the peer serves
//   TDSPEER_CONTROL          a file the command may write to steer the peer
//                            (lines "deadlock N [TEXT]"); write it whole, e.g.
//                            to another name and rename it
//   TDSPEER_USERS            the users file, when given
// and QORX_SQLITE_DIR removed, so that the command's own DB-Library calls go
// through FreeTDS.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tdspeer/peer_engine_dbc.h"
#include "tests/tdspeer/peer_fixture.h"
#include "tests/tdspeer/peer_server.h"

namespace {

constexpr int kExitPeerFailure = 125;  // the peer itself could not run
constexpr int kStepMs = 100;           // longest wait of one loop turn
constexpr int kKillGraceMs = 2000;     // SIGTERM to SIGKILL

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

struct Options {
  tdspeer::PeerSettings settings;
  std::string dbdir;
  std::string port_file;
  int timeout_s = 600;
  std::vector<std::string> command;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "tdspeer: %s\nusage: tdspeer [--users FILE] [--dbdir DIR] [--deadlock N[:TEXT]] "
               "[--timeout SEC] [--idle SEC] [--port-file FILE] [-- command [args...]]\n",
               why);
  return kExitPeerFailure;
}

bool parse_int(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_args(int argc, char** argv, Options& o, const char*& why) {
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--") {
      for (++k; k < argc; ++k) o.command.push_back(argv[k]);
      break;
    }
    if (k + 1 >= argc) {
      why = "option without a value";
      return false;
    }
    const char* v = argv[++k];
    if (a == "--users") {
      o.settings.users_file = v;
    } else if (a == "--dbdir") {
      o.dbdir = v;
    } else if (a == "--port-file") {
      o.port_file = v;
    } else if (a == "--deadlock") {
      std::string s = v;
      std::size_t colon = s.find(':');
      std::string n = s.substr(0, colon);
      if (!parse_int(n.c_str(), 0, 1000, o.settings.deadlock_count)) {
        why = "--deadlock wants a count from 0 to 1000";
        return false;
      }
      if (colon != std::string::npos) o.settings.deadlock_match = s.substr(colon + 1);
    } else if (a == "--timeout") {
      if (!parse_int(v, 1, 86400, o.timeout_s)) {
        why = "--timeout wants seconds from 1 to 86400";
        return false;
      }
    } else if (a == "--idle") {
      int s = 0;
      if (!parse_int(v, 1, 86400, s)) {
        why = "--idle wants seconds from 1 to 86400";
        return false;
      }
      o.settings.idle_timeout_ms = s * 1000;
    } else {
      why = "unknown option";
      return false;
    }
  }
  return true;
}

// Starts the command in its own process group; -1 when it cannot start.
pid_t start_command(const Options& o, const tdspeer::Peer& peer, const std::string& dbdir) {
  std::string server = "127.0.0.1:" + std::to_string(peer.port);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Child: dies with the peer, whatever ends it.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kExitPeerFailure);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::unsetenv("QORX_SQLITE_DIR");
  ::setenv("DSQUERY", server.c_str(), 1);
  ::setenv("TDSPEER_SERVER", server.c_str(), 1);
  ::setenv("TDSPEER_PORT", std::to_string(peer.port).c_str(), 1);
  ::setenv("TDSVER", "5.0", 1);
  ::setenv("TDSPEER_DBDIR", dbdir.c_str(), 1);
  ::setenv("TDSPEER_CONTROL", peer.settings.control_file.c_str(), 1);
  if (!peer.settings.users_file.empty()) {
    ::setenv("TDSPEER_USERS", peer.settings.users_file.c_str(), 1);
  }
  std::vector<char*> args;
  for (const auto& a : o.command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::fprintf(stderr, "tdspeer: cannot run %s: %s\n", args[0], std::strerror(errno));
  ::_exit(127);
}

int exit_status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return kExitPeerFailure;
}

// Ends the command's process group and reaps the command.
int stop_command(pid_t pid) {
  ::kill(-pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillGraceMs);
  int wstatus = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) return exit_status_of(wstatus);
    ::usleep(20000);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &wstatus, 0);
  return exit_status_of(wstatus);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const char* why_args = nullptr;
  if (!parse_args(argc, argv, o, why_args)) return usage(why_args);

  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  // A private directory for the control file and, by default, the databases.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tdspeer.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    std::fprintf(stderr, "tdspeer: cannot make a directory %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    return kExitPeerFailure;
  }
  std::string rundir = buf.data();
  std::string dbdir = o.dbdir.empty() ? rundir : o.dbdir;
  o.settings.control_file = rundir + "/control";
  ::setenv("QORX_SQLITE_DIR", dbdir.c_str(), 1);

  int status = kExitPeerFailure;
  std::string why;
  tdspeer::Peer peer;
  peer.settings = o.settings;
  peer.engine = tdspeer::dbc_engine(why);
  if (peer.engine != nullptr) tdspeer::peer_fixture_setup();
  if (peer.engine == nullptr || !tdspeer::peer_listen(peer, why)) {
    std::fprintf(stderr, "tdspeer: %s\n", why.c_str());
  } else {
    std::fprintf(stderr, "tdspeer: listening on 127.0.0.1:%d, databases in %s\n", peer.port,
                 dbdir.c_str());
    bool port_ok = true;
    if (!o.port_file.empty()) {
      std::ofstream pf(o.port_file);
      pf << peer.port << "\n";
      port_ok = static_cast<bool>(pf);
      if (!port_ok) std::fprintf(stderr, "tdspeer: cannot write %s\n", o.port_file.c_str());
    }
    if (port_ok && o.command.empty()) {
      while (!g_stop && tdspeer::peer_step(peer, kStepMs)) {
      }
      status = 0;
    } else if (port_ok) {
      pid_t pid = start_command(o, peer, dbdir);
      if (pid < 0) {
        std::fprintf(stderr, "tdspeer: fork: %s\n", std::strerror(errno));
      } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_s);
        bool done = false;
        while (!done) {
          tdspeer::peer_step(peer, kStepMs);
          int wstatus = 0;
          if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
            status = exit_status_of(wstatus);
            done = true;
          } else if (g_stop || std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "tdspeer: %s; ending the command\n",
                         g_stop ? "stopped" : "time is up");
            stop_command(pid);
            status = kExitPeerFailure;
            done = true;
          }
        }
      }
    }
  }
  tdspeer::peer_close(peer);
  std::error_code ec;
  std::filesystem::remove_all(rundir, ec);
  return status;
}
