// Replacing a file by a new one built beside it (hrt_replace.h).
#include "lib/hostrt/hrt_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

constexpr int kMaxLinks = 40;         // symbolic links followed before a loop is assumed
constexpr int kTries = 100;           // fresh names tried when one is taken
constexpr size_t kRandChars = 8;      // random characters of a temporary's name
constexpr size_t kCheckChars = 4;     // characters checking them
constexpr size_t kMaxSweepEntries = 4;  // files a private directory may hold and still be swept
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string dir_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string leaf_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The check characters of a name: they tie the random part to the prefix,
// the process and the user, so that a file a person named is not taken for
// a temporary by accident.
std::string check_of(const char* prefix, long pid, const std::string& rand)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 16777619u;
        }
        h ^= 0xFF;
        h *= 16777619u;
    };
    mix(prefix);
    mix(std::to_string(pid));
    mix(rand);
    mix(std::to_string(static_cast<unsigned long>(::geteuid())));
    std::string out;
    for (size_t i = 0; i < kCheckChars; ++i) {
        out.push_back(kAlphabet[h % 36]);
        h /= 36;
    }
    return out;
}

std::string random_chars()
{
    unsigned char b[kRandChars];
    size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            hrt_errorf(HRT_ERR_TEMPNAME, "cannot make a temporary file name: %s", std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    std::string s;
    for (unsigned char c : b)
        s.push_back(kAlphabet[c % 36]);
    return s;
}

std::string make_name(const char* prefix, long pid, const char* ext)
{
    const std::string rand = random_chars();
    return std::string(prefix) + std::to_string(pid) + "_" + rand + check_of(prefix, pid, rand) + ext;
}

// The maker's pid when file has this code's name form for prefix and ext;
// 0 otherwise.
long temp_pid(const std::string& file, const char* prefix, const char* ext)
{
    const std::string p = prefix, e = ext;
    if (file.size() < p.size() + e.size() || file.compare(0, p.size(), p) != 0)
        return 0;
    if (file.compare(file.size() - e.size(), e.size(), e) != 0)
        return 0;
    const std::string mid = file.substr(p.size(), file.size() - p.size() - e.size());
    const size_t us = mid.find('_');
    if (us == std::string::npos || us == 0 || us > 10 || mid.size() != us + 1 + kRandChars + kCheckChars)
        return 0;
    long long pid = 0;
    for (size_t i = 0; i < us; ++i) {
        if (mid[i] < '0' || mid[i] > '9')
            return 0;
        pid = pid * 10 + (mid[i] - '0');
    }
    if (pid <= 0 || pid > INT_MAX)
        return 0;
    const std::string rand = mid.substr(us + 1, kRandChars);
    for (char c : rand)
        if (std::strchr(kAlphabet, c) == nullptr || c == 0)
            return 0;
    if (mid.substr(us + 1 + kRandChars) != check_of(prefix, static_cast<long>(pid), rand))
        return 0;
    return static_cast<long>(pid);
}

bool process_gone(long pid)
{
    return pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Opens what lstat found at path without following a link or blocking on a
// special file, and only when it is still that object; -1 otherwise.
int open_same(const std::string& path, const struct stat& st, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now{};
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A regular file of ours that only this name holds.
bool ours(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Removes a regular temporary file when no process holds its lock.
void sweep_file(const std::string& path, const struct stat& st)
{
    if (!ours(st))
        return;
    const int fd = open_same(path, st, O_RDONLY);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(path.c_str());
    ::close(fd);
}

// Removes a private directory whose lock nobody holds, with the few regular
// files of ours inside it; anything else inside keeps it.
void sweep_dir(const std::string& path, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return;
    const int fd = open_same(path, st, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> files;
    bool keep = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat fst{};
        if (::fstatat(fd, n.c_str(), &fst, AT_SYMLINK_NOFOLLOW) != 0 || !ours(fst) ||
            files.size() >= kMaxSweepEntries) {
            keep = true;
            break;
        }
        files.push_back(n);
    }
    if (!keep) {
        for (const auto& n : files)
            ::unlinkat(fd, n.c_str(), 0);
        ::rmdir(path.c_str());
    }
    ::closedir(d);
}

void sync_dir(const std::string& dir, const std::string& target)
{
    const std::string d = dir.empty() ? "." : dir;
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fsync(fd) != 0 && errno != EINVAL)
            err = errno;
        ::close(fd);
    }
    if (err != 0)
        hrt_errorf(HRT_ERR_WRITE, "%s was replaced but its directory could not be synced: %s", target.c_str(),
                   std::strerror(err));
}

mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void release(hrt_replace& r)
{
    if (r.fd >= 0)
        ::close(r.fd);
    r.fd = -1;
    if (!r.temp.empty())
        hrt_take_reserved(r.temp);
    r.temp.clear();
    r.pdir.clear();
}

}  // namespace

hrt_replace::hrt_replace(hrt_replace&& o) noexcept
    : target(std::move(o.target)), temp(std::move(o.temp)), pdir(std::move(o.pdir)), fd(o.fd),
      existed(o.existed), no_replace(o.no_replace), old(o.old), dev(o.dev), ino(o.ino)
{
    o.fd = -1;
    o.temp.clear();
    o.pdir.clear();
}

hrt_replace& hrt_replace::operator=(hrt_replace&& o) noexcept
{
    if (this != &o) {
        hrt_replace_abort(*this);
        target = std::move(o.target);
        temp = std::move(o.temp);
        pdir = std::move(o.pdir);
        fd = o.fd;
        existed = o.existed;
        no_replace = o.no_replace;
        old = o.old;
        dev = o.dev;
        ino = o.ino;
        o.fd = -1;
        o.temp.clear();
        o.pdir.clear();
    }
    return *this;
}

hrt_replace::~hrt_replace()
{
    hrt_replace_abort(*this);
}

std::string hrt_replace_resolve(const std::string& name)
{
    std::string p = name;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0)
            hrt_errorf(HRT_ERR_OPEN, "cannot read the link %s: %s", p.c_str(), std::strerror(errno));
        const std::string to(buf.data(), static_cast<size_t>(n));
        p = !to.empty() && to[0] == '/' ? to : dir_of(p) + to;
    }
    hrt_errorf(HRT_ERR_OPEN, "too many levels of symbolic links (%s)", name.c_str());
}

std::string hrt_replace_temp_name(const char* prefix, long pid, const char* ext)
{
    return make_name(prefix, pid, ext);
}

void hrt_replace_sweep(const std::string& dir, const char* prefix, const char* ext)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        const long pid = temp_pid(n, prefix, ext);
        const long dpid = temp_pid(n, prefix, "");
        if ((pid != 0 && process_gone(pid)) || (dpid != 0 && process_gone(dpid)))
            names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + n;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && temp_pid(n, prefix, ext) != 0)
            sweep_file(path, st);
        else if (S_ISDIR(st.st_mode) && temp_pid(n, prefix, "") != 0)
            sweep_dir(path, st);
    }
}

void hrt_replace_begin(hrt_replace& r, const std::string& name, const char* prefix, const char* ext, int form)
{
    hrt_replace_abort(r);
    r.target = hrt_replace_resolve(name);
    r.existed = ::lstat(r.target.c_str(), &r.old) == 0;
    if (r.existed && !S_ISREG(r.old.st_mode))
        hrt_errorf(HRT_ERR_OPEN, "cannot replace %s: not a regular file", r.target.c_str());
    if (r.existed && r.old.st_nlink > 1)
        hrt_errorf(HRT_ERR_OPEN,
                   "cannot replace %s: the file has %lu hard links, which would keep the old content",
                   r.target.c_str(), static_cast<unsigned long>(r.old.st_nlink));
    const std::string dir = dir_of(r.target);
    hrt_replace_sweep(dir, prefix, ext);
    const long pid = static_cast<long>(::getpid());
    for (int i = 0; i < kTries; ++i) {
        if (form == HRT_REPLACE_DIR) {
            const std::string pdir = dir + make_name(prefix, pid, "");
            if (::mkdir(pdir.c_str(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            const int fd = ::open(pdir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                ::rmdir(pdir.c_str());
                break;
            }
            ::flock(fd, LOCK_EX | LOCK_NB);
            r.fd = fd;
            r.pdir = pdir;
            r.temp = pdir + "/" + leaf_of(name);
            return;
        }
        const std::string temp = dir + make_name(prefix, pid, ext);
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        struct stat st{};
        ::fstat(fd, &st);
        r.fd = fd;
        r.temp = temp;
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        // The run-time's new-file open may take this empty file over.
        hrt_reserve_name(temp);
        return;
    }
    hrt_errorf(HRT_ERR_TEMPNAME, "cannot make a temporary file beside %s: %s", r.target.c_str(),
               std::strerror(errno));
}

void hrt_replace_fill(hrt_replace& r, const std::string& from)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", from.c_str());
    int err = ::ftruncate(r.fd, 0) == 0 && ::lseek(r.fd, 0, SEEK_SET) == 0 ? 0 : errno;
    static char buf[65536];
    while (err == 0) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_WRITE)) {
                hrt_fault_tear(r.fd, buf + done, static_cast<size_t>(n - done), -1);
                err = ENOSPC;
                break;
            }
            const ssize_t w = ::write(r.fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : EIO;
            else
                done += w;
        }
    }
    ::close(in);
    if (err != 0)
        hrt_errorf(HRT_ERR_COPY, "cannot copy %s to %s: %s", from.c_str(), r.temp.c_str(), std::strerror(err));
}

namespace {

void commit(hrt_replace& r, bool durable)
{
    if (r.temp.empty())
        hrt_errorf(HRT_ERR_RENAME, "no new file to put in place of %s", r.target.c_str());
    // The name must still lead to the file made for it; in directory form
    // the caller made it, inside the directory nobody else may enter.
    struct stat st{};
    int fd = r.fd;
    bool own_fd = false;
    if (::lstat(r.temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        hrt_errorf(HRT_ERR_RENAME, "the new file %s is missing or not a regular file; %s left as it was",
                   r.temp.c_str(), r.target.c_str());
    if (!r.pdir.empty()) {
        fd = open_same(r.temp, st, O_RDONLY);
        own_fd = true;
    } else if (st.st_dev != r.dev || st.st_ino != r.ino) {
        fd = -1;
    }
    if (fd < 0)
        hrt_errorf(HRT_ERR_RENAME, "the new file %s was replaced by another; %s left as it was", r.temp.c_str(),
                   r.target.c_str());
    auto fail = [&](int code, const char* what, int e) {
        if (own_fd)
            ::close(fd);
        hrt_errorf(code, "cannot %s %s: %s", what, r.temp.c_str(), std::strerror(e));
    };

    bool owner_kept = true, group_kept = true;
    mode_t mode = new_file_mode();
    if (r.existed) {
        mode = r.old.st_mode & 07777;
        if (st.st_uid != r.old.st_uid || st.st_gid != r.old.st_gid) {
            if (::fchown(fd, r.old.st_uid, r.old.st_gid) != 0) {
                owner_kept = st.st_uid == r.old.st_uid;
                group_kept = ::fchown(fd, static_cast<uid_t>(-1), r.old.st_gid) == 0 || st.st_gid == r.old.st_gid;
            }
        }
        // A set-id bit must not come to a file of another owner or group.
        if (!owner_kept)
            mode &= ~static_cast<mode_t>(S_ISUID);
        if (!group_kept)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (::fchmod(fd, mode) != 0)
        fail(HRT_ERR_WRITE, "set the mode of", errno);
    if (durable && ::fsync(fd) != 0)
        fail(HRT_ERR_WRITE, "sync", errno);
    if (own_fd)
        ::close(fd);
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_RENAME))
        hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(),
                   std::strerror(EIO));
    if (r.no_replace) {
        // A hard link fails on an existing name where a rename would replace it.
        if (::link(r.temp.c_str(), r.target.c_str()) != 0) {
            if (errno == EEXIST)
                hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", r.target.c_str());
            hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(),
                       std::strerror(errno));
        }
        ::unlink(r.temp.c_str());
    } else if (::rename(r.temp.c_str(), r.target.c_str()) != 0) {
        hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(),
                   std::strerror(errno));
    }
    const std::string pdir = r.pdir;
    const std::string target = r.target;
    release(r);
    if (!pdir.empty())
        ::rmdir(pdir.c_str());
    if (!owner_kept || !group_kept) {
        char msg[HRT_ERRMSG_MAX + 1];
        std::snprintf(msg, sizeof msg, "%s now belongs to user %lu, group %lu (was %lu, %lu): not allowed to keep them",
                      target.c_str(), static_cast<unsigned long>(st.st_uid),
                      static_cast<unsigned long>(group_kept ? r.old.st_gid : st.st_gid),
                      static_cast<unsigned long>(r.old.st_uid), static_cast<unsigned long>(r.old.st_gid));
        hrt_print_warning(msg, HRT_ERR_OWNER);
    }
    if (durable)
        sync_dir(dir_of(target), target);
}

}  // namespace

void hrt_replace_commit(hrt_replace& r)
{
    commit(r, true);
}

void hrt_replace_commit_unsynced(hrt_replace& r)
{
    commit(r, false);
}

void hrt_replace_sync(const std::string& target)
{
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (err == ENOENT)
        return;  // removed since: nothing of it is left to keep
    if (fd >= 0) {
        if (::fsync(fd) != 0)
            err = errno;
        ::close(fd);
    }
    if (err != 0)
        hrt_errorf(HRT_ERR_WRITE, "cannot sync %s: %s", target.c_str(), std::strerror(err));
    sync_dir(dir_of(target), target);
}

void hrt_replace_abort(hrt_replace& r)
{
    if (!r.temp.empty()) {
        struct stat st{};
        if (::lstat(r.temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (!r.pdir.empty() || (st.st_dev == r.dev && st.st_ino == r.ino)))
            ::unlink(r.temp.c_str());
    }
    const std::string pdir = r.pdir;
    release(r);
    if (!pdir.empty())
        ::rmdir(pdir.c_str());
}
