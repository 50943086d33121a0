// The peer program as a test's launcher: the environment it gives the
// command, its exit status, and that nothing outlives it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The exit status as a shell would report it: a peer ended by a signal gives 128 plus the signal
// number.
struct PeerRun {
  int status = -1;        // exit status of the peer program
  double seconds = 0;     // how long it ran
};

// Runs the peer program with `args`, waiting at most `limit_s` seconds.
PeerRun run_peer(const std::vector<std::string>& args, int limit_s = 30) {
  auto start = std::chrono::steady_clock::now();
  // The child becomes the peer program, so the pid that is waited for is the peer's own. The
  // pointers in argv borrow from args, which the child's copy of memory keeps until execv replaces
  // it. A failed execv shows up as status 127.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TDSPEER_PROGRAM));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TDSPEER_PROGRAM, argv.data());
    ::_exit(127);
  }
  PeerRun r;
  int wstatus = 0;
  for (;;) {
    // WNOHANG makes waitpid return 0 while the peer still runs, so the loop gets to check the
    // limit every 20 ms.
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limit_s)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the peer program did not end in " << limit_s << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A peer killed at the limit was reaped by the blocking waitpid, so it ends up here as 128 + 9 =
  // 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// A file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Signal 0 delivers nothing and only checks that the pid exists. A refusal for lack of permission
// still means a live process. A process that has ended but is not yet reaped counts as alive too.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class Launcher : public ::testing::Test {
 protected:
  // The variables are set in the test's own process and reach the peer through fork and execv. The
  // pid and test name in the path keep concurrent runs apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tdspeer_launcher_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ::setenv("TMPDIR", dir_.c_str(), 1);  // where the peer makes its own directory
    ::setenv("QORX_SQLITE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    ::unsetenv("QORX_SQLITE_DIR");
    fs::remove_all(dir_);
  }
  // Entries the peer left in TMPDIR (its own directory must be gone).
  int leftovers() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // rfind from position 0 is a prefix test, and a match adds 1. The tests' own files, such as
      // env.txt, do not count.
      n += e.path().filename().string().rfind("tdspeer.", 0) == 0;
    }
    return n;
  }
  fs::path dir_;
};

TEST_F(Launcher, CommandGetsThePeersAddressAndItsStatusIsThePeers) {
  fs::path out = dir_ / "env.txt";
  // ${QORX_SQLITE_DIR-unset} prints "unset" only if the variable is absent; one set to nothing
  // would print an empty field.
  std::string script =
      "echo \"$DSQUERY|$TDSPEER_SERVER|$TDSPEER_PORT|$TDSVER|${QORX_SQLITE_DIR-unset}|"
      "$TDSPEER_DBDIR|$TDSPEER_CONTROL\" > " + out.string() + "; exit 7";
  PeerRun r = run_peer({"--", "/bin/sh", "-c", script});
  EXPECT_EQ(r.status, 7);
  std::string got = slurp(out);
  std::vector<std::string> f;
  std::size_t at = 0;
  // Splits at each bar and keeps empty fields: "a||b" gives "a", "" and "b". The field after the
  // last bar is added below, without the newline from echo.
  for (std::size_t bar; (bar = got.find('|', at)) != std::string::npos; at = bar + 1) {
    f.push_back(got.substr(at, bar - at));
  }
  f.push_back(got.substr(at, got.find('\n', at) - at));
  ASSERT_EQ(f.size(), 7u) << got;
  EXPECT_EQ(f[0].rfind("127.0.0.1:", 0), 0u) << got;
  EXPECT_EQ(f[1], f[0]);
  EXPECT_EQ(f[0], "127.0.0.1:" + f[2]);
  EXPECT_EQ(f[3], "5.0");
  EXPECT_EQ(f[4], "unset");  // the command's own calls go through FreeTDS
  // TMPDIR was pointed at dir_, so the peer's own directory must lie directly in it.
  EXPECT_EQ(fs::path(f[5]).parent_path(), dir_);
  EXPECT_EQ(fs::path(f[6]).parent_path(), fs::path(f[5]));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Launcher, DatabaseDirectoryCanBeGiven) {
  fs::path db = dir_ / "dbs";
  fs::create_directories(db);
  fs::path out = dir_ / "dbdir.txt";
  PeerRun r = run_peer({"--dbdir", db.string(), "--", "/bin/sh", "-c",
                    "echo \"$TDSPEER_DBDIR\" > " + out.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(slurp(out), db.string() + "\n");
  EXPECT_TRUE(fs::exists(db));  // a given directory is kept
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Launcher, TimeoutEndsTheCommandAndEverythingItStarted) {
  // The shell writes its own pid and then that of the sleep. The wait keeps it running, so only
  // the timeout can end the command early.
  fs::path pids = dir_ / "pids.txt";
  // The shell starts a background sleep and waits: both must be gone.
  std::string script = "sleep 60 & echo $$ $! > " + pids.string() + "; wait";
  PeerRun r = run_peer({"--timeout", "1", "--", "/bin/sh", "-c", script});
  EXPECT_EQ(r.status, 125);
  EXPECT_LT(r.seconds, 10);
  std::istringstream in(slurp(pids));
  pid_t shell = 0, sleeper = 0;
  // Stops the test if the pids are missing: kill with pid 0 addresses the caller's own process
  // group, so alive(0) would be true.
  ASSERT_TRUE(in >> shell >> sleeper);
  // Killed processes stay visible until they are reaped, so they get up to 100 × 20 ms = 2 s to
  // disappear.
  for (int k = 0; k < 100 && (alive(shell) || alive(sleeper)); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(alive(shell));
  EXPECT_FALSE(alive(sleeper));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Launcher, CommandThatCannotRunAndBadOptions) {
  // 127 means the command could not be started; 125 means the peer turned down its own options,
  // including an option without its value.
  EXPECT_EQ(run_peer({"--", "/nonexistent/command"}).status, 127);
  EXPECT_EQ(run_peer({"--timeout", "0", "--", "/bin/true"}).status, 125);
  EXPECT_EQ(run_peer({"--deadlock", "x", "--", "/bin/true"}).status, 125);
  EXPECT_EQ(run_peer({"--bogus", "1", "--", "/bin/true"}).status, 125);
  EXPECT_EQ(run_peer({"--idle"}).status, 125);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Launcher, WithoutCommandItStopsWhenIdle) {
  fs::path port = dir_ / "port.txt";
  PeerRun r = run_peer({"--idle", "1", "--port-file", port.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(r.seconds, 10);
  // atoi gives 0 for empty text, so a port file that was never written fails the first check.
  int n = std::atoi(slurp(port).c_str());
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 65536);
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
