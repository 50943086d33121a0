// A FITS file's bytes outside CFITSIO: its size, runs of bytes copied
// between files, and the new file made beside a file and renamed over it,
// so that at every instant the old file or the new one is whole.
//
// A rewrite killed part way leaves its temporary file (named by
// hrt_replace.h with the prefix "tbf") in the directory of the file; the
// next rewrite there removes those whose process is gone, so they never
// pile up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/tbtables/tberr.h"
#include "lib/tbtables/fits/fits.h"

namespace {

constexpr char TEMP_PREFIX[] = "tbf";

// The replacements under way, by temporary name: each holds the descriptor
// and lock of its temporary until it is put in place or abandoned.
std::map<std::string, hrt_replace>& live() {
    static auto* m = new std::map<std::string, hrt_replace>;
    return *m;
}

// Lets go of the replacements whose temporary a failed caller removed.
void drop_abandoned() {
    auto& m = live();
    for (auto it = m.begin(); it != m.end();) {
        // Looked up in the directory it was made in: one renamed meanwhile
        // still holds a live change's temporary.
        struct stat st;
        const hrt_replace& r = it->second;
        if (r.dirfd < 0 || ::fstatat(r.dirfd, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_dev != r.dev || st.st_ino != r.ino)
            it = m.erase(it);
        else
            ++it;
    }
}

}  // namespace

// Size of the file in bytes.
long long tbf_file_bytes(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        tb_errorf(TERR_GENERAL, "can't read the size of FITS file `%s': %s", name.c_str(), std::strerror(errno));
    return static_cast<long long>(st.st_size);
}

long long tbf_held_bytes(int held, const std::string& name) {
    struct stat st;
    if (::fstat(held, &st) != 0)
        tb_errorf(TERR_GENERAL, "can't read the size of FITS file `%s': %s", name.c_str(), std::strerror(errno));
    return static_cast<long long>(st.st_size);
}

std::vector<char> tbf_read_bytes(int held, const std::string& name, long long first, long long count) {
    std::vector<char> b(static_cast<size_t>(std::max(count, 0LL)));
    size_t done = 0;
    while (done < b.size()) {
        ssize_t got = ::pread(held, b.data() + done, b.size() - done, first + static_cast<long long>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", name.c_str(), std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    b.resize(done);
    return b;
}

// Writes count bytes of the file held open as `from` from offset `first` on
// to the open descriptor `to`; raises on any read or write error (a full
// file system, a file size limit).
void tbf_copy_bytes(int from, const std::string& fromname, long long first, long long count, int to,
                    const std::string& toname) {
    if (count <= 0) return;
    std::vector<char> buf(1 << 16);
    const char* failure = nullptr;
    int err = 0;
    long long off = first, left = count;
    while (left > 0 && failure == nullptr) {
        ssize_t got = ::pread(from, buf.data(), static_cast<size_t>(std::min<long long>(left, buf.size())), off);
        if (got < 0 && errno == EINTR) continue;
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
    if (failure != nullptr)
        tb_errorf(TERR_GENERAL, "can't %s FITS file `%s': %s", failure,
                  failure[0] == 'r' ? fromname.c_str() : toname.c_str(), err != 0 ? std::strerror(err) : "file is short");
}

int tbf_open_dir(const std::string& name, int held, std::string& leaf) {
    std::string target;
    hrt_errrec err{};
    if (hrt_iferr([&] { target = hrt_replace_resolve(name); }, &err))
        tb_errorf(TERR_GENERAL, "can't open FITS file `%s': %s", name.c_str(), err.message);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        tb_errorf(TERR_GENERAL, "can't open the directory of FITS file `%s': %s", name.c_str(), std::strerror(errno));
    struct stat h, now;
    if (held >= 0 && (::fstat(held, &h) != 0 || ::fstatat(dfd, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                      h.st_dev != now.st_dev || h.st_ino != now.st_ino)) {
        ::close(dfd);
        tb_errorf(TERR_GENERAL, "FITS file `%s' is no longer the file opened (its name now leads elsewhere); "
                  "it is left alone", name.c_str());
    }
    return dfd;
}

// A new empty file beside `name` (beside the file a link names, in the
// same directory, so a rename replaces it in one step), stale temporaries
// removed first; fd is open on it. A hard-linked file is refused here, before
// anything is written.
std::string tbf_new_temp(const std::string& name, int& fd, int held) {
    drop_abandoned();
    hrt_replace rep;
    hrt_replace_begin(rep, name, TEMP_PREFIX, "", HRT_REPLACE_FILE);
    // The change was read from (or made on) the file held open: the new file
    // must take that file's place and no other's.
    struct stat h;
    if (held >= 0 && (::fstat(held, &h) != 0 || !rep.existed || h.st_dev != rep.old.st_dev ||
                      h.st_ino != rep.old.st_ino))
        tb_errorf(TERR_GENERAL, "FITS file `%s' is no longer the file opened (its name now leads elsewhere); "
                  "it is left alone", name.c_str());
    fd = ::dup(rep.fd);
    if (fd < 0)
        tb_errorf(TERR_GENERAL, "can't make a new file beside FITS file `%s': %s", name.c_str(), std::strerror(errno));
    std::string temp = rep.temp;
    live()[temp] = std::move(rep);
    return temp;
}

// Closes fd, then the file behind it takes the place of `name` with name's
// owner, group and permissions; the replacement's commit syncs the file
// before the rename and the directory after it. Raises on failure; the
// caller removes temp.
void tbf_put_in_place(int fd, const std::string& temp, const std::string& name, bool new_file) {
    if (::close(fd) != 0)
        tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", temp.c_str(), std::strerror(errno));
    auto it = live().find(temp);
    if (it == live().end() || hrt_replace_resolve(name) != it->second.target)
        tb_errorf(TERR_GENERAL, "can't replace FITS file `%s': no new file made for it", name.c_str());
    hrt_replace rep = std::move(it->second);
    live().erase(it);
    rep.no_replace = new_file;
    // The user knows the table, not the temporary: a failure names the table.
    hrt_errrec err{};
    if (!hrt_iferr([&] { hrt_replace_commit(rep); }, &err)) return;
    std::string why = err.message;
    if (why.find(temp) == std::string::npos) hrt_error(err);
    for (size_t at; (at = why.find(temp)) != std::string::npos;) why.replace(at, temp.size(), "its new copy");
    tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", name.c_str(), why.c_str());
}

void tbf_forget_temp(const std::string& temp) { live().erase(temp); }

int tbf_lock(const std::string& name, bool writable) {
    for (int tries = 0;; tries++) {
        // Links are resolved once, here: the file is opened in the directory
        // they lead to, never through a link put in the file's place.
        std::string leaf;
        int dfd = tbf_open_dir(name, -1, leaf);
        int fd = ::openat(dfd, leaf.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            ::close(dfd);
            tb_errorf(TERR_GENERAL, "can't open FITS file `%s' for a change: %s", name.c_str(), std::strerror(e));
        }
        struct stat held, now;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            ::close(dfd);
            tb_errorf(TERR_GENERAL, "can't open FITS file `%s' for a change: not a regular file", name.c_str());
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            ::close(dfd);
            if (e == EWOULDBLOCK)
                tb_errorf(TERR_GENERAL, "FITS file `%s' is being changed by another writer; it is left alone",
                          name.c_str());
            tb_errorf(TERR_GENERAL, "can't lock FITS file `%s': %s", name.c_str(), std::strerror(e));
        }
        // A writer that finished between the open and the lock renamed its
        // new file over the one locked: the lock must hold the file the name
        // now gives.
        bool same = ::fstatat(dfd, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == now.st_dev &&
                    held.st_ino == now.st_ino;
        ::close(dfd);
        if (same) return fd;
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

