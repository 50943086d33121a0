// The writer's lock of a file open for a change (hrt_file.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

constexpr int kTries = 100;  // files put in place under the name while locking, before giving up

[[noreturn]] void busy(const char* what, const std::string& name)
{
    hrt_errorf(HRT_ERR_LOCKED, "%s `%s' is being changed by another writer; it is left alone", what, name.c_str());
}

}  // namespace

void hrt_lock_writer(int fd, const char* what)
{
    if (hrt_is_stream(fd))
        return;
    const std::string name = hrt_file_name(fd);
    for (int tries = 0;; ++tries) {
        const int osfd = hrt_file_osfd(fd);
        if (::flock(osfd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK)
                busy(what, name);
            hrt_errorf(HRT_ERR_LOCKED, "cannot lock %s `%s': %s", what, name.c_str(), std::strerror(e));
        }
        // A writer that finished between the open and the lock renamed its
        // new file over the one opened: the lock must hold the file the
        // name now gives, which may be changed again only by its holder.
        struct stat held{}, now{};
        if (::fstat(osfd, &held) == 0 && ::stat(name.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            // The handle took the file's size at the open: a writer that
            // changed the file in place before this lock may have grown it
            // since. Nothing was read or written yet.
            hrt_fseti(fd, HRT_F_CANCEL, 0);
            return;
        }
        if (tries >= kTries)
            busy(what, name);
        const int flags = ::fcntl(osfd, F_GETFL);
        const int next = ::open(name.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
        if (next < 0)
            hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", name.c_str());
        hrt_file_reseat(fd, next);
    }
}
