// Whole-file operations and file names: logical directories, access tests,
// delete, rename, copy, temporary names.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <string>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

// Bounds the loop in expand_any. A logical directory whose value begins with itself would expand
// for ever; it stops after 8 rounds with whatever text it has reached.
constexpr int kMaxLogicalDepth = 8;  // logical directories inside logical directories

// Reserved names and the device and inode of the empty file made for each:
// a name that leads elsewhere by then is not that file.
std::map<std::string, std::pair<dev_t, ino_t>>& reserved()
{
    static auto* r = new std::map<std::string, std::pair<dev_t, ino_t>>;  // outlives the exit handler
    return *r;
}

// Paths that hrt_remove_temps deletes whatever they hold by then, unlike the reserved names, whose
// file must still be the empty one recorded.
std::set<std::string>& temps()
{
    static auto* t = new std::set<std::string>;  // outlives the exit handler
    return *t;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One expansion step: true when name began with a defined logical directory.
bool expand_once(std::string& name)
{
    size_t i = 0;
    while (i < name.size() && is_name_char(name[i]))
        ++i;
    // The prefix must be non-empty and run unbroken up to the '$'. "tmp$tbl" qualifies; "$tbl"
    // does not, nor does "/data/a$b", where the scan stops at the first '/'.
    if (i == 0 || i >= name.size() || name[i] != '$')
        return false;
    const std::string ldir = name.substr(0, i);
    const char* value = hrt_envget(ldir.c_str());
    if (value == nullptr)
        return false;
    std::string rest = name.substr(i + 1);
    std::string out = value;
    // A slash goes in only when neither side brings one: "/tmp" and "tbl" give "/tmp/tbl", and so
    // does "/tmp/" with "tbl". An empty value adds none, so the name stays relative instead of
    // moving to the root directory.
    if (!out.empty() && out.back() != '/' && !rest.empty() && rest.front() != '/')
        out.push_back('/');
    name = out + rest;
    return true;
}

std::string expanded(const char* name)
{
    char buf[PATH_MAX];
    // One byte is held back because hrt_expand_name stores up to maxch characters and then a
    // terminator.
    if (!hrt_expand_name(name, buf, sizeof buf - 1))
        hrt_errorf(HRT_ERR_NAMELEN, "file name too long (%s)", name);
    return buf;
}

bool exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link that leads nowhere still counts as an
    // existing file.
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies a file's bytes; on failure the new file is removed, never left
// half-written.
void copy_file(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", from.c_str());
    struct stat src{}, dst{};
    // Device and inode are compared, not names, so a hard or symbolic link to the source is
    // recognised too. This must come before the target is opened, since O_TRUNC would empty the
    // source.
    if (::fstat(in, &src) == 0 && ::stat(to.c_str(), &dst) == 0 && src.st_dev == dst.st_dev &&
        src.st_ino == dst.st_ino) {
        ::close(in);
        hrt_errorf(HRT_ERR_COPY, "cannot copy %s onto itself", from.c_str());
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC;
    // O_EXCL joins the existence test to the creation, so a file that appears at the last moment
    // is refused, not truncated.
    if (!hrt_clobber())
        flags |= O_EXCL;
    const int out = ::open(to.c_str(), flags, 0666);
    if (out < 0) {
        // Saved at once, because the close that follows may change errno.
        const int err = errno;
        ::close(in);
        if (err == EEXIST)
            hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", to.c_str());
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", to.c_str());
    }
    static char buf[65536];
    int err = 0;
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            err = errno;
            break;
        }
        if (r == 0)
            break;
        ssize_t done = 0;
        // A write may take fewer bytes than it was offered. If 40000 of 65536 go out, the next
        // pass offers the remaining 25536 from where the first ended.
        while (done < r) {
            if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_WRITE)) {
                hrt_fault_tear(out, buf + done, static_cast<size_t>(r - done), -1);
                err = hrt_fault_errno(ENOSPC);
                break;
            }
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no errno; it is treated as EIO so the loop cannot spin
            // without progress.
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        // The breaks above leave only the inner loop; err carries the failure out of the read
        // loop.
        if (err != 0)
            break;
    }
    ::close(in);
    // Closing can report a delayed write error, so it counts as a failed copy. An earlier error is
    // kept, as it is the first cause.
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(to.c_str());
        hrt_errorf(HRT_ERR_COPY, "cannot copy %s to %s: %s", from.c_str(), to.c_str(), std::strerror(err));
    }
}

template <class C>
bool expand_any(const C* in, C* out, size_t maxch)
{
    std::string name;
    for (size_t i = 0; in != nullptr && in[i] != 0; ++i)
        name.push_back(static_cast<char>(in[i] & 0xFF));
    // The condition does all the work. With a = "b$d" and b = "/x", the name "a$f" becomes "b$d/f"
    // and then "/x/d/f", where no logical directory is left and the loop ends.
    for (int depth = 0; depth < kMaxLogicalDepth && expand_once(name); ++depth) {
    }
    // The terminator is not counted in maxch: a name of exactly maxch characters fits, and out
    // needs room for maxch + 1.
    if (name.size() > maxch) {
        size_t n = 0;
        for (; in != nullptr && n < maxch && in[n] != 0; ++n)
            out[n] = in[n];
        out[n] = 0;
        return false;
    }
    // Going through signed char sign-extends bytes above 127 when C is wider than char; the loop
    // that read the name kept only the low byte of each character.
    for (size_t i = 0; i < name.size(); ++i)
        out[i] = static_cast<C>(static_cast<signed char>(name[i]));
    out[name.size()] = 0;
    return true;
}

// Returns the number of characters stored, which is the cut length when s is longer than maxch.
// The terminator comes on top, so out needs maxch + 1.
size_t copy_out(const std::string& s, char* out, size_t maxch)
{
    const size_t n = std::min(s.size(), maxch);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}

// The file-fault test hook.
struct fault_plan {
    int ops;      // HRT_FAULT_ kinds counted
    long at;      // the call that fails; 0 none
    int action;   // HRT_FAULT_FAIL or HRT_FAULT_KILL
    long count;   // calls counted since arming
    int err;      // errno of the failing call; 0 the kind's own
};

fault_plan plan;

}  // namespace

bool hrt_fault_on = false;

void hrt_fault_arm(int ops, long at, int action, int err)
{
    plan = fault_plan{ops, at, action, 0, err};
    hrt_fault_on = ops != 0;
}

// The count and the errno are left alone, so hrt_fault_count still answers after disarming.
// Clearing ops makes hrt_fault_hit refuse every kind even if it is called without a test of the
// flag.
void hrt_fault_disarm()
{
    hrt_fault_on = false;
    plan.ops = 0;
    plan.at = 0;
}

int hrt_fault_errno(int fallback)
{
    return plan.err != 0 ? plan.err : fallback;
}

long hrt_fault_count()
{
    return plan.count;
}

// Must be called once for each operation, as every call of an armed kind advances the count. With
// at = 3 the calls return false, false, true, then false again.
bool hrt_fault_hit(int op)
{
    if ((plan.ops & op) == 0)
        return false;
    // The count is raised before the comparison and so is at least 1 here; at = 0 therefore never
    // matches and only counts.
    if (++plan.count != plan.at)
        return false;
    // A tear on a write is not killed here: true is returned so that the caller can pass its data
    // to hrt_fault_tear, which writes half and then kills.
    if (plan.action == HRT_FAULT_KILL || (plan.action == HRT_FAULT_TEAR && op != HRT_FAULT_WRITE))
        ::kill(::getpid(), SIGKILL);
    return true;
}

// Returns without effect unless a tear is armed, so the caller must go on to report the failure
// itself. A negative offset writes at the descriptor's current position, as copy_file asks with
// -1.
void hrt_fault_tear(int osfd, const void* p, size_t n, long long offset)
{
    if (plan.action != HRT_FAULT_TEAR)
        return;
    const size_t half = n / 2;
    if (half > 0) {
        const ssize_t w = offset < 0 ? ::write(osfd, p, half) : ::pwrite(osfd, p, half, static_cast<off_t>(offset));
        (void)w;
    }
    ::kill(::getpid(), SIGKILL);
}

// Tests and forgets in one step: a second call for the same path returns false, and the exit
// clean-up no longer touches the file. The path must be spelled as it was stored, already
// expanded.
bool hrt_take_reserved(const std::string& path)
{
    return reserved().erase(path) != 0;
}

// Also hands over the recorded identity, so the caller can check that the name still leads to that
// file. When it returns false, dev and ino are unchanged.
bool hrt_take_reserved(const std::string& path, dev_t& dev, ino_t& ino)
{
    const auto it = reserved().find(path);
    if (it == reserved().end())
        return false;
    dev = it->second.first;
    ino = it->second.second;
    reserved().erase(it);
    return true;
}

void hrt_reserve_name(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        reserved()[path] = {st.st_dev, st.st_ino};
}

void hrt_register_temp(const std::string& path)
{
    temps().insert(path);
}

void hrt_remove_temps()
{
    for (const auto& p : temps())
        ::unlink(p.c_str());
    temps().clear();
    for (const auto& [p, id] : reserved()) {
        struct stat st{};
        // A reserved name is deleted only while it is still the same empty regular file; one that
        // was filled or replaced in the meantime is left alone.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_dev == id.first &&
            st.st_ino == id.second)
            ::unlink(p.c_str());
    }
    reserved().clear();
}

bool hrt_expand_name(const char* in, char* out, size_t maxch)
{
    return expand_any(in, out, maxch);
}

bool hrt_expand_name(const hchar* in, hchar* out, size_t maxch)
{
    return expand_any(in, out, maxch);
}

int hrt_stdstream(const char* name)
{
    if (name == nullptr)
        return 0;
    if (std::strcmp(name, "STDIN") == 0)
        return HRT_STDIN;
    if (std::strcmp(name, "STDOUT") == 0)
        return HRT_STDOUT;
    if (std::strcmp(name, "STDERR") == 0)
        return HRT_STDERR;
    return 0;
}

int hrt_stdstream(const hchar* name)
{
    return hrt_stdstream(hrt_pack(name).c_str());
}

bool hrt_clobber()
{
    return hrt_envgetb("clobber");
}

int hrt_access(const char* name, int mode, int type)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    if (hrt_stdstream(name) != 0)
        return 1;
    char path[PATH_MAX];
    if (!hrt_expand_name(name, path, sizeof path - 1))
        return 0;
    struct stat st{};
    // stat follows links, so here a link that leads nowhere counts as missing, unlike in exists().
    if (::stat(path, &st) != 0)
        return 0;
    if ((type == HRT_TEXT_FILE || type == HRT_BINARY_FILE) && !S_ISREG(st.st_mode))
        return 0;
    int amode = F_OK;
    switch (mode) {
    case HRT_READ_ONLY: amode = R_OK; break;
    case HRT_READ_WRITE: amode = R_OK | W_OK; break;
    case HRT_WRITE_ONLY:
    case HRT_APPEND: amode = W_OK; break;
    default: break;
    }
    return ::access(path, amode) == 0 ? 1 : 0;
}

int hrt_access(const hchar* name, int mode, int type)
{
    return hrt_access(hrt_pack(name).c_str(), mode, type);
}

void hrt_fdelete(const char* name)
{
    const std::string path = expanded(name != nullptr ? name : "");
    if (::unlink(path.c_str()) != 0)
        hrt_errorf(HRT_ERR_DELETE, "cannot delete file %s: %s", path.c_str(), std::strerror(errno));
    // Forgotten only once the file is gone; after a failed delete the exit clean-up still knows
    // the name.
    reserved().erase(path);
}

void hrt_fdelete(const hchar* name)
{
    hrt_fdelete(hrt_pack(name).c_str());
}

void hrt_frename(const char* oldname, const char* newname)
{
    const std::string from = expanded(oldname != nullptr ? oldname : "");
    const std::string to = expanded(newname != nullptr ? newname : "");
    // Tested first because rename() replaces an existing target without asking.
    if (exists(to) && !hrt_clobber())
        hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", to.c_str());
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_RENAME))
        hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", from.c_str(), to.c_str(), std::strerror(hrt_fault_errno(EIO)));
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV)
            hrt_errorf(HRT_ERR_RENAME, "cannot rename %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
        // Another file system: copy, then delete the original.
        copy_file(from, to);
        // The copy is complete by now, so a failure here leaves both files in place.
        if (::unlink(from.c_str()) != 0)
            hrt_errorf(HRT_ERR_DELETE, "cannot delete file %s: %s", from.c_str(), std::strerror(errno));
    }
    reserved().erase(from);
}

void hrt_frename(const hchar* oldname, const hchar* newname)
{
    hrt_frename(hrt_pack(oldname).c_str(), hrt_pack(newname).c_str());
}

void hrt_fcopy(const char* oldname, const char* newname)
{
    copy_file(expanded(oldname != nullptr ? oldname : ""), expanded(newname != nullptr ? newname : ""));
}

void hrt_fcopy(const hchar* oldname, const hchar* newname)
{
    hrt_fcopy(hrt_pack(oldname).c_str(), hrt_pack(newname).c_str());
}

void hrt_mktemp(const char* root, char* out, size_t maxch)
{
    std::string path = expanded(root != nullptr ? root : "") + "XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        hrt_errorf(HRT_ERR_TEMPNAME, "cannot make a temporary file name from %s: %s", root, std::strerror(errno));
    // The identity is read through the open descriptor, so it is that of the file just created,
    // whatever happens to the name.
    struct stat st{};
    ::fstat(fd, &st);
    ::close(fd);
    // The file already exists at this point and is not yet reserved, so it has to be removed
    // before the error is raised.
    if (path.size() > maxch) {
        ::unlink(path.c_str());
        hrt_errorf(HRT_ERR_NAMELEN, "temporary file name too long (%s)", path.c_str());
    }
    reserved()[path] = {st.st_dev, st.st_ino};
    copy_out(path, out, maxch);
}

void hrt_mktemp(const hchar* root, hchar* out, size_t maxch)
{
    std::string buf(maxch + 1, '\0');
    hrt_mktemp(hrt_pack(root).c_str(), buf.data(), maxch);
    hrt_unpack(buf.c_str(), out, maxch);
}

size_t hrt_fnroot(const char* name, char* out, size_t maxch)
{
    std::string s = name != nullptr ? name : "";
    // '$' ends a directory just as '/' does. The directory goes first so that its dots are not
    // taken for an extension: "a.b/c" gives "c", and "tmp$tbl.v1.dat" gives "tbl.v1".
    const size_t slash = s.find_last_of("/$");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos)
        s.erase(dot);
    return copy_out(s, out, maxch);
}

size_t hrt_fnextn(const char* name, char* out, size_t maxch)
{
    std::string s = name != nullptr ? name : "";
    const size_t slash = s.find_last_of("/$");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    const size_t dot = s.rfind('.');
    // A name that ends in a dot gives an empty extension, the same as a name without one;
    // "x.tar.gz" gives "gz".
    return copy_out(dot == std::string::npos ? std::string() : s.substr(dot + 1), out, maxch);
}
