// Open files: handles, the block cache and transfers.
#include "lib/hostrt/hrt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_internal.h"

namespace {

constexpr size_t kBlock = 8192;            // bytes per cache block
constexpr size_t kDefaultBlocks = 512;     // default cache: 4 MiB per file, allocated as used
constexpr size_t kMaxBlocks = 65536;       // largest cache: 512 MiB
constexpr int kMaxFiles = 4096;            // open files at once
constexpr long kMaxUnits = 1L << 31;       // largest offset: 4 GiB files, the reach of 32-bit unit offsets
// Random access over a file much larger than its cache misses nearly every
// time, and a block read per cell then costs more than one system call per
// cell. The hit rate is judged over windows of this many transfers; while
// misses are the majority, a missed cell is read or written in place and
// only one miss in kBypassSample still loads its block, so that a return to
// locality is seen.
constexpr unsigned kWindow = 4096;
constexpr unsigned kBypassSample = 16;
// Block buffers of closed files are kept for the next open, up to this
// many: a table reopened or rewritten then finds its cache already made.
constexpr size_t kPoolBlocks = 1024;

// One cached block of a file. Bytes past the end of the file read as zeros.
struct hrt_block {
    long long bno;                          // block number (byte offset / kBlock); -1 when free
    size_t dlo;                             // first byte not yet written to the file
    size_t dhi;                             // end of those bytes; dlo == dhi when clean
    bool ref;                               // used since the clock hand last passed
    std::unique_ptr<unsigned char[]> data;  // kBlock bytes
};

// Bytes off to off + n of the block were written in the cache: its range
// still to be written to the file takes them in.
inline void mark_dirty(hrt_block& b, size_t off, size_t n)
{
    if (b.dlo == b.dhi) {
        b.dlo = off;
        b.dhi = off + n;
    } else {
        b.dlo = std::min(b.dlo, off);
        b.dhi = std::max(b.dhi, off + n);
    }
}

// One open file.
struct hrt_fil {
    int osfd;                        // descriptor of the operating system
    int mode;                        // HRT_ open mode
    int type;                        // HRT_TEXT_FILE or HRT_BINARY_FILE
    bool can_read;                   // reads allowed by the mode
    bool can_write;                  // writes allowed by the mode
    std::string name;                // name as opened (logical directory expanded)
    long long pos;                   // byte offset of the next transfer
    long long size;                  // size in bytes, cached writes included
    size_t maxblocks;                // cache capacity in blocks
    std::vector<hrt_block> blocks;   // the cache
    std::vector<int> where;          // block number -> slot in blocks; -1 when not cached
    size_t hand;                     // clock hand over blocks
    int last;                        // slot of the block used last; -1 none
    int werr;                        // errno of a failed write-back; 0 none (sticky)
    unsigned window_ops;             // single-block transfers in the current window
    unsigned window_misses;          // of those, the ones whose block was not cached
    bool bypass;                     // misses dominate: small transfers go straight to the file
};


// The open files, by handle - HRT_FIRST_FILE. Made at the first use and
// never destroyed: the exit handler still needs it. A plain pointer, not a
// function's static, so that the lookup every cell transfer makes costs no
// guard test.
std::vector<std::unique_ptr<hrt_fil>>* open_files = nullptr;

std::vector<std::unique_ptr<hrt_fil>>& files()
{
    if (open_files == nullptr)
        open_files = new std::vector<std::unique_ptr<hrt_fil>>;
    return *open_files;
}

// Spare block buffers (never destroyed, like the file table).
std::vector<std::unique_ptr<unsigned char[]>>& pool()
{
    static auto* p = new std::vector<std::unique_ptr<unsigned char[]>>;
    return *p;
}

// A block buffer; its bytes are undefined until written.
std::unique_ptr<unsigned char[]> new_buffer()
{
    auto& p = pool();
    if (p.empty())
        return std::make_unique_for_overwrite<unsigned char[]>(kBlock);
    auto b = std::move(p.back());
    p.pop_back();
    return b;
}

// Gives the file's block buffers back to the pool; the cache is empty after.
void release_blocks(hrt_fil& f)
{
    auto& p = pool();
    for (auto& b : f.blocks)
        if (b.data && p.size() < kPoolBlocks)
            p.push_back(std::move(b.data));
    f.blocks.clear();
}

[[noreturn]] void bad_handle(int fd)
{
    hrt_errorf(HRT_ERR_BADFD, "bad file handle (%d)", fd);
}

inline hrt_fil& get(int fd)
{
    const auto i = static_cast<size_t>(static_cast<long>(fd) - HRT_FIRST_FILE);  // below: wraps to huge
    const auto* fl = open_files;
    if (fl == nullptr || i >= fl->size() || !(*fl)[i]) [[unlikely]]
        bad_handle(fd);
    return *(*fl)[i];
}

// Handles below HRT_FIRST_FILE are the standard streams' (or none).
inline bool is_stream(int fd)
{
    return fd < HRT_FIRST_FILE && hrt_is_stream(fd);
}

// Writes the dirty bytes of a block; returns 0 or the errno.
int write_back(hrt_fil& f, hrt_block& b)
{
    int err = 0;
    size_t done = b.dlo;
    while (done < b.dhi) {
        const off_t at = static_cast<off_t>(b.bno * static_cast<long long>(kBlock) + static_cast<long long>(done));
        if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_WRITE)) {
            hrt_fault_tear(f.osfd, b.data.get() + done, b.dhi - done, at);
            err = hrt_fault_errno(ENOSPC);
            break;
        }
        const ssize_t w = ::pwrite(f.osfd, b.data.get() + done, b.dhi - done, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            err = w < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(w);
    }
    b.dlo = b.dhi = 0;
    if (err != 0 && f.werr == 0)
        f.werr = err;
    return err;
}

[[noreturn]] void raise_write(const hrt_fil& f, int err)
{
    hrt_errorf(HRT_ERR_WRITE, "write error on file %s: %s", f.name.c_str(), std::strerror(err));
}

// Writes every dirty block; returns the first errno met (or a sticky one).
int write_all(hrt_fil& f)
{
    for (auto& b : f.blocks)
        if (b.bno >= 0 && b.dlo < b.dhi)
            write_back(f, b);
    return f.werr;
}

// A slot for a new block: a fresh one while the cache may grow, else the
// first block the clock hand finds unused since its last pass.
int take_slot(hrt_fil& f)
{
    if (f.blocks.size() < f.maxblocks) {
        hrt_block b{};
        b.bno = -1;
        b.data = new_buffer();
        f.blocks.push_back(std::move(b));
        return static_cast<int>(f.blocks.size() - 1);
    }
    for (;;) {
        if (f.hand >= f.blocks.size())
            f.hand = 0;
        hrt_block& b = f.blocks[f.hand];
        if (b.ref) {
            b.ref = false;
            ++f.hand;
            continue;
        }
        const int slot = static_cast<int>(f.hand++);
        if (b.bno >= 0) {
            const int err = b.dlo < b.dhi ? write_back(f, b) : 0;
            f.where[static_cast<size_t>(b.bno)] = -1;
            b.bno = -1;
            if (f.last == slot)
                f.last = -1;
            if (err != 0)
                raise_write(f, err);
        }
        return slot;
    }
}

// The slot of block bno when the cache holds it (marked used), else -1.
inline int lookup(hrt_fil& f, long long bno)
{
    if (f.last >= 0 && f.blocks[static_cast<size_t>(f.last)].bno == bno)
        return f.last;
    if (bno < static_cast<long long>(f.where.size())) {
        const int s = f.where[static_cast<size_t>(bno)];
        if (s >= 0) {
            f.blocks[static_cast<size_t>(s)].ref = true;
            f.last = s;
            return s;
        }
    }
    return -1;
}

// Loads block bno, which the cache does not hold, into a slot, unless the
// caller is about to overwrite all of it.
int load(hrt_fil& f, long long bno, bool overwrite)
{
    if (bno >= static_cast<long long>(f.where.size()))
        f.where.resize(static_cast<size_t>(bno) + 1, -1);
    const int s = take_slot(f);
    hrt_block& b = f.blocks[static_cast<size_t>(s)];
    const long long base = bno * static_cast<long long>(kBlock);
    size_t got = 0;
    if (!overwrite && f.can_read && base < f.size) {
        const size_t want = static_cast<size_t>(std::min<long long>(f.size - base, kBlock));
        while (got < want) {
            const ssize_t r = ::pread(f.osfd, b.data.get() + got, want - got, static_cast<off_t>(base + static_cast<long long>(got)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                hrt_errorf(HRT_ERR_READ, "read error on file %s: %s", f.name.c_str(), std::strerror(errno));
            if (r == 0)
                break;  // cached writes beyond the file's end are still to come: zeros
            got += static_cast<size_t>(r);
        }
    }
    if (!overwrite)
        std::memset(b.data.get() + got, 0, kBlock - got);
    b.bno = bno;
    b.dlo = b.dhi = 0;
    b.ref = true;
    f.where[static_cast<size_t>(bno)] = s;
    f.last = s;
    return s;
}

// The slot holding block bno, loading it first unless the caller is about
// to overwrite all of it.
int block(hrt_fil& f, long long bno, bool overwrite)
{
    const int s = lookup(f, bno);
    return s >= 0 ? s : load(f, bno, overwrite);
}

bool cached(const hrt_fil& f, long long bno)
{
    return bno < static_cast<long long>(f.where.size()) && f.where[static_cast<size_t>(bno)] >= 0;
}

// Writes n bytes at byte offset at straight to the file; a failure is
// raised at once and stays pending for flush and close.
void write_direct(hrt_fil& f, const unsigned char* p, size_t n, long long at)
{
    size_t done = 0;
    while (done < n) {
        if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_WRITE)) {
            hrt_fault_tear(f.osfd, p + done, n - done, at + static_cast<long long>(done));
            if (f.werr == 0)
                f.werr = hrt_fault_errno(ENOSPC);
            raise_write(f, hrt_fault_errno(ENOSPC));
        }
        const ssize_t w = ::pwrite(f.osfd, p + done, n - done, static_cast<off_t>(at + static_cast<long long>(done)));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            if (f.werr == 0)
                f.werr = err;
            raise_write(f, err);
        }
        done += static_cast<size_t>(w);
    }
}

// Reads n bytes at byte offset at straight from the file. Bytes past the
// end on disk (inside growth still cached elsewhere, a hole) read as zeros.
void read_direct(hrt_fil& f, unsigned char* p, size_t n, long long at)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(f.osfd, p + got, n - got, static_cast<off_t>(at + static_cast<long long>(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            hrt_errorf(HRT_ERR_READ, "read error on file %s: %s", f.name.c_str(), std::strerror(errno));
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    std::memset(p + got, 0, n - got);
}

// Whole blocks from block bno on that a transfer of n bytes starting at
// that block's first byte covers and the cache does not hold: a transfer
// of a block or more goes past the cache for them in one system call,
// rather than through it a block at a time.
long long uncached_run(const hrt_fil& f, long long bno, long long n)
{
    long long k = 0;
    while ((k + 1) * static_cast<long long>(kBlock) <= n && !cached(f, bno + k))
        ++k;
    return k * static_cast<long long>(kBlock);
}

// The slot of block bno for a transfer inside that block, or -1 when the
// transfer should bypass the cache.
inline int block_or_bypass(hrt_fil& f, long long bno)
{
    if (++f.window_ops >= kWindow) [[unlikely]] {
        f.bypass = 2 * f.window_misses > f.window_ops;
        f.window_ops = 0;
        f.window_misses = 0;
    }
    if (const int s = lookup(f, bno); s >= 0) [[likely]]
        return s;
    ++f.window_misses;
    if (f.bypass && f.window_misses % kBypassSample != 0)
        return -1;
    return load(f, bno, false);
}

void drop_cache(hrt_fil& f)
{
    release_blocks(f);
    f.where.clear();
    f.hand = 0;
    f.last = -1;
}


void write_bytes(hrt_fil& f, const unsigned char* p, long long n)
{
    if (!f.can_write)
        hrt_errorf(HRT_ERR_MODE, "file %s is not open for writing", f.name.c_str());
    if (f.mode == HRT_APPEND)
        f.pos = f.size;
    if (f.pos + n > 2 * static_cast<long long>(kMaxUnits))
        hrt_errorf(HRT_ERR_SEEK, "file %s would grow beyond its largest size", f.name.c_str());
    while (n > 0) {
        const long long bno = f.pos / static_cast<long long>(kBlock);
        const size_t off = static_cast<size_t>(f.pos % static_cast<long long>(kBlock));
        if (off == 0) {
            if (const long long run = uncached_run(f, bno, n); run > 0) {
                write_direct(f, p, static_cast<size_t>(run), f.pos);
                f.pos += run;
                f.size = std::max(f.size, f.pos);
                p += run;
                n -= run;
                continue;
            }
        }
        const size_t k = static_cast<size_t>(std::min<long long>(n, static_cast<long long>(kBlock - off)));
        const int s = block(f, bno, off == 0 && k == kBlock);
        hrt_block& b = f.blocks[static_cast<size_t>(s)];
        std::memcpy(b.data.get() + off, p, k);
        mark_dirty(b, off, k);
        f.pos += static_cast<long long>(k);
        f.size = std::max(f.size, f.pos);
        p += k;
        n -= static_cast<long long>(k);
    }
}

// Copies up to n bytes from the current position; returns the bytes copied.
long long read_bytes(hrt_fil& f, unsigned char* p, long long n)
{
    if (!f.can_read)
        hrt_errorf(HRT_ERR_MODE, "file %s is not open for reading", f.name.c_str());
    n = std::min(n, f.size - f.pos);
    long long done = 0;
    while (done < n) {
        const long long bno = f.pos / static_cast<long long>(kBlock);
        const size_t off = static_cast<size_t>(f.pos % static_cast<long long>(kBlock));
        if (off == 0) {
            if (const long long run = uncached_run(f, bno, n - done); run > 0) {
                read_direct(f, p + done, static_cast<size_t>(run), f.pos);
                f.pos += run;
                done += run;
                continue;
            }
        }
        const size_t k = static_cast<size_t>(std::min<long long>(n - done, static_cast<long long>(kBlock - off)));
        const int s = block(f, bno, false);
        std::memcpy(p + done, f.blocks[static_cast<size_t>(s)].data.get() + off, k);
        f.pos += static_cast<long long>(k);
        done += static_cast<long long>(k);
    }
    return done;
}

template <class C>
long getline_file(hrt_fil& f, C* buf, long maxch)
{
    if (!f.can_read)
        hrt_errorf(HRT_ERR_MODE, "file %s is not open for reading", f.name.c_str());
    if (f.pos >= f.size) {
        buf[0] = 0;
        return HRT_EOF;
    }
    long n = 0;
    while (n < maxch && f.pos < f.size) {
        const long long bno = f.pos / static_cast<long long>(kBlock);
        const size_t off = static_cast<size_t>(f.pos % static_cast<long long>(kBlock));
        const size_t k = static_cast<size_t>(std::min<long long>({f.size - f.pos, static_cast<long long>(kBlock - off), maxch - n}));
        const unsigned char* d = f.blocks[static_cast<size_t>(block(f, bno, false))].data.get() + off;
        const void* nl = std::memchr(d, '\n', k);
        const size_t take = nl != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - d) + 1 : k;
        for (size_t i = 0; i < take; ++i)
            buf[n + static_cast<long>(i)] = static_cast<C>(static_cast<signed char>(d[i]));
        n += static_cast<long>(take);
        f.pos += static_cast<long long>(take);
        if (nl != nullptr)
            break;
    }
    buf[n] = 0;
    return n;
}


template <class C>
long getline_any(int fd, C* buf, long maxch)
{
    if (maxch < 0)
        maxch = 0;
    if (is_stream(fd))
        return hrt_stream_getline(fd, buf, maxch);
    return getline_file(get(fd), buf, maxch);
}

void put_bytes(int fd, const char* p, size_t n)
{
    if (is_stream(fd)) {
        hrt_stream_put(fd, p, n);
        return;
    }
    write_bytes(get(fd), reinterpret_cast<const unsigned char*>(p), static_cast<long long>(n));
}

bool is_blank_name_char(char c)
{
    return c == ' ' || c == '\t';
}

void exit_cleanup()
{
    for (auto& f : files()) {
        if (!f)
            continue;
        write_all(*f);
        ::close(f->osfd);
        f.reset();
    }
    hrt_streams_flush_quiet();
    hrt_remove_temps();
}

// A handle for the open descriptor osfd, which it takes over (closed on
// failure).
int install(int osfd, const char* path, int mode, int type, bool can_read, bool can_write, bool temp)
{
    struct stat st{};
    if (::fstat(osfd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(osfd);
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", path);
    }
    auto& fl = files();
    size_t slot = 0;
    while (slot < fl.size() && fl[slot])
        ++slot;
    if (slot >= static_cast<size_t>(kMaxFiles)) {
        ::close(osfd);
        hrt_errorf(HRT_ERR_TOOMANY, "too many open files (%s)", path);
    }
    auto f = std::make_unique<hrt_fil>();
    f->osfd = osfd;
    f->mode = mode;
    f->type = type;
    f->can_read = can_read;
    f->can_write = can_write;
    f->name = path;
    f->pos = 0;
    f->size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
    f->maxblocks = kDefaultBlocks;
    f->hand = 0;
    f->last = -1;
    f->werr = 0;
    f->window_ops = 0;
    f->window_misses = 0;
    f->bypass = false;
    if (slot == fl.size())
        fl.push_back(std::move(f));
    else
        fl[slot] = std::move(f);
    if (temp)
        hrt_register_temp(path);
    return static_cast<int>(slot) + HRT_FIRST_FILE;
}

}  // namespace

void hrt_file_atexit()
{
    static bool done = false;
    if (!done) {
        done = true;
        std::atexit(exit_cleanup);
    }
}

int hrt_open(const char* name, int mode, int type)
{
    if (name == nullptr)
        name = "";
    if (const int s = hrt_stdstream(name)) {
        if (hrt_stream_input(s) != (mode == HRT_READ_ONLY))
            hrt_errorf(HRT_ERR_MODE, "illegal mode for %s", name);
        return s;
    }
    if (type != HRT_TEXT_FILE && type != HRT_BINARY_FILE)
        hrt_errorf(HRT_ERR_MODE, "bad file type %d for %s", type, name);
    char path[PATH_MAX];
    if (!hrt_expand_name(name, path, sizeof path - 1))
        hrt_errorf(HRT_ERR_NAMELEN, "file name too long (%s)", name);
    size_t start = 0;
    while (is_blank_name_char(path[start]))
        ++start;
    if (path[start] == 0)
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", name);
    hrt_file_atexit();

    int flags = O_CLOEXEC;
    dev_t rdev = 0;
    ino_t rino = 0;
    bool can_read = true;
    bool can_write = true;
    bool temp = false;
    switch (mode) {
    case HRT_READ_ONLY: flags |= O_RDONLY; can_write = false; break;
    case HRT_READ_WRITE: flags |= O_RDWR; break;
    case HRT_WRITE_ONLY: flags |= O_WRONLY; can_read = false; break;
    case HRT_APPEND: flags |= O_WRONLY | O_CREAT; can_read = false; break;
    case HRT_NEW_FILE:
        if (hrt_take_reserved(path, rdev, rino))
            flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK;  // our own placeholder, checked below
        else if (hrt_clobber())
            flags |= O_RDWR | O_CREAT | O_TRUNC;
        else
            flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case HRT_TEMP_FILE: flags |= O_RDWR; temp = true; break;
    default: hrt_errorf(HRT_ERR_MODE, "illegal open mode %d for %s", mode, name);
    }
    int osfd;
    do {
        osfd = ::open(path, flags, 0666);
        if (osfd < 0 && errno == ENOENT && mode == HRT_TEMP_FILE)
            osfd = ::open(path, flags | O_CREAT | O_EXCL, 0666);
    } while (osfd < 0 && errno == EINTR);
    if (osfd < 0) {
        if (errno == EEXIST && mode == HRT_NEW_FILE)
            hrt_errorf(HRT_ERR_EXISTS, "file %s already exists and clobber is off", path);
        hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s)", path);
    }
    if (rino != 0) {
        // The placeholder's name is in a directory others may write: only
        // the very file made for it is taken (and emptied), never another
        // one put under its name.
        struct stat st{};
        if (::fstat(osfd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != rdev || st.st_ino != rino ||
            ::ftruncate(osfd, 0) != 0) {
            ::close(osfd);
            hrt_errorf(HRT_ERR_OPEN, "Cannot open file (%s): it is no longer the file made for it", path);
        }
        ::fcntl(osfd, F_SETFL, ::fcntl(osfd, F_GETFL) & ~O_NONBLOCK);
    }
    return install(osfd, path, mode, type, can_read, can_write, temp);
}

int hrt_open(const hchar* name, int mode, int type)
{
    return hrt_open(hrt_pack(name).c_str(), mode, type);
}

void hrt_close(int fd)
{
    if (is_stream(fd)) {
        hrt_stream_flush(fd);
        return;
    }
    hrt_fil& f = get(fd);
    int err = write_all(f);
    int code = HRT_ERR_WRITE;
    const bool fail_close = hrt_fault_on && f.can_write && hrt_fault_hit(HRT_FAULT_CLOSE);
    if (::close(f.osfd) != 0 && err == 0 && errno != EINTR) {
        err = errno;
        code = HRT_ERR_CLOSE;
    }
    if (fail_close && err == 0) {
        err = hrt_fault_errno(EIO);
        code = HRT_ERR_CLOSE;
    }
    const std::string name = f.name;
    release_blocks(f);
    files()[static_cast<size_t>(fd - HRT_FIRST_FILE)].reset();
    if (err != 0)
        hrt_errorf(code, "%s error on file %s: %s", code == HRT_ERR_WRITE ? "write" : "close", name.c_str(),
                   std::strerror(err));
}

void hrt_seek(int fd, long offset)
{
    if (is_stream(fd)) {
        if (offset != HRT_EOF)
            hrt_errorf(HRT_ERR_SEEK, "cannot seek on a standard stream (%d)", fd);
        return;
    }
    hrt_fil& f = get(fd);
    if (offset == HRT_EOF)
        f.pos = f.size;
    else if (offset < 1 || offset > kMaxUnits)
        hrt_errorf(HRT_ERR_SEEK, "bad seek offset %ld on file %s", offset, f.name.c_str());
    else
        f.pos = 2LL * (offset - 1);
}

long hrt_note(int fd)
{
    if (is_stream(fd))
        return 1;
    const hrt_fil& f = get(fd);
    return static_cast<long>(f.pos / 2 + 1);
}

namespace {

// A copy of the sizes of one element (2, 4 or 8 bytes) without a call.
inline void copy_cell(unsigned char* to, const unsigned char* from, size_t n)
{
    switch (n) {
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default: std::memcpy(to, from, n);
    }
}

// Block number and offset in it of a byte position (never negative).
inline long long block_of(long long pos)
{
    return static_cast<long long>(static_cast<unsigned long long>(pos) / kBlock);
}

inline size_t offset_in_block(long long pos)
{
    return static_cast<size_t>(static_cast<unsigned long long>(pos) % kBlock);
}

// The transfers of a file's handle at its current position (streams are
// served before these). A transfer inside one block, the common case of a
// cell, is one lookup and one copy; anything else goes through the general
// loops above.
[[gnu::always_inline]] inline long read_units(hrt_fil& f, unsigned char* p, long nunits)
{
    const long long want = 2LL * nunits;
    if (!f.can_read) [[unlikely]]
        hrt_errorf(HRT_ERR_MODE, "file %s is not open for reading", f.name.c_str());
    if (f.pos >= f.size)
        return HRT_EOF;
    const long long bno = block_of(f.pos);
    const size_t off = offset_in_block(f.pos);
    if (f.pos + want <= f.size && off + static_cast<size_t>(want) <= kBlock) [[likely]] {
        const int s = block_or_bypass(f, bno);
        if (s >= 0) [[likely]] {
            copy_cell(p, f.blocks[static_cast<size_t>(s)].data.get() + off, static_cast<size_t>(want));
        } else {
            read_direct(f, p, static_cast<size_t>(want), f.pos);
        }
        f.pos += want;
        return nunits;
    }
    long long got = read_bytes(f, p, want);
    if (got % 2 != 0) {
        p[got++] = 0;
        ++f.pos;
    }
    return static_cast<long>(got / 2);
}

[[gnu::always_inline]] inline void write_units(hrt_fil& f, const unsigned char* p, long nunits)
{
    const long long n = 2LL * nunits;
    const size_t off = offset_in_block(f.pos);
    if (f.can_write && f.mode != HRT_APPEND && off + static_cast<size_t>(n) <= kBlock) [[likely]] {
        const int s = block_or_bypass(f, block_of(f.pos));
        if (s < 0) [[unlikely]] {
            write_direct(f, p, static_cast<size_t>(n), f.pos);
            f.pos += n;
            f.size = std::max(f.size, f.pos);
            return;
        }
        hrt_block& b = f.blocks[static_cast<size_t>(s)];
        copy_cell(b.data.get() + off, p, static_cast<size_t>(n));
        mark_dirty(b, off, static_cast<size_t>(n));
        f.pos += n;
        f.size = std::max(f.size, f.pos);
        return;
    }
    write_bytes(f, p, n);
}

// The fast path of a positioned transfer of nunits at unit offset: the
// handle of fd when fd is an open file, the offset one hrt_seek accepts and
// the units inside one block that the cache holds, with that block's slot
// and the byte offset in it; nullptr, with nothing changed, for anything
// else, which hrt_seek and the transfer then serve. The transfer counts in
// the bypass window as block_or_bypass counts it, and is never the one that
// closes a window.
[[gnu::always_inline]] inline hrt_fil* cached_cell(int fd, long offset, long nunits, bool write, int& slot, size_t& off)
{
    const auto i = static_cast<size_t>(static_cast<long>(fd) - HRT_FIRST_FILE);  // below: wraps to huge
    const auto* fl = open_files;
    if (fl == nullptr || i >= fl->size() || nunits <= 0 || nunits > static_cast<long>(kBlock / 2) || offset < 1 ||
        offset > kMaxUnits) [[unlikely]]
        return nullptr;
    hrt_fil* f = (*fl)[i].get();
    if (f == nullptr || f->window_ops + 1 >= kWindow) [[unlikely]]
        return nullptr;
    const long long pos = 2LL * (offset - 1);
    const long long n = 2LL * nunits;
    if (write ? !f->can_write || f->mode == HRT_APPEND : !f->can_read || pos + n > f->size)
        return nullptr;
    off = offset_in_block(pos);
    if (off + static_cast<size_t>(n) > kBlock)
        return nullptr;
    slot = lookup(*f, block_of(pos));
    if (slot < 0)
        return nullptr;
    ++f->window_ops;
    f->pos = pos;
    return f;
}

[[gnu::noinline]] long read_at_slow(int fd, long offset, void* buf, long nunits)
{
    hrt_seek(fd, offset);
    return hrt_read(fd, buf, nunits);
}

[[gnu::noinline]] void write_at_slow(int fd, long offset, const void* buf, long nunits)
{
    hrt_seek(fd, offset);
    hrt_write(fd, buf, nunits);
}

}  // namespace

long hrt_read(int fd, void* buf, long nunits)
{
    if (nunits <= 0)
        return 0;
    unsigned char* p = static_cast<unsigned char*>(buf);
    if (is_stream(fd)) {
        long long got = hrt_stream_read(fd, p, 2LL * nunits);
        if (got == 0)
            return HRT_EOF;
        if (got % 2 != 0)
            p[got++] = 0;
        return static_cast<long>(got / 2);
    }
    return read_units(get(fd), p, nunits);
}

void hrt_write(int fd, const void* buf, long nunits)
{
    if (nunits <= 0)
        return;
    const auto* p = static_cast<const unsigned char*>(buf);
    if (is_stream(fd)) {
        put_bytes(fd, reinterpret_cast<const char*>(p), static_cast<size_t>(2 * nunits));
        return;
    }
    write_units(get(fd), p, nunits);
}

long hrt_read_at(int fd, long offset, void* buf, long nunits)
{
    int s = 0;
    size_t off = 0;
    hrt_fil* f = cached_cell(fd, offset, nunits, false, s, off);
    if (f == nullptr) [[unlikely]]
        return read_at_slow(fd, offset, buf, nunits);
    const long long n = 2LL * nunits;
    copy_cell(static_cast<unsigned char*>(buf), f->blocks[static_cast<size_t>(s)].data.get() + off,
              static_cast<size_t>(n));
    f->pos += n;
    return nunits;
}

void hrt_write_at(int fd, long offset, const void* buf, long nunits)
{
    int s = 0;
    size_t off = 0;
    hrt_fil* f = cached_cell(fd, offset, nunits, true, s, off);
    if (f == nullptr) [[unlikely]]
        return write_at_slow(fd, offset, buf, nunits);
    const size_t n = 2 * static_cast<size_t>(nunits);
    hrt_block& b = f->blocks[static_cast<size_t>(s)];
    copy_cell(b.data.get() + off, static_cast<const unsigned char*>(buf), n);
    mark_dirty(b, off, n);
    f->pos += static_cast<long long>(n);
    f->size = std::max(f->size, f->pos);
}

void hrt_flush(int fd)
{
    if (is_stream(fd)) {
        hrt_stream_flush(fd);
        return;
    }
    hrt_fil& f = get(fd);
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_FLUSH)) {
        // A device error: the data stays unwritten and the file is failed.
        if (f.werr == 0)
            f.werr = hrt_fault_errno(EIO);
        raise_write(f, hrt_fault_errno(EIO));
    }
    if (const int err = write_all(f))
        raise_write(f, err);
}

long hrt_fsize(int fd)
{
    if (is_stream(fd))
        return 0;
    const hrt_fil& f = get(fd);
    return static_cast<long>((f.size + 1) / 2);
}

int hrt_fstati(int fd, int param)
{
    if (is_stream(fd))
        return hrt_stream_fstati(fd, param);
    const hrt_fil& f = get(fd);
    switch (param) {
    case HRT_F_BUFSIZE: return static_cast<int>(f.maxblocks * kBlock / 2);
    case HRT_F_MODE: return f.mode;
    case HRT_F_TYPE: return f.type;
    case HRT_F_FILESIZE: return static_cast<int>(std::min<long long>((f.size + 1) / 2, INT_MAX));
    default: return 0;
    }
}

void hrt_fseti(int fd, int param, int value)
{
    if (is_stream(fd)) {
        // Async-signal-safe: the exception handler drops pending output here.
        if (param == HRT_F_CANCEL)
            hrt_stream_cancel(fd);
        return;
    }
    hrt_fil& f = get(fd);
    if (param == HRT_F_BUFSIZE) {
        const size_t blocks = std::clamp<size_t>(static_cast<size_t>(std::max(value, 1)) * 2 / kBlock, 1, kMaxBlocks);
        if (blocks < f.blocks.size()) {
            const int err = write_all(f);
            drop_cache(f);
            if (err != 0)
                raise_write(f, err);
        }
        f.maxblocks = blocks;
    } else if (param == HRT_F_CANCEL) {
        drop_cache(f);
        struct stat st{};
        if (::fstat(f.osfd, &st) == 0 && S_ISREG(st.st_mode))
            f.size = static_cast<long long>(st.st_size);
        f.pos = std::min(f.pos, f.size);
    }
}

long hrt_getline(int fd, char* buf, long maxch)
{
    return getline_any(fd, buf, maxch);
}

long hrt_getline(int fd, hchar* buf, long maxch)
{
    return getline_any(fd, buf, maxch);
}

void hrt_putstr(int fd, const char* s)
{
    if (s != nullptr)
        put_bytes(fd, s, std::strlen(s));
}

void hrt_putstr(int fd, const hchar* s)
{
    const std::string p = hrt_pack(s);
    put_bytes(fd, p.data(), p.size());
}

void hrt_putc(int fd, char c)
{
    put_bytes(fd, &c, 1);
}

void hrt_flush_all()
{
    for (auto& f : files())
        if (f)
            write_all(*f);
    hrt_streams_flush_quiet();
}

int hrt_open_fd(int osfd, const char* name, int type)
{
    if (type != HRT_TEXT_FILE && type != HRT_BINARY_FILE) {
        ::close(osfd);
        hrt_errorf(HRT_ERR_MODE, "bad file type %d for %s", type, name);
    }
    hrt_file_atexit();
    return install(osfd, name, HRT_READ_WRITE, type, true, true, false);
}

int hrt_file_osfd(int fd)
{
    return get(fd).osfd;
}

std::string hrt_file_name(int fd)
{
    return get(fd).name;
}

void hrt_file_reseat(int fd, int osfd)
{
    hrt_fil& f = get(fd);
    drop_cache(f);
    ::close(f.osfd);
    f.osfd = osfd;
    struct stat st{};
    f.size = ::fstat(osfd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
    f.pos = 0;
    f.werr = 0;
}
