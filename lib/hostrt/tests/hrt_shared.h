// A shared directory for tests of a second user acting while a file is
// changed: "grp/" is writable by a group and not sticky (a team's data),
// "private/" is the runner's own (0700) and holds "existing.txt" (0600),
// which no change made in grp/ may touch. The runner is root or an
// unprivileged user of the group; the co-user is another member of it.
// Tests run as root; each side runs in a child process with its ids set.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

inline constexpr uid_t kCoUser = 65534;     // the other member of the group
inline constexpr uid_t kUserRunner = 65533;  // an unprivileged runner
inline constexpr gid_t kTeam = 65534;       // the group both belong to

struct shared_dir {
    std::string base;   // holds grp/ and private/
    uid_t runner = 0;   // who runs the change: 0 or kUserRunner

    std::string grp() const { return base + "/grp"; }
    std::string priv() const { return base + "/private"; }
};

inline shared_dir make_shared_dir(uid_t runner)
{
    namespace fs = std::filesystem;
    shared_dir d;
    d.runner = runner;
    char tmpl[] = "/tmp/hrtsharedXXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        std::abort();
    d.base = tmpl;
    ::chmod(d.base.c_str(), 0755);
    fs::create_directory(d.grp());
    if (::chown(d.grp().c_str(), 0, kTeam) != 0 || ::chmod(d.grp().c_str(), 0770) != 0)
        std::abort();
    fs::create_directory(d.priv());
    std::ofstream(d.priv() + "/existing.txt") << "secret\n";
    if (::chown(d.priv().c_str(), runner, kTeam) != 0 || ::chmod(d.priv().c_str(), 0700) != 0 ||
        ::chown((d.priv() + "/existing.txt").c_str(), runner, kTeam) != 0 ||
        ::chmod((d.priv() + "/existing.txt").c_str(), 0600) != 0)
        std::abort();
    return d;
}

inline void remove_shared_dir(const shared_dir& d)
{
    std::error_code ec;
    std::filesystem::remove_all(d.base, ec);
}

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs body in a child process as uid (group kTeam); its exit status, or
// -1 when it did not exit. body returns the status.
inline int run_as(uid_t uid, const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (uid != 0) {
            const gid_t g = kTeam;
            if (::setgroups(1, &g) != 0 || ::setgid(kTeam) != 0 || ::setuid(uid) != 0)
                std::_Exit(120);
        }
        ::alarm(30);
        const int rc = body();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

// The co-user's act; true when it did all it meant to.
inline bool co_user(const std::function<bool()>& act)
{
    return run_as(kCoUser, [&] { return act() ? 0 : 1; }) == 0;
}
