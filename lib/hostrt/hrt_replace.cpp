// Replacing a file by a new one built beside it (hrt_replace.h).
#include "lib/hostrt/hrt_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens what fstatat found as `name` in dir without following a link or
// blocking on a special file, and only when it is still that object; -1
// otherwise.
int open_same(int dir, const std::string& name, const struct stat& st, int flags)
{
    const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now{};
    if (::fstat(fd, &now) != 0 || !same_file(now, st)) {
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

// The mark a private directory's maker leaves in it: the directory's own
// device and inode. Only the directory's owner can write into it (mode
// 0700), so a directory that holds a mark naming itself was made here, and
// another directory of the same owner renamed to a temporary's name (which
// anyone can form) is not taken for one.
const char kMarkName[] = ".hrt_replace_mark";

std::string mark_text(const struct stat& st)
{
    return "private directory " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + "\n";
}

bool write_mark(int pfd, const struct stat& st)
{
    const int fd = ::openat(pfd, kMarkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = mark_text(st);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool has_mark(int pfd, const struct stat& st)
{
    struct stat mst{};
    if (::fstatat(pfd, kMarkName, &mst, AT_SYMLINK_NOFOLLOW) != 0 || !ours(mst))
        return false;
    const int fd = open_same(pfd, kMarkName, mst, O_RDONLY);
    if (fd < 0)
        return false;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == mark_text(st);
}

// The mark a temporary file's maker writes into its attributes through
// the descriptor it was created on: the file's own device and inode. The
// name form proves nothing (anyone can compute it), and a user who may
// rename the owner's file in a shared directory may not set an attribute
// on it without leave to write it, so only a file carrying a mark that
// names itself was made here. The commit takes the mark off before the
// rename: a table renamed back to a temporary's old name is not one.
// Where the file system keeps no such attributes no mark is written, and
// what a killed process leaves there is kept.
const char kMarkAttr[] = "user.hrt_replace_temp";

std::string temp_mark(const struct stat& st)
{
    return "temporary " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool has_temp_mark(int fd, const struct stat& st)
{
    const std::string want = temp_mark(st);
    char buf[128];
    const ssize_t n = ::fgetxattr(fd, kMarkAttr, buf, sizeof buf);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == want;
}

// Removes a regular temporary file that carries its maker's mark, when no
// process holds its lock.
void sweep_file(int dir, const std::string& name, const struct stat& st)
{
    if (!ours(st))
        return;
    const int fd = open_same(dir, name, st, O_RDONLY);
    if (fd < 0)
        return;
    struct stat now{};
    if (has_temp_mark(fd, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st))
        ::unlinkat(dir, name.c_str(), 0);
    ::close(fd);
}

// Removes a private directory that carries its maker's mark and whose lock
// nobody holds, with the few regular files of ours inside it; anything else
// inside keeps it.
void sweep_dir(int dir, const std::string& name, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return;
    const int fd = open_same(dir, name, st, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !has_mark(fd, st)) {
        ::close(fd);
        return;
    }
    const int lfd = ::dup(fd);
    DIR* d = lfd < 0 ? nullptr : ::fdopendir(lfd);
    if (d == nullptr) {
        if (lfd >= 0)
            ::close(lfd);
        ::close(fd);
        return;
    }
    std::vector<std::string> files;
    bool keep = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n == kMarkName)
            continue;
        struct stat fst{};
        if (::fstatat(fd, n.c_str(), &fst, AT_SYMLINK_NOFOLLOW) != 0 || !ours(fst) ||
            files.size() >= kMaxSweepEntries) {
            keep = true;
            break;
        }
        files.push_back(n);
    }
    ::closedir(d);
    if (!keep) {
        for (const auto& n : files)
            ::unlinkat(fd, n.c_str(), 0);
        ::unlinkat(fd, kMarkName, 0);
        struct stat now{};
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st))
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
}

void sweep_at(int dir, const char* prefix, const char* ext)
{
    const int lfd = ::dup(dir);
    DIR* d = lfd < 0 ? nullptr : ::fdopendir(lfd);
    if (d == nullptr) {
        if (lfd >= 0)
            ::close(lfd);
        return;
    }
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
        struct stat st{};
        if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && temp_pid(n, prefix, ext) != 0)
            sweep_file(dir, n, st);
        else if (S_ISDIR(st.st_mode) && temp_pid(n, prefix, "") != 0)
            sweep_dir(dir, n, st);
    }
}

mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void (*g_hook)(int, const hrt_replace&) = nullptr;

void hook(int at, const hrt_replace& r)
{
    if (g_hook != nullptr)
        g_hook(at, r);
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Removes the private directory when it is still the one made (its mark
// first, so that an empty directory is left); never raises.
void remove_private_dir(hrt_replace& r)
{
    if (r.pleaf.empty() || r.dirfd < 0)
        return;
    if (r.fd >= 0)
        ::unlinkat(r.fd, kMarkName, 0);
    struct stat now{};
    if (::fstatat(r.dirfd, r.pleaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) &&
        same_file(now, r.pst))
        ::unlinkat(r.dirfd, r.pleaf.c_str(), AT_REMOVEDIR);
}

void release(hrt_replace& r)
{
    close_fd(r.fd);
    close_fd(r.dirfd);
    if (!r.temp.empty())
        hrt_take_reserved(r.temp);
    r.temp.clear();
    r.pdir.clear();
    r.leaf.clear();
    r.pleaf.clear();
}

// The extended attributes of the file open as fd: names and values. False
// when they cannot be read.
bool read_attrs(int fd, std::vector<std::pair<std::string, std::string>>& out)
{
    out.clear();
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<size_t>(n) + 1);
    n = ::flistxattr(fd, names.data(), names.size());
    if (n < 0)
        return false;
    for (ssize_t i = 0; i < n;) {
        const std::string name(names.data() + i);
        i += static_cast<ssize_t>(name.size()) + 1;
        if (name.empty())
            continue;
        ssize_t v = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (v < 0)
            return false;
        std::string value(static_cast<size_t>(v), '\0');
        v = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (v < 0)
            return false;
        value.resize(static_cast<size_t>(v));
        out.emplace_back(name, value);
    }
    return true;
}

// Gives the new file (to) the extended attributes of the old one (from):
// its access lists among them. Names of those that could not be given are
// added to lost.
void copy_attrs(int from, int to, std::string& lost)
{
    std::vector<std::pair<std::string, std::string>> want, have;
    if (!read_attrs(from, want)) {
        lost += lost.empty() ? "(unreadable)" : ", (unreadable)";
        return;
    }
    read_attrs(to, have);
    auto add_lost = [&lost](const std::string& n) { lost += (lost.empty() ? "" : ", ") + n; };
    // Attributes the new file was born with (a directory's default access
    // list) that the old file did not have.
    for (const auto& [name, value] : have) {
        if (name == kMarkAttr)
            continue;  // the commit takes it off last
        bool kept = false;
        for (const auto& w : want)
            kept = kept || w.first == name;
        if (!kept && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            add_lost("-" + name);
    }
    for (const auto& [name, value] : want) {
        if (name == kMarkAttr)
            continue;  // a table is no temporary: never carried over
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0)
            continue;
        std::string now(value.size() + 1, '\0');
        const ssize_t v = ::fgetxattr(to, name.c_str(), now.data(), now.size());
        if (v < 0 || static_cast<size_t>(v) != value.size() || now.compare(0, value.size(), value) != 0)
            add_lost(name);
    }
}

[[noreturn]] void fail_path(const hrt_replace& r, const char* why)
{
    hrt_errorf(HRT_ERR_RENAME, "%s %s; it is left as it was", r.target.c_str(), why);
}

int rename_noreplace(int fromdir, const char* from, int todir, const char* to)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromdir, from, todir, to, 1u /* RENAME_NOREPLACE */) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // A hard link fails on an existing name where a rename would replace it.
    if (::linkat(fromdir, from, todir, to, 0) != 0)
        return -1;
    ::unlinkat(fromdir, from, 0);
    return 0;
}

}  // namespace

hrt_replace::hrt_replace(hrt_replace&& o) noexcept
{
    *this = std::move(o);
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
        dirfd = o.dirfd;
        dir = std::move(o.dir);
        tleaf = std::move(o.tleaf);
        leaf = std::move(o.leaf);
        pleaf = std::move(o.pleaf);
        pst = o.pst;
        o.fd = -1;
        o.dirfd = -1;
        o.temp.clear();
        o.pdir.clear();
        o.leaf.clear();
        o.pleaf.clear();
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

void hrt_replace_set_hook(void (*h)(int at, const hrt_replace& r))
{
    g_hook = h;
}

void hrt_replace_sweep(const std::string& dir, const char* prefix, const char* ext)
{
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    sweep_at(fd, prefix, ext);
    ::close(fd);
}

void hrt_replace_begin(hrt_replace& r, const std::string& name, const char* prefix, const char* ext, int form)
{
    hrt_replace_begin(r, name, prefix, ext, form, 0);
}

void hrt_replace_begin(hrt_replace& r, const std::string& name, const char* prefix, const char* ext, int form,
                       int held)
{
    hrt_replace_abort(r);
    r.target = hrt_replace_resolve(name);
    r.dir = dir_of(r.target);
    r.tleaf = leaf_of(r.target);
    if (r.tleaf.empty() || r.tleaf == "." || r.tleaf == "..")
        hrt_errorf(HRT_ERR_OPEN, "cannot replace %s: not a regular file", r.target.c_str());
    r.dirfd = ::open(r.dir.empty() ? "." : r.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.dirfd < 0)
        hrt_errorf(HRT_ERR_OPEN, "cannot open the directory of %s: %s", r.target.c_str(), std::strerror(errno));
    r.existed = ::fstatat(r.dirfd, r.tleaf.c_str(), &r.old, AT_SYMLINK_NOFOLLOW) == 0;
    if (r.existed && S_ISLNK(r.old.st_mode))
        hrt_errorf(HRT_ERR_OPEN, "cannot replace %s: the name changed while it was looked up", r.target.c_str());
    if (r.existed && !S_ISREG(r.old.st_mode))
        hrt_errorf(HRT_ERR_OPEN, "cannot replace %s: not a regular file", r.target.c_str());
    if (r.existed && r.old.st_nlink > 1)
        hrt_errorf(HRT_ERR_OPEN,
                   "cannot replace %s: the file has %lu hard links, which would keep the old content",
                   r.target.c_str(), static_cast<unsigned long>(r.old.st_nlink));
    if (held != 0) {
        // The change was made on the file open as held: the name must lead
        // to it still, or the new file would replace another one.
        struct stat h{};
        if (::fstat(hrt_file_osfd(held), &h) != 0 || !r.existed || !same_file(h, r.old))
            hrt_errorf(HRT_ERR_OPEN, "cannot replace %s: the name no longer leads to the file opened; it is left alone",
                       r.target.c_str());
    }
    sweep_at(r.dirfd, prefix, ext);
    const long pid = static_cast<long>(::getpid());
    for (int i = 0; i < kTries; ++i) {
        if (form == HRT_REPLACE_DIR) {
            const std::string pleaf = make_name(prefix, pid, "");
            if (::mkdirat(r.dirfd, pleaf.c_str(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            const int fd = ::openat(r.dirfd, pleaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st{};
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(fd, 0700) != 0 ||
                !write_mark(fd, st)) {
                const int e = errno;
                if (fd >= 0) {
                    ::unlinkat(fd, kMarkName, 0);
                    ::close(fd);
                    ::unlinkat(r.dirfd, pleaf.c_str(), AT_REMOVEDIR);
                }
                errno = e;
                break;
            }
            ::flock(fd, LOCK_EX | LOCK_NB);
            r.fd = fd;
            r.pst = st;
            r.pleaf = pleaf;
            r.pdir = r.dir + pleaf;
            r.leaf = leaf_of(name);
            // Through the descriptor, so that a directory put in the private
            // one's place is never where the writer creates the file.
            const std::string via = "/proc/self/fd/" + std::to_string(fd);
            struct stat vst{};
            r.temp = (::stat(via.c_str(), &vst) == 0 && same_file(vst, st) ? via : r.pdir) + "/" + r.leaf;
            hook(HRT_REPLACE_AT_BEGIN, r);
            return;
        }
        const std::string leaf = make_name(prefix, pid, ext);
        const int fd =
            ::openat(r.dirfd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        struct stat st{};
        ::fstat(fd, &st);
        const std::string mark = temp_mark(st);
        ::fsetxattr(fd, kMarkAttr, mark.data(), mark.size(), XATTR_CREATE);  // none: never swept
        r.fd = fd;
        r.leaf = leaf;
        r.temp = r.dir + leaf;
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        // Writers that can only create a file by name may take this empty
        // file over (the run-time's new-file open checks it is this file).
        hrt_reserve_name(r.temp);
        hook(HRT_REPLACE_AT_BEGIN, r);
        return;
    }
    const int e = errno;
    release(r);
    hrt_errorf(HRT_ERR_TEMPNAME, "cannot make a temporary file beside %s: %s", r.target.c_str(), std::strerror(e));
}

int hrt_replace_open(hrt_replace& r, int type)
{
    if (r.fd < 0 || !r.pleaf.empty())
        hrt_errorf(HRT_ERR_OPEN, "no new file made for %s", r.target.c_str());
    const int fd = ::fcntl(r.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s): %s", r.temp.c_str(), std::strerror(errno));
    // Reached through the descriptor from now on: the name is not
    // reserved for a by-name open.
    hrt_take_reserved(r.temp);
    return hrt_open_fd(fd, r.target.c_str(), type);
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
    if (r.temp.empty() || r.dirfd < 0)
        hrt_errorf(HRT_ERR_RENAME, "no new file to put in place of %s", r.target.c_str());
    hook(HRT_REPLACE_AT_COMMIT, r);
    // The new file must still be the one made for it: in file form the
    // temporary itself, in directory form the private directory (which
    // nobody else may enter) holding a regular file of this process's.
    const bool in_dir = !r.pleaf.empty();
    int fd = r.fd;
    int own_fd = -1;
    struct stat st{};
    if (in_dir) {
        struct stat pnow{};
        if (::fstatat(r.dirfd, r.pleaf.c_str(), &pnow, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(pnow.st_mode) ||
            !same_file(pnow, r.pst) || pnow.st_uid != ::geteuid() || (pnow.st_mode & 07777) != 0700)
            hrt_errorf(HRT_ERR_RENAME, "the private directory %s was replaced by another; %s left as it was",
                       r.pdir.c_str(), r.target.c_str());
        struct stat lst{};
        if (::fstatat(r.fd, r.leaf.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 || !ours(lst))
            hrt_errorf(HRT_ERR_RENAME, "the new file %s is missing or not a regular file; %s left as it was",
                       r.temp.c_str(), r.target.c_str());
        own_fd = open_same(r.fd, r.leaf, lst, O_RDONLY);
        fd = own_fd;
    } else {
        struct stat lst{};
        if (::fstatat(r.dirfd, r.leaf.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(lst.st_mode))
            hrt_errorf(HRT_ERR_RENAME, "the new file %s is missing or not a regular file; %s left as it was",
                       r.temp.c_str(), r.target.c_str());
        if (lst.st_dev != r.dev || lst.st_ino != r.ino)
            fd = -1;
    }
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        close_fd(own_fd);
        hrt_errorf(HRT_ERR_RENAME, "the new file %s was replaced by another; %s left as it was", r.temp.c_str(),
                   r.target.c_str());
    }
    auto fail = [&](int code, const char* what, int e) {
        close_fd(own_fd);
        hrt_errorf(code, "cannot %s %s: %s", what, r.temp.c_str(), std::strerror(e));
    };

    bool owner_kept = true, group_kept = true;
    std::string attrs_lost;
    mode_t mode = new_file_mode();
    if (r.existed) {
        mode = r.old.st_mode & 07777;
        if (st.st_uid != r.old.st_uid || st.st_gid != r.old.st_gid) {
            if (::fchown(fd, r.old.st_uid, r.old.st_gid) != 0) {
                owner_kept = st.st_uid == r.old.st_uid;
                group_kept = ::fchown(fd, static_cast<uid_t>(-1), r.old.st_gid) == 0 || st.st_gid == r.old.st_gid;
            }
        }
        // Access lists and other extended attributes, read from the file
        // replaced (only when it is still the one found at the start).
        const int ofd = open_same(r.dirfd, r.tleaf, r.old, O_RDONLY);
        if (ofd >= 0) {
            copy_attrs(ofd, fd, attrs_lost);
            ::close(ofd);
        } else {
            struct stat now{};
            if (::fstatat(r.dirfd, r.tleaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, r.old))
                attrs_lost = "(unreadable)";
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
    hook(HRT_REPLACE_AT_RENAME, r);
    auto refuse = [&](const char* why) {
        close_fd(own_fd);
        fail_path(r, why);
    };
    // The path must still lead to the directory opened at the start, and
    // the name in it to the file found then: a directory or file swapped in
    // meanwhile is reported, never replaced in silence.
    struct stat dnow{}, dheld{};
    if (::stat(r.dir.empty() ? "." : r.dir.c_str(), &dnow) != 0 || ::fstat(r.dirfd, &dheld) != 0 ||
        !same_file(dnow, dheld))
        refuse("is in a directory that was moved or replaced during the change");
    struct stat tnow{};
    const bool present = ::fstatat(r.dirfd, r.tleaf.c_str(), &tnow, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && !r.existed && r.no_replace) {
        close_fd(own_fd);
        hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", r.target.c_str());
    }
    if (r.existed ? !present || !same_file(tnow, r.old) : present)
        refuse("was replaced by another file during the change");
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_RENAME)) {
        close_fd(own_fd);
        hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(),
                   std::strerror(EIO));
    }
    // Under the table's name the mark would let a sweep take the table for
    // a temporary once someone renamed it into that form; taken off only
    // now, so that a process killed before the rename leaves a temporary a
    // sweep can prove, and one killed in between leaves it, never a table.
    if (!in_dir && ::fremovexattr(fd, kMarkAttr) != 0 && errno != ENODATA && errno != ENOTSUP)
        fail(HRT_ERR_WRITE, "clear the temporary's mark of", errno);
    const int from = in_dir ? r.fd : r.dirfd;
    // Over an existing file the two names are exchanged, so that when
    // another file took the temporary's name the instant before, the old
    // file can be put back; the old file then leaves the temporary's name.
    int rc = -1;
    bool exchanged = false;
#ifdef SYS_renameat2
    if (r.existed && !r.no_replace) {
        rc = static_cast<int>(::syscall(SYS_renameat2, from, r.leaf.c_str(), r.dirfd, r.tleaf.c_str(),
                                        2u /* RENAME_EXCHANGE */));
        exchanged = rc == 0;
        if (rc != 0 && errno != EINVAL && errno != ENOSYS) {
            const int e = errno;
            close_fd(own_fd);
            hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(),
                       std::strerror(e));
        }
    }
#endif
    if (exchanged) {
        struct stat in_place{}, out{};
        if (::fstatat(r.dirfd, r.tleaf.c_str(), &in_place, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(in_place, st)) {
            // Put the table back where it was; the intruder keeps its name.
            ::syscall(SYS_renameat2, from, r.leaf.c_str(), r.dirfd, r.tleaf.c_str(), 2u);
            close_fd(own_fd);
            hrt_errorf(HRT_ERR_RENAME, "%s: another file took the new file's name as it was renamed; %s left as it was",
                       r.temp.c_str(), r.target.c_str());
        }
        if (::fstatat(from, r.leaf.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, r.old))
            ::unlinkat(from, r.leaf.c_str(), 0);
    } else if (rc != 0) {
        rc = r.no_replace ? rename_noreplace(from, r.leaf.c_str(), r.dirfd, r.tleaf.c_str())
                          : ::renameat(from, r.leaf.c_str(), r.dirfd, r.tleaf.c_str());
    }
    if (rc != 0) {
        const int e = errno;
        close_fd(own_fd);
        if (e == EEXIST)
            hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", r.target.c_str());
        hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", r.temp.c_str(), r.target.c_str(), std::strerror(e));
    }
    // What was renamed must be the file made: a name swapped in the instant
    // before the rename would have become the table's name instead.
    struct stat after{};
    const bool landed = ::fstatat(r.dirfd, r.tleaf.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0 && same_file(after, st);
    close_fd(own_fd);
    const int dirfd = ::dup(r.dirfd);
    const std::string target = r.target;
    hrt_take_reserved(r.temp);
    r.temp.clear();  // in the target's place, or lost: not to be removed
    if (in_dir)
        remove_private_dir(r);
    release(r);
    if (!landed) {
        if (dirfd >= 0)
            ::close(dirfd);
        hrt_errorf(HRT_ERR_RENAME, "%s: another file took the new file's place as it was renamed; the change is lost",
                   target.c_str());
    }
    if (!owner_kept || !group_kept) {
        char msg[HRT_ERRMSG_MAX + 1];
        std::snprintf(msg, sizeof msg, "%s now belongs to user %lu, group %lu (was %lu, %lu): not allowed to keep them",
                      target.c_str(), static_cast<unsigned long>(st.st_uid),
                      static_cast<unsigned long>(group_kept ? r.old.st_gid : st.st_gid),
                      static_cast<unsigned long>(r.old.st_uid), static_cast<unsigned long>(r.old.st_gid));
        hrt_print_warning(msg, HRT_ERR_OWNER);
    }
    if (!attrs_lost.empty()) {
        char msg[HRT_ERRMSG_MAX + 1];
        std::snprintf(msg, sizeof msg, "%s lost extended attributes (%s): not allowed to keep them", target.c_str(),
                      attrs_lost.c_str());
        hrt_print_warning(msg, HRT_ERR_OWNER);
    }
    int err = 0;
    if (dirfd < 0 || (durable && ::fsync(dirfd) != 0 && errno != EINVAL))
        err = errno;
    if (dirfd >= 0)
        ::close(dirfd);
    if (err != 0)
        hrt_errorf(HRT_ERR_WRITE, "%s was replaced but its directory could not be synced: %s", target.c_str(),
                   std::strerror(err));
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
    const std::string dir = dir_of(target);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || (::fsync(dfd) != 0 && errno != EINVAL))
        err = errno;
    if (dfd >= 0)
        ::close(dfd);
    if (err != 0)
        hrt_errorf(HRT_ERR_WRITE, "%s was synced but its directory could not be: %s", target.c_str(),
                   std::strerror(err));
}

void hrt_replace_abort(hrt_replace& r)
{
    if (!r.temp.empty() && r.dirfd >= 0) {
        struct stat st{};
        if (!r.pleaf.empty()) {
            if (r.fd >= 0 && ::fstatat(r.fd, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                ::unlinkat(r.fd, r.leaf.c_str(), 0);
        } else if (::fstatat(r.dirfd, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                   st.st_dev == r.dev && st.st_ino == r.ino) {
            ::unlinkat(r.dirfd, r.leaf.c_str(), 0);
        }
    }
    remove_private_dir(r);
    release(r);
}
