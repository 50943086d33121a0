// A FITS file's bytes outside CFITSIO: its size, runs of bytes copied
// between files, and the new file made beside a file and renamed over it,
// so that at every instant the old file or the new one is whole.
//
// A rewrite killed part way leaves its temporary file "tbf<pid>_XXXXXX" in
// the directory of the file; the next rewrite there removes those whose
// process is gone, so they never pile up.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/fits.h"

namespace {

// "dir/" of a file name, or "" for the working directory.
std::string dir_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

constexpr char TEMP_PREFIX[] = "tbf";

// Removes the temporaries that rewrites killed part way left in dir:
// "tbf<pid>_XXXXXX" whose process is gone and which begin as a FITS file
// does (or are empty, killed before their first byte).
void remove_stale_temps(const std::string& dir) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return;
    const size_t prefix = sizeof TEMP_PREFIX - 1;
    while (const dirent* ent = ::readdir(d)) {
        std::string n = ent->d_name;
        if (n.compare(0, prefix, TEMP_PREFIX) != 0) continue;
        size_t us = n.find('_', prefix);
        if (us == std::string::npos || us == prefix || us > prefix + 9 || n.size() != us + 7) continue;
        bool digits = true;
        for (size_t i = prefix; i < us; i++) digits = digits && n[i] >= '0' && n[i] <= '9';
        if (!digits) continue;
        long pid = std::stol(n.substr(prefix, us - prefix));
        if (pid == static_cast<long>(::getpid()) || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::string path = dir + n;
        char head[9] = {};
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t got = ::read(fd, head, 9);
        ::close(fd);
        if (got == 0 || (got == 9 && std::memcmp(head, "SIMPLE  =", 9) == 0)) ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace

// Size of the file in bytes.
long long tbf_file_bytes(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        tb_errorf(TERR_GENERAL, "can't read the size of FITS file `%s': %s", name.c_str(), std::strerror(errno));
    return static_cast<long long>(st.st_size);
}

std::vector<char> tbf_read_bytes(const std::string& name, long long first, long long count) {
    std::vector<char> b(static_cast<size_t>(std::max(count, 0LL)));
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", name.c_str(), std::strerror(errno));
    size_t done = 0;
    while (done < b.size()) {
        ssize_t got = ::pread(fd, b.data() + done, b.size() - done, first + static_cast<long long>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    b.resize(done);
    return b;
}

// Writes count bytes of file `from` from offset `first` on to the open
// descriptor `to`; raises on any read or write error (a full file system,
// a file size limit).
void tbf_copy_bytes(const std::string& from, long long first, long long count, int to, const std::string& toname) {
    if (count <= 0) return;
    int fd = ::open(from.c_str(), O_RDONLY);
    if (fd < 0) tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", from.c_str(), std::strerror(errno));
    std::vector<char> buf(1 << 16);
    const char* failure = nullptr;
    int err = 0;
    long long off = first, left = count;
    while (left > 0 && failure == nullptr) {
        ssize_t got = ::pread(fd, buf.data(), static_cast<size_t>(std::min<long long>(left, buf.size())), off);
        if (got <= 0) {
            failure = "read";
            err = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buf.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failure = "write";
                err = put < 0 ? errno : ENOSPC;
                break;
            }
            done += put;
        }
        off += got;
        left -= got;
    }
    ::close(fd);
    if (failure != nullptr)
        tb_errorf(TERR_GENERAL, "can't %s FITS file `%s': %s", failure,
                  failure[0] == 'r' ? from.c_str() : toname.c_str(), err != 0 ? std::strerror(err) : "file is short");
}

// A new empty file beside `name` (same directory, so a rename replaces
// `name` in one step), stale temporaries removed first; fd is open on it.
std::string tbf_new_temp(const std::string& name, int& fd) {
    std::string dir = dir_of(name);
    remove_stale_temps(dir);
    std::string temp = dir + TEMP_PREFIX + std::to_string(::getpid()) + "_XXXXXX";
    fd = ::mkstemp(temp.data());
    if (fd < 0)
        tb_errorf(TERR_GENERAL, "can't make a new file beside FITS file `%s': %s", name.c_str(), std::strerror(errno));
    return temp;
}

// Syncs and closes fd, then the file behind it takes the place of `name`
// with name's permissions. Raises on failure; the caller removes temp.
void tbf_put_in_place(int fd, const std::string& temp, const std::string& name) {
    bool synced = ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && synced) {
        synced = false;
        e = errno;
    }
    if (!synced) tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", temp.c_str(), std::strerror(e));
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
    if (std::rename(temp.c_str(), name.c_str()) != 0)
        tb_errorf(TERR_GENERAL, "can't replace FITS file `%s': %s", name.c_str(), std::strerror(errno));
}

namespace {

// Copies all of file `from` to the empty file open as `to`, in the kernel
// where it can; byte by byte through tbf_copy_bytes where it cannot.
void copy_whole(const std::string& from, int to, const std::string& toname) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", from.c_str(), std::strerror(errno));
    long long done = 0;
    int err = 0;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, to, nullptr, 1 << 30, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        break;
    }
    ::close(in);
    // Kernels and file systems without the call refuse it before the first byte.
    if (done == 0 && (err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP)) {
        tbf_copy_bytes(from, 0, tbf_file_bytes(from), to, toname);
        return;
    }
    if (err != 0) tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", toname.c_str(), std::strerror(err));
    if (done != tbf_file_bytes(from))
        tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", toname.c_str(), "copy is short");
}

}  // namespace

int tbf_lock(const std::string& name, bool writable) {
    for (int tries = 0;; tries++) {
        int fd = ::open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0)
            tb_errorf(TERR_GENERAL, "can't open FITS file `%s' for a change: %s", name.c_str(), std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK)
                tb_errorf(TERR_GENERAL, "FITS file `%s' is being changed by another writer; it is left alone",
                          name.c_str());
            tb_errorf(TERR_GENERAL, "can't lock FITS file `%s': %s", name.c_str(), std::strerror(e));
        }
        // A writer that finished between the open and the lock renamed its
        // new file over the one locked: the lock must hold the file the name
        // now gives.
        struct stat held, now;
        if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            return fd;
        ::close(fd);
        if (tries >= 100)
            tb_errorf(TERR_GENERAL, "FITS file `%s' is being changed by another writer; it is left alone",
                      name.c_str());
    }
}

void tbf_unlock(int& lock) {
    if (lock >= 0) ::close(lock);
    lock = -1;
}

std::string tbf_copy_beside(const std::string& name) {
    int fd = -1;
    std::string temp = tbf_new_temp(name, fd);
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            copy_whole(name, fd, temp);
            int c = ::close(fd);
            fd = -1;
            if (c != 0) tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", temp.c_str(), std::strerror(errno));
        },
        &err);
    if (failed) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        hrt_error(err);
    }
    return temp;
}
