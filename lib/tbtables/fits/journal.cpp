// The files of a FITS change as CFITSIO sees them (see fits/journal.h).
#include "lib/tbtables/fits/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_internal.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/tberr.h"

namespace {

constexpr long long BLOCK = 2880;            // FITS block
constexpr char MAGIC[16] = "TBFJOURNAL-1\n";  // padded with NULs to 16
constexpr long long HEAD_BYTES = 32;
constexpr long long RECORD_BYTES = 8 + BLOCK + 8;
// Changed data blocks and new blocks held in memory before they are
// written early (about 11 MB).
constexpr size_t HELD_BLOCKS = 4096;
// A reader waits this long for a live writer's change to end.
constexpr int WAIT_MS = 2000;

// CFITSIO driver status codes.
constexpr int FILE_NOT_OPENED = 104, WRITE_ERROR = 106, READ_ERROR = 108;

uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ULL) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ULL;
    return h;
}

// The check of a block as a change leaves it, eight bytes at a step: a
// change's last blocks are summed at every commit, where the byte-wise sum
// would cost as much as the commit's writes.
uint64_t block_sum(const char* p) {
    uint64_t h = 1469598103934665603ULL;
    for (long long i = 0; i < BLOCK; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ULL;
        h ^= h >> 29;
    }
    return h;
}

// The completion record's check starts from its own seed, so that a reader
// of records takes it for none (a record failing its check ends them).
constexpr uint64_t DONE_SEED = 0x7462666a646f6e65ULL;  // "tbfjdone"
constexpr long long DONE_MARK = -1;                    // its offset field

// The directory's entries made durable (a plain fsync: directories are not
// data a fault test tears).
bool sync_dir(int dirfd) { return ::fsync(dirfd) == 0; }

// A write through the file layer's fault hook, so that tests can fail any
// one of them; false with errno set on failure.
bool put(int fd, const void* p, size_t n, long long at) {
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_WRITE)) {
        hrt_fault_tear(fd, p, n, at);
        errno = hrt_fault_errno(ENOSPC);
        return false;
    }
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, c, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        c += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

bool sync_fd(int fd) {
    if (hrt_fault_on && hrt_fault_hit(HRT_FAULT_FLUSH)) {
        errno = hrt_fault_errno(EIO);
        return false;
    }
    return ::fdatasync(fd) == 0;
}

// Bytes read at `at`; fewer only at the end of the file.
long long get(int fd, void* p, size_t n, long long at) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(p) + done, n - done, at + static_cast<long long>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
}

// Block buffers of changes that ended, kept for the next change (up to
// as many as one change holds): a change's held blocks then reuse memory
// the process already has, where fresh memory costs a page fault per page.
std::vector<std::vector<char>>& spare_blocks() {
    static auto* v = new std::vector<std::vector<char>>;
    return *v;
}

// A block buffer of BLOCK bytes, zero-filled when `zero`.
std::vector<char> new_block(bool zero) {
    auto& spare = spare_blocks();
    if (spare.empty()) return std::vector<char>(BLOCK, 0);
    std::vector<char> b = std::move(spare.back());
    spare.pop_back();
    if (zero) std::memset(b.data(), 0, BLOCK);
    return b;
}

void recycle(std::vector<char>&& b) {
    auto& spare = spare_blocks();
    if (b.size() == static_cast<size_t>(BLOCK) && spare.size() < HELD_BLOCKS) spare.push_back(std::move(b));
}

struct Handle {
    TbfjMode mode = TBFJ_JOURNAL;
    std::string file;        // the table's file (named in messages)
    std::string temp;        // COPY, NEW: the new file beside it
    int fd = -1;             // the bytes CFITSIO sees
    int lock = -1;           // COPY, NEW: the writer's lock of `file`
    long long pos = 0;       // CFITSIO's position
    void* cfitsio = nullptr;  // the CFITSIO file on the handle; null once it closed
    bool moved = false;       // CFITSIO had moved bytes of the old file when it closed
    std::string failure;     // why the change must not land; empty while none
    // JOURNAL only:
    long long old_size = 0;               // the file's size at the start
    std::vector<TbfjHdu> layout;          // its HDUs
    std::set<long long> header_blocks;    // blocks of its headers
    std::map<long long, std::vector<char>> held;  // changed blocks not yet written
    std::set<long long> journaled;        // blocks whose originals are in the journal
    std::string journal;                  // the journal's name (for messages)
    int dirfd = -1;                       // the file's directory, opened at the start
    std::string jleaf;                    // the journal's name in dirfd
    int jfd = -1;                         // open on the journal; -1 while there is none
    long long jsize = 0;                  // bytes of the journal
    long long done_at = -1;               // offset of its completion record; -1 while none
    bool new_bytes = false;               // bytes past the old end written since the last sync
    bool spilled = false;                 // blocks were written before the close
    // READ only: the file as opened; a change landing in it since alters
    // its times (or size).
    struct stat seen {};
};

// Lets go of the handle's held blocks, keeping their buffers.
void release_held(Handle& h) {
    for (auto& kv : h.held) recycle(std::move(kv.second));
    h.held.clear();
}

std::map<int, Handle>& handles() {
    static auto* m = new std::map<int, Handle>;
    return *m;
}

Handle* find(int h) {
    auto it = handles().find(h);
    return it == handles().end() ? nullptr : &it->second;
}

Handle& must(int h) {
    Handle* p = find(h);
    if (p == nullptr) tb_error(TERR_GENERAL, "FITS change: no such file handle");
    return *p;
}

[[noreturn]] void raise_io(const Handle& h, const char* what, int e) {
    tb_errorf(TERR_GENERAL, "can't %s FITS file `%s': %s", what, h.file.c_str(), std::strerror(e));
}

// ---- the journal ----

// Starts the journal with its first records (none: an empty string).
void journal_create(Handle& h, const std::vector<char>& records = {}) {
    if (h.jfd >= 0) return;
    int fd = ::openat(h.dirfd, h.jleaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) raise_io(h, "start the journal of", errno);
    std::vector<char> head(HEAD_BYTES, 0);
    std::memcpy(head.data(), MAGIC, sizeof MAGIC);
    std::memcpy(head.data() + 16, &h.old_size, 8);
    uint64_t sum = fnv(head.data(), 24);
    std::memcpy(head.data() + 24, &sum, 8);
    head.insert(head.end(), records.begin(), records.end());
    int e = 0;
    if (!put(fd, head.data(), head.size(), 0) || !sync_fd(fd) || !sync_dir(h.dirfd)) e = errno != 0 ? errno : EIO;
    if (e != 0) {
        ::close(fd);
        ::unlinkat(h.dirfd, h.jleaf.c_str(), 0);
        raise_io(h, "start the journal of", e);
    }
    h.jfd = fd;
    h.jsize = static_cast<long long>(head.size());
    h.done_at = -1;
}

// Puts the originals of `blocks` (still unchanged in the file) into the
// journal, followed by `done` (a completion record; empty: none), and syncs
// it.
void journal_blocks(Handle& h, const std::vector<long long>& blocks, const std::vector<char>& done = {}) {
    std::vector<char> recs;
    for (long long b : blocks) {
        if (h.journaled.count(b) != 0 || b * BLOCK >= h.old_size) continue;
        size_t at = recs.size();
        recs.resize(at + RECORD_BYTES);
        long long off = b * BLOCK;
        std::memcpy(recs.data() + at, &off, 8);
        if (get(h.fd, recs.data() + at + 8, BLOCK, off) != BLOCK) raise_io(h, "read", errno != 0 ? errno : EIO);
        uint64_t sum = fnv(recs.data() + at, 8 + BLOCK);
        std::memcpy(recs.data() + at + 8 + BLOCK, &sum, 8);
    }
    const long long done_at = (h.jfd < 0 ? HEAD_BYTES : h.jsize) + static_cast<long long>(recs.size());
    recs.insert(recs.end(), done.begin(), done.end());
    if (h.jfd < 0) {
        journal_create(h, recs);
    } else if (!recs.empty()) {
        if (!put(h.jfd, recs.data(), recs.size(), h.jsize) || !sync_fd(h.jfd))
            raise_io(h, "write the journal of", errno);
        h.jsize += static_cast<long long>(recs.size());
    }
    for (long long b : blocks)
        if (b * BLOCK < h.old_size) h.journaled.insert(b);
    if (!done.empty()) h.done_at = done_at;
}

// Puts back what the journal open as jfd holds into the file open as fd:
// the original blocks, then the old size; syncs the file. False (errno
// set) when the file cannot be written.
bool roll_back(int fd, int jfd) {
    char head[HEAD_BYTES];
    if (get(jfd, head, HEAD_BYTES, 0) != HEAD_BYTES || std::memcmp(head, MAGIC, sizeof MAGIC) != 0) return true;
    uint64_t sum;
    std::memcpy(&sum, head + 24, 8);
    if (sum != fnv(head, 24)) return true;  // cut short: the file was never touched
    long long old_size;
    std::memcpy(&old_size, head + 16, 8);
    std::vector<char> rec(RECORD_BYTES), now(BLOCK);
    for (long long at = HEAD_BYTES;; at += RECORD_BYTES) {
        if (get(jfd, rec.data(), RECORD_BYTES, at) != RECORD_BYTES) break;
        std::memcpy(&sum, rec.data() + 8 + BLOCK, 8);
        if (sum != fnv(rec.data(), 8 + BLOCK)) break;
        long long off;
        std::memcpy(&off, rec.data(), 8);
        if (off < 0) break;  // the completion record
        // A block still as it was is not written: a change that failed
        // before it reached the file rolls back even where no write can go.
        if (get(fd, now.data(), BLOCK, off) == BLOCK && std::memcmp(now.data(), rec.data() + 8, BLOCK) == 0) continue;
        if (!put(fd, rec.data() + 8, BLOCK, off)) return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_size != old_size && ::ftruncate(fd, old_size) != 0) return false;
    return sync_fd(fd);
}

// Where the block records of the journal open as jfd end (-1: its head
// does not check, so nothing of the change reached the file).
long long records_end(int jfd) {
    char head[HEAD_BYTES];
    if (get(jfd, head, HEAD_BYTES, 0) != HEAD_BYTES || std::memcmp(head, MAGIC, sizeof MAGIC) != 0) return -1;
    uint64_t sum;
    std::memcpy(&sum, head + 24, 8);
    if (sum != fnv(head, 24)) return -1;
    std::vector<char> rec(RECORD_BYTES);
    long long at = HEAD_BYTES;
    for (;; at += RECORD_BYTES) {
        if (get(jfd, rec.data(), RECORD_BYTES, at) != RECORD_BYTES) break;
        long long off;
        std::memcpy(&off, rec.data(), 8);
        std::memcpy(&sum, rec.data() + 8 + BLOCK, 8);
        if (off < 0 || sum != fnv(rec.data(), 8 + BLOCK)) break;
    }
    return at;
}

// The completion record of a change about to land: the size the change
// leaves, and the check of each of `blocks` (held in h) as the change
// leaves it.
std::vector<char> done_record(const Handle& h, long long new_size, const std::vector<long long>& blocks) {
    std::vector<char> r(24 + 16 * blocks.size() + 8);
    const long long mark = DONE_MARK, count = static_cast<long long>(blocks.size());
    std::memcpy(r.data(), &mark, 8);
    std::memcpy(r.data() + 8, &new_size, 8);
    std::memcpy(r.data() + 16, &count, 8);
    size_t at = 24;
    for (long long b : blocks) {
        const long long off = b * BLOCK;
        const uint64_t sum = block_sum(h.held.at(b).data());
        std::memcpy(r.data() + at, &off, 8);
        std::memcpy(r.data() + at + 8, &sum, 8);
        at += 16;
    }
    const uint64_t check = fnv(r.data(), at, DONE_SEED);
    std::memcpy(r.data() + at, &check, 8);
    return r;
}

// True when the journal open as jfd is that of a change that landed whole
// in the file open as fd, its removal alone lost (to a crash, or to a kill
// after the change's last write): it carries a completion record that
// checks, the file has the size the change leaves, and every block the
// record names is as the change leaves it.
bool landed(int fd, int jfd) {
    const long long at = records_end(jfd);
    if (at < 0) return false;
    char head[24];
    if (get(jfd, head, 24, at) != 24) return false;
    long long mark, new_size, count;
    std::memcpy(&mark, head, 8);
    std::memcpy(&new_size, head + 8, 8);
    std::memcpy(&count, head + 16, 8);
    struct stat js, st;
    if (mark != DONE_MARK || count <= 0 || ::fstat(jfd, &js) != 0 || count > js.st_size / 16) return false;
    std::vector<char> r(static_cast<size_t>(24 + 16 * count + 8));
    if (get(jfd, r.data(), r.size(), at) != static_cast<long long>(r.size())) return false;
    uint64_t check;
    std::memcpy(&check, r.data() + r.size() - 8, 8);
    if (check != fnv(r.data(), r.size() - 8, DONE_SEED)) return false;
    if (::fstat(fd, &st) != 0 || st.st_size != new_size) return false;
    std::vector<char> block(BLOCK);
    for (long long i = 0; i < count; i++) {
        long long off;
        uint64_t sum;
        std::memcpy(&off, r.data() + 24 + 16 * i, 8);
        std::memcpy(&sum, r.data() + 32 + 16 * i, 8);
        if (get(fd, block.data(), BLOCK, off) != BLOCK || block_sum(block.data()) != sum) return false;
    }
    return true;
}

// The change's bytes given up: the file as the journal says it was, the
// journal gone. Never raises.
void journal_undo(Handle& h) {
    release_held(h);
    if (h.jfd < 0) return;
    // A change given up after its blocks began to land must be rolled back
    // by the next open even when they all landed (the rollback here may
    // fail): its completion record goes first.
    if (h.done_at >= 0 && ::ftruncate(h.jfd, h.done_at) == 0) sync_fd(h.jfd);
    h.done_at = -1;
    if (roll_back(h.fd, h.jfd)) {
        ::close(h.jfd);
        ::unlinkat(h.dirfd, h.jleaf.c_str(), 0);
        sync_dir(h.dirfd);
    } else {
        // Left for the next open to roll back.
        ::close(h.jfd);
    }
    h.jfd = -1;
    h.journaled.clear();
}

// ---- journal mode ----

// True when CFITSIO moved bytes of the old file: an HDU's header or data
// start differs from the old layout, or a block held for writing lies
// outside what a change of the current HDU writes (the headers up to it and
// its own data).
bool moved(const Handle& h) {
    if (h.cfitsio == nullptr) return h.moved;
    std::vector<long long> heads, datas;
    for (const auto& u : h.layout) {
        heads.push_back(u.head);
        datas.push_back(u.data);
    }
    int cur = fsmoved(h.cfitsio, heads, datas);
    if (cur < 0) return true;
    if (static_cast<size_t>(cur) >= h.layout.size()) return false;  // a new HDU past the old end
    const TbfjHdu& u = h.layout[cur];
    for (const auto& kv : h.held) {
        long long at = kv.first * BLOCK;
        if (at >= h.old_size) continue;
        bool own = at >= u.data && at < u.end;
        bool header_before = h.header_blocks.count(kv.first) != 0 && at < u.data;
        if (!own && !header_before) return true;
    }
    return false;
}

// The change moves to a copy of the file as CFITSIO sees it (the file, its
// held blocks and new bytes), and the file is rolled back.
void to_copy(Handle& h) {
    if (h.mode != TBFJ_JOURNAL) return;
    int tfd = -1;
    std::string temp = tbf_new_temp(h.file, tfd, h.fd);
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            struct stat st;
            if (::fstat(h.fd, &st) != 0) raise_io(h, "read", errno);
            long long size = st.st_size;
            std::vector<char> buf(1 << 20);
            for (long long at = 0; at < size;) {
                size_t want = static_cast<size_t>(std::min<long long>(size - at, static_cast<long long>(buf.size())));
                long long n = get(h.fd, buf.data(), want, at);
                if (n <= 0) raise_io(h, "read", errno != 0 ? errno : EIO);
                if (!put(tfd, buf.data(), static_cast<size_t>(n), at)) raise_io(h, "write a copy of", errno);
                at += n;
            }
            for (const auto& [b, bytes] : h.held)
                if (!put(tfd, bytes.data(), BLOCK, b * BLOCK)) raise_io(h, "write a copy of", errno);
        },
        &err);
    if (failed) {
        ::close(tfd);
        tbf_forget_temp(temp);
        hrt_error(err);
    }
    if (h.jfd >= 0 || h.new_bytes) {
        journal_create(h);  // new bytes only: the journal holds the old size
        if (!roll_back(h.fd, h.jfd)) {
            int e = errno;
            ::close(tfd);
            tbf_forget_temp(temp);
            raise_io(h, "roll back", e);
        }
        ::close(h.jfd);
        h.jfd = -1;
        ::unlinkat(h.dirfd, h.jleaf.c_str(), 0);
        sync_dir(h.dirfd);
    }
    release_held(h);
    h.journaled.clear();
    h.new_bytes = false;
    h.mode = TBFJ_COPY;
    h.lock = h.fd;
    h.fd = tfd;
    h.temp = temp;
}

// Writes the held data blocks early (journaled first), keeping the header
// blocks and the block at the old end for the close.
void spill(Handle& h) {
    if (moved(h)) {
        to_copy(h);
        return;
    }
    const long long end_block = h.old_size / BLOCK;
    std::vector<long long> early;
    for (const auto& kv : h.held)
        if (h.header_blocks.count(kv.first) == 0 && kv.first != end_block) early.push_back(kv.first);
    journal_blocks(h, early);
    for (long long b : early) {
        if (!put(h.fd, h.held[b].data(), BLOCK, b * BLOCK)) raise_io(h, "write", errno);
        if (b > end_block) h.new_bytes = true;
        auto it = h.held.find(b);
        recycle(std::move(it->second));
        h.held.erase(it);
    }
    h.spilled = true;
}

// Writes n bytes at `at` in journal mode.
void journal_write(Handle& h, const char* p, long long n, long long at) {
    const long long end_block = h.old_size / BLOCK;  // the block at the old end
    while (n > 0) {
        long long b = at / BLOCK, in = at % BLOCK;
        long long k = std::min(n, BLOCK - in);
        auto it = h.held.find(b);
        bool hold = b == end_block || h.header_blocks.count(b) != 0 ||
                    (b < end_block ? h.journaled.count(b) == 0 : !h.spilled);
        if (it != h.held.end() || hold) {
            if (it == h.held.end()) {
                std::vector<char> block = new_block(b >= end_block);
                if (b < end_block && get(h.fd, block.data(), BLOCK, b * BLOCK) != BLOCK)
                    raise_io(h, "read", errno != 0 ? errno : EIO);
                it = h.held.emplace(b, std::move(block)).first;
            }
            std::memcpy(it->second.data() + in, p, static_cast<size_t>(k));
        } else {
            // A block past the old end, or a data block already journaled.
            journal_create(h);
            if (!put(h.fd, p, static_cast<size_t>(k), at)) raise_io(h, "write", errno);
            if (b > end_block) h.new_bytes = true;
        }
        p += k;
        at += k;
        n -= k;
    }
    if (h.held.size() > HELD_BLOCKS + h.header_blocks.size()) spill(h);
}

// Writes the held `blocks` (in ascending order), each run of adjacent
// ones in one write from the held buffers: a large append lands in a few
// writes, not one a block, and is not copied again.
void put_held(Handle& h, const std::vector<long long>& blocks) {
    std::vector<iovec> iov;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i + 1;
        while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1 && j - i < static_cast<size_t>(IOV_MAX)) j++;
        if (j == i + 1 || hrt_fault_on) {
            // One block, or under the fault hook, which tears one buffer.
            for (size_t k = i; k < j; k++)
                if (!put(h.fd, h.held[blocks[k]].data(), BLOCK, blocks[k] * BLOCK)) raise_io(h, "write", errno);
            i = j;
            continue;
        }
        iov.clear();
        for (size_t k = i; k < j; k++) iov.push_back({h.held[blocks[k]].data(), static_cast<size_t>(BLOCK)});
        long long at = blocks[i] * BLOCK;
        size_t first = 0;
        while (first < iov.size()) {
            ssize_t w = ::pwritev(h.fd, iov.data() + first, static_cast<int>(iov.size() - first), at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) raise_io(h, "write", w == 0 ? ENOSPC : errno);
            at += w;
            // Past the buffers written whole; into the one written in part.
            while (first < iov.size() && static_cast<size_t>(w) >= iov[first].iov_len) {
                w -= static_cast<ssize_t>(iov[first].iov_len);
                first++;
            }
            if (first < iov.size() && w > 0) {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + w;
                iov[first].iov_len -= static_cast<size_t>(w);
            }
        }
        i = j;
    }
}

void journal_commit(Handle& h) {
    if (moved(h)) {
        to_copy(h);
        return;
    }
    const long long end_block = h.old_size / BLOCK;
    // Blocks written back as they were (a header rewritten with its own
    // values) change nothing.
    std::vector<char> now(BLOCK);
    for (auto it = h.held.begin(); it != h.held.end();) {
        bool same = it->first < end_block && get(h.fd, now.data(), BLOCK, it->first * BLOCK) == BLOCK &&
                    std::memcmp(now.data(), it->second.data(), BLOCK) == 0;
        it = same ? h.held.erase(it) : std::next(it);
    }
    if (h.held.empty() && h.jfd < 0) return;  // nothing written
    // The blocks are written in three steps: data (every block but those
    // below), the block at the old end (a new extension's first header
    // block, or data of the last one grown past its padding), the changed
    // headers of the old file. A header counting bytes past the old end is
    // written only once those bytes are durable, so that the file never
    // holds a header counting bytes it does not have, even after a crash.
    std::vector<long long> all, data, end, heads;
    bool grows = h.new_bytes || h.spilled;
    for (const auto& kv : h.held) {
        all.push_back(kv.first);
        if (h.header_blocks.count(kv.first) != 0) {
            heads.push_back(kv.first);
        } else if (kv.first == end_block) {
            end.push_back(kv.first);
            grows = true;
        } else {
            data.push_back(kv.first);
            if (kv.first > end_block) grows = true;
        }
    }
    const bool new_hdu = !end.empty() && std::memcmp(h.held[end_block].data(), "XTENSION= ", 10) == 0;
    // A new extension's header after the data it counts; old headers after
    // the bytes past the old end they count.
    const bool sync_end = new_hdu && (!data.empty() || h.spilled) && grows;
    const bool sync_heads = !heads.empty() && grows;
    // The completion record names the blocks whose being as the change
    // leaves them proves the whole change is in the file: those written
    // after the last of the syncs above (everything before it was durable
    // before they were written), or, with neither, every block, all
    // written in one step. A change with blocks written early and no such
    // sync has no proof and gets no record.
    std::vector<long long> proof = sync_heads ? heads : all;
    if (sync_end && !sync_heads) {
        proof = end;
        proof.insert(proof.end(), heads.begin(), heads.end());
    }
    if (!sync_end && !sync_heads && h.spilled) proof.clear();
    std::vector<char> done;
    if (!proof.empty()) {
        struct stat st;
        if (::fstat(h.fd, &st) != 0) raise_io(h, "read", errno);
        long long new_size = st.st_size;
        if (!h.held.empty()) new_size = std::max(new_size, (h.held.rbegin()->first + 1) * BLOCK);
        done = done_record(h, new_size, proof);
    }
    // Sync 1 (two calls: the journal's bytes, and its name in the
    // directory when it is new): the original of every block about to be
    // overwritten is durable, and findable after a crash, before any of
    // them can reach the disk (journal_create, journal_blocks).
    journal_blocks(h, all, done);
    // Data before headers, so that a reader of the file meanwhile (or after
    // a kill) never sees a header counting rows not yet written.
    put_held(h, data);
    // Sync 2, only where a header will count bytes past the old end: those
    // bytes are durable before the header is written (at most one of the
    // two is made but for a new extension added with an old header
    // changed). A change within the old size (cells, keywords, rows in a
    // data unit's padding) has no size pointing past the end and skips it:
    // a crash before sync 3 leaves the journal to roll it back.
    if (sync_end && !sync_fd(h.fd)) raise_io(h, "sync", errno);
    put_held(h, end);
    if (sync_heads && !sync_fd(h.fd)) raise_io(h, "sync", errno);
    put_held(h, heads);
    // Sync 3: the change is durable before the close returns. fdatasync:
    // the file's times need not be.
    if (!sync_fd(h.fd)) raise_io(h, "sync", errno);
    release_held(h);
    // The journal is removed while still open: should that fail, the
    // change is given up and rolled back from it (journal_undo), as a
    // journal left with its completion record would keep the change the
    // close reports failed.
    if (::unlinkat(h.dirfd, h.jleaf.c_str(), 0) != 0) raise_io(h, "remove the journal of", errno);
    ::close(h.jfd);
    h.jfd = -1;
    h.done_at = -1;
    // The journal's removal is not synced when it carries a completion
    // record: should a crash lose the removal, the next open finds the file
    // as the record says the change leaves it and keeps it (landed()), so a
    // change whose close returned stays made. The directory is written to
    // disk by the next sync of it (the next change's journal, a copy's
    // rename) or by the system in its own time. Without a record the
    // removal is synced, as a journal found would roll the change back.
    if (done.empty() && !sync_dir(h.dirfd)) raise_io(h, "remove the journal of", errno);
}

// ---- readers ----

std::string& read_failure() {
    static std::string m;
    return m;
}

bool& any_read_failed() {
    static bool failed = false;
    return failed;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the file's change time is the coarse clock's current tick.
bool same_tick(const struct stat& st) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
    return st.st_ctim.tv_sec == now.tv_sec && st.st_ctim.tv_nsec == now.tv_nsec;
}

// Whether what a reader read so far and what it reads now are of one
// version of the file. A write updates the file's times before its bytes
// can be read, so bytes of a change read before this check show in it.
bool still_as_opened(Handle& h) {
    struct stat st;
    if (h.failure.empty() && (::fstat(h.fd, &st) != 0 || !same_file(st, h.seen))) {
        h.failure = "FITS file `" + h.file + "' was changed by another writer while it was read";
        any_read_failed() = true;
    }
    if (h.failure.empty()) return true;
    read_failure() = h.failure;
    return false;
}

// ---- the driver ----

int d_open(char* name, int, int* handle) {
    char* end = nullptr;
    long h = std::strtol(name, &end, 10);
    if (end == name || *end != 0 || find(static_cast<int>(h)) == nullptr) return FILE_NOT_OPENED;
    *handle = static_cast<int>(h);
    find(*handle)->pos = 0;
    return 0;
}

int d_create(char* name, int* handle) { return d_open(name, 1, handle); }

// Runs one write-side step; an error becomes the handle's failure.
template <class F>
int guarded(Handle& h, F&& step) {
    if (!h.failure.empty()) return WRITE_ERROR;
    hrt_errrec err{};
    if (hrt_iferr(step, &err)) {
        h.failure = err.message[0] != 0 ? err.message : "write error";
        return WRITE_ERROR;
    }
    return 0;
}

int d_truncate(int handle, long long size) {
    Handle* h = find(handle);
    if (h == nullptr) return WRITE_ERROR;
    return guarded(*h, [&] {
        to_copy(*h);
        if (::ftruncate(h->fd, size) != 0) raise_io(*h, "write", errno);
    });
}

// CFITSIO frees its file right after: what it says of the HDUs is kept.
int d_close(int handle) {
    Handle* h = find(handle);
    if (h == nullptr) return 0;
    if (h->mode == TBFJ_READ) {
        ::close(h->fd);
        handles().erase(handle);
        return 0;
    }
    if (h->mode == TBFJ_JOURNAL) h->moved = moved(*h);
    h->cfitsio = nullptr;
    return 0;
}

int d_size(int handle, long long* size) {
    Handle* h = find(handle);
    if (h == nullptr) return READ_ERROR;
    struct stat st;
    if (h->mode == TBFJ_READ) {
        *size = h->seen.st_size;
        return 0;
    }
    if (::fstat(h->fd, &st) != 0) return READ_ERROR;
    long long s = st.st_size;
    if (!h->held.empty()) s = std::max(s, (h->held.rbegin()->first + 1) * BLOCK);
    *size = s;
    return 0;
}

int d_flush(int) { return 0; }

// A flush is a point where the change so far lands: committed as at
// close, and a new journal begun for what follows.
int checkpoint(int handle) {
    Handle* h = find(handle);
    if (h == nullptr) return WRITE_ERROR;
    if (h->mode == TBFJ_READ) return 0;
    if (h->mode != TBFJ_JOURNAL || (h->held.empty() && h->jfd < 0)) return h->failure.empty() ? 0 : WRITE_ERROR;
    return guarded(*h, [&] {
        journal_commit(*h);
        if (h->mode != TBFJ_JOURNAL) return;
        hrt_errrec err{};
        std::vector<TbfjHdu> layout;
        if (hrt_iferr([&] { layout = tbfj_layout(h->fd, h->file); }, &err)) {
            to_copy(*h);  // not whole by its headers yet: the rest goes to a copy
            return;
        }
        h->layout = layout;
        h->old_size = layout.empty() ? 0 : layout.back().end;
        h->header_blocks.clear();
        for (const auto& u : layout)
            for (long long b = u.head / BLOCK; b * BLOCK < u.data; b++) h->header_blocks.insert(b);
        h->journaled.clear();
        h->spilled = false;
        h->new_bytes = false;
    });
}

int d_seek(int handle, long long offset) {
    Handle* h = find(handle);
    if (h == nullptr) return READ_ERROR;
    h->pos = offset;
    return 0;
}

int d_read(int handle, void* buffer, long nbytes) {
    Handle* h = find(handle);
    if (h == nullptr) return READ_ERROR;
    if (h->mode == TBFJ_READ && !h->failure.empty()) return still_as_opened(*h) ? 0 : READ_ERROR;
    char* p = static_cast<char*>(buffer);
    long long at = h->pos, n = nbytes;
    long long size = 0;
    d_size(handle, &size);
    if (at + n > size) return READ_ERROR;
    while (n > 0) {
        long long b = at / BLOCK, in = at % BLOCK, k = std::min(n, BLOCK - in);
        auto it = h->held.find(b);
        if (it != h->held.end()) {
            std::memcpy(p, it->second.data() + in, static_cast<size_t>(k));
        } else {
            long long got = get(h->fd, p, static_cast<size_t>(k), at);
            if (got < 0) return READ_ERROR;
            std::memset(p + got, 0, static_cast<size_t>(k - got));  // a hole before a held block
        }
        p += k;
        at += k;
        n -= k;
    }
    if (h->mode == TBFJ_READ && !still_as_opened(*h)) return READ_ERROR;
    h->pos = at;
    return 0;
}

int d_write(int handle, void* buffer, long nbytes) {
    Handle* h = find(handle);
    if (h == nullptr) return WRITE_ERROR;
    int s = guarded(*h, [&] {
        if (h->mode == TBFJ_JOURNAL)
            journal_write(*h, static_cast<const char*>(buffer), nbytes, h->pos);
        else if (!put(h->fd, buffer, static_cast<size_t>(nbytes), h->pos))
            raise_io(*h, "write", errno);
    });
    if (s == 0) h->pos += nbytes;
    return s;
}

int next_handle = 1;

// Whatever a program leaves unfinished when it ends is undone.
void at_exit() {
    std::vector<int> open;
    for (const auto& kv : handles()) open.push_back(kv.first);
    for (int h : open) tbfj_abandon(h);
}

int add(Handle h) {
    static bool hooked = false;
    if (!hooked) {
        std::atexit(at_exit);
        hooked = true;
    }
    int id = next_handle++;
    handles().emplace(id, std::move(h));
    return id;
}

}  // namespace

std::string tbfj_journal_name(const std::string& file) {
    std::string target = file;
    hrt_iferr([&] { target = hrt_replace_resolve(file); });
    return target + ".tbfj";
}

int tbfj_journal(int fd, const std::string& file, const std::vector<TbfjHdu>& layout) {
    Handle h;
    h.mode = TBFJ_JOURNAL;
    h.file = file;
    h.fd = fd;
    h.layout = layout;
    h.old_size = layout.empty() ? 0 : layout.back().end;
    for (const auto& u : layout)
        for (long long b = u.head / BLOCK; b * BLOCK < u.data; b++) h.header_blocks.insert(b);
    h.journal = tbfj_journal_name(file);
    // Every step of the change works in the directory the file was opened
    // in: a directory renamed or swapped for a link meanwhile takes nothing.
    std::string leaf;
    h.dirfd = tbf_open_dir(file, fd, leaf);
    h.jleaf = leaf + ".tbfj";
    return add(std::move(h));
}

int tbfj_new(int fd, const std::string& temp, const std::string& file, int lock) {
    Handle h;
    h.mode = TBFJ_NEW;
    h.file = file;
    h.temp = temp;
    h.fd = fd;
    h.lock = lock;
    return add(std::move(h));
}

int tbfj_reader(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) tb_errorf(TERR_GENERAL, "can't open FITS file `%s': %s", file.c_str(), std::strerror(errno));
    Handle h;
    h.mode = TBFJ_READ;
    h.file = file;
    h.fd = fd;
    // A change landing now has its journal beside the file from before its
    // first write to after its last: the file is taken as it leaves it.
    const std::string journal = tbfj_journal_name(file);
    hrt_errrec err{};
    for (int tries = 0;;) {
        struct stat j;
        if (::fstat(fd, &h.seen) != 0) {
            int e = errno;
            ::close(fd);
            tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", file.c_str(), std::strerror(e));
        }
        if (::lstat(journal.c_str(), &j) != 0) {
            if (!same_tick(h.seen)) break;
            // Written within the system clock's current tick, on a kernel
            // that stamps files with that clock: a change landing later in
            // this tick would leave the times as they are. Once the tick
            // is over, any write changes them.
            timespec t{0, 1000 * 1000};
            nanosleep(&t, nullptr);
            continue;
        }
        if (tries++ >= 3 || hrt_iferr([&] { tbfj_recover(file, -1); }, &err)) {
            ::close(fd);
            if (tries <= 3) hrt_error(err);
            tb_errorf(TERR_GENERAL, "FITS file `%s' is being changed by another writer; it is left alone",
                      file.c_str());
        }
    }
    return add(std::move(h));
}

bool tbfj_read_failed(int handle) {
    if (!any_read_failed()) return false;
    Handle* h = find(handle);
    if (h == nullptr || h->mode != TBFJ_READ || h->failure.empty()) return false;
    read_failure() = h->failure;
    return true;
}

std::string tbfj_take_read_failure() {
    std::string m;
    m.swap(read_failure());
    return m;
}

std::string tbfj_file(int handle) {
    Handle* h = find(handle);
    return h != nullptr ? h->file : std::string("tbfj://") + std::to_string(handle);
}

std::string tbfj_url(int handle) { return "tbfj://" + std::to_string(handle); }

int tbfj_fd(int handle) { return must(handle).fd; }

int tbfj_lock(int handle) { return must(handle).lock; }

void tbfj_attach(int handle, void* cfitsio_file) {
    if (Handle* h = find(handle)) h->cfitsio = cfitsio_file;
}

bool tbfj_before_move(int handle, long long head) {
    Handle* h = find(handle);
    if (h == nullptr || h->mode != TBFJ_JOURNAL || head >= h->old_size) return true;
    return guarded(*h, [&] { to_copy(*h); }) == 0;
}

void tbfj_checkpoint(int handle) {
    if (checkpoint(handle) == 0) return;
    Handle& h = must(handle);
    tb_errorf(TERR_GENERAL, "can't write FITS file `%s': %s", h.file.c_str(), h.failure.c_str());
}

void tbfj_fail(int handle, const std::string& why) {
    Handle* h = find(handle);
    if (h != nullptr && h->failure.empty()) h->failure = why;
}

void tbfj_commit(int handle, int hdus) {
    Handle& h = must(handle);
    hrt_errrec err{};
    bool failed = hrt_iferr(
        [&] {
            if (!h.failure.empty())
                tb_errorf(TERR_GENERAL, "FITS file `%s' is left as it was: %s", h.file.c_str(), h.failure.c_str());
            if (h.mode == TBFJ_JOURNAL) journal_commit(h);
            if (h.mode == TBFJ_JOURNAL) return;
            // The new file must be whole by its headers' sizes.
            std::vector<TbfjHdu> l = tbfj_layout(h.fd, h.file);
            if (hdus > 0 && static_cast<int>(l.size()) != hdus)
                tb_errorf(TERR_GENERAL, "can't write FITS file `%s': the changed file holds %d HDUs, not %d",
                          h.file.c_str(), static_cast<int>(l.size()), hdus);
            // A journal removed beside this name without a sync of the
            // directory (a change in place that completed) must not come
            // back after a crash beside the file put in place here, where it
            // would roll back bytes of another file: the directory's entries
            // are made durable before the rename.
            if (h.dirfd < 0) {
                std::string leaf;
                h.dirfd = tbf_open_dir(h.file, -1, leaf);
            }
            if (!sync_dir(h.dirfd)) raise_io(h, "write the directory of", errno);
            int fd = h.fd;
            h.fd = -1;
            tbf_put_in_place(fd, h.temp, h.file, h.mode == TBFJ_NEW && h.lock < 0);
            h.temp.clear();
        },
        &err);
    if (failed) {
        tbfj_abandon(handle);
        hrt_error(err);
    }
    if (h.mode == TBFJ_JOURNAL) {
        ::close(h.fd);
    } else if (h.lock >= 0) {
        ::close(h.lock);
    }
    if (h.dirfd >= 0) ::close(h.dirfd);
    handles().erase(handle);
}

void tbfj_abandon(int handle) {
    Handle* p = find(handle);
    if (p == nullptr) return;
    Handle& h = *p;
    if (h.mode == TBFJ_JOURNAL) {
        journal_undo(h);
    } else if (h.mode != TBFJ_READ) {
        if (h.fd >= 0) ::close(h.fd);
        h.fd = -1;
        tbf_forget_temp(h.temp);
    }
    if (h.fd >= 0) ::close(h.fd);
    if (h.lock >= 0) ::close(h.lock);
    if (h.dirfd >= 0) ::close(h.dirfd);
    handles().erase(handle);
}

void tbfj_recover(const std::string& file, int lock) {
    std::string journal = tbfj_journal_name(file);
    // Found in the directory the file is in (the one the lock holds): the
    // journal of another directory put in its place is never applied.
    std::string leaf;
    int dfd = -1;
    if (lock >= 0) {
        dfd = tbf_open_dir(file, lock, leaf);
    } else {
        hrt_errrec ignored{};
        if (hrt_iferr([&] { dfd = tbf_open_dir(file, -1, leaf); }, &ignored)) return;  // no directory, no journal
    }
    const std::string jleaf = leaf + ".tbfj";
    // A writer also clears the copies killed changes left in the directory.
    if (lock >= 0) hrt_iferr([&] { hrt_replace_sweep("/proc/self/fd/" + std::to_string(dfd), "tbf", ""); });
    struct stat st;
    if (::fstatat(dfd, jleaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(dfd);
        return;
    }
    int fd = lock;
    bool own = false;
    if (fd < 0) {
        fd = ::openat(dfd, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            ::close(dfd);
            tb_errorf(TERR_GENERAL,
                      "FITS file `%s' holds an unfinished change (journal `%s') that can't be rolled back: %s",
                      file.c_str(), journal.c_str(), std::strerror(e));
        }
        own = true;
        // A live writer holds the lock while its journal exists: wait for
        // its change to end.
        for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
            if (waited >= WAIT_MS || errno != EWOULDBLOCK) {
                ::close(fd);
                ::close(dfd);
                tb_errorf(TERR_GENERAL, "FITS file `%s' is being changed by another writer; it is left alone",
                          file.c_str());
            }
            timespec t{0, 10 * 1000 * 1000};
            nanosleep(&t, nullptr);
        }
        if (::fstatat(dfd, jleaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {  // the writer finished
            ::close(fd);
            ::close(dfd);
            return;
        }
    }
    int jfd = ::openat(dfd, jleaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int e = jfd < 0 ? errno : 0;
    // A change that landed whole is kept, made durable first (a kill after
    // its last write left it in the system's cache only); any other is
    // rolled back. The journal's removal is then synced: a journal that
    // came back after a crash would roll back what follows.
    if (jfd >= 0 && landed(fd, jfd)) {
        if (!sync_fd(fd)) e = errno != 0 ? errno : EIO;
    } else if (jfd >= 0 && !roll_back(fd, jfd)) {
        e = errno != 0 ? errno : EIO;
    }
    if (jfd >= 0) ::close(jfd);
    if (e == 0 && (::unlinkat(dfd, jleaf.c_str(), 0) != 0 || !sync_dir(dfd))) e = errno;
    if (own) ::close(fd);
    ::close(dfd);
    if (e != 0)
        tb_errorf(TERR_GENERAL,
                  "FITS file `%s' holds an unfinished change (journal `%s') that can't be rolled back: %s",
                  file.c_str(), journal.c_str(), std::strerror(e));
}

std::vector<TbfjHdu> tbfj_layout(int fd, const std::string& file) {
    std::vector<TbfjHdu> out;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        tb_errorf(TERR_GENERAL, "can't read FITS file `%s': %s", file.c_str(), std::strerror(errno));
    const long long size = st.st_size;
    long long at = 0;
    std::vector<char> block(BLOCK);
    while (at < size) {
        TbfjHdu u;
        u.head = at;
        long long naxis = -1, bitpix = 0, pcount = 0, gcount = 1;
        std::map<int, long long> axes;
        bool ended = false;
        for (long long b = at; !ended; b += BLOCK) {
            if (get(fd, block.data(), BLOCK, b) != BLOCK)
                tb_errorf(TERR_GENERAL, "FITS file `%s' is damaged: it is shorter than its headers say", file.c_str());
            for (int c = 0; c < 36 && !ended; c++) {
                const char* card = block.data() + c * 80;
                std::string key(card, 8);
                key.erase(key.find_last_not_of(' ') + 1);
                if (b == at && c == 0 && key != (out.empty() ? "SIMPLE" : "XTENSION"))
                    tb_errorf(TERR_GENERAL,
                              "FITS file `%s' is damaged: bytes follow its last extension that are no extension",
                              file.c_str());
                if (key == "END") {
                    ended = true;
                    u.data = b + BLOCK;
                    break;
                }
                if (card[8] != '=') continue;
                long long v = std::strtoll(std::string(card + 10, 70).c_str(), nullptr, 10);
                if (key == "BITPIX") bitpix = v;
                else if (key == "NAXIS") naxis = v;
                else if (key == "PCOUNT") pcount = v;
                else if (key == "GCOUNT") gcount = v;
                else if (key.rfind("NAXIS", 0) == 0 && key.size() > 5) axes[std::atoi(key.c_str() + 5)] = v;
            }
        }
        // Sizes no file can have are a damaged header, never an overflow.
        constexpr long long MOST = 1LL << 50;
        auto bad = [&] {
            tb_errorf(TERR_GENERAL, "FITS file `%s' is damaged: a header's sizes are wrong", file.c_str());
        };
        if (naxis > 999 || pcount < 0 || pcount > MOST || gcount < 0 || gcount > MOST || bitpix < -64 || bitpix > 64)
            bad();
        // Random groups (a primary NAXIS1 of 0) leave the first axis out.
        long long n = naxis > 0 ? 1 : 0;
        bool groups = out.empty() && naxis > 0 && axes.count(1) != 0 && axes[1] == 0;
        for (int i = groups ? 2 : 1; i <= naxis; i++) {
            long long v = axes.count(i) != 0 ? axes[i] : 0;
            if (v < 0 || v > MOST) bad();
            n = v == 0 ? 0 : n > MOST / v ? MOST : n * v;
        }
        if (naxis > 0 && gcount > 0 && pcount + n > MOST / gcount) bad();
        long long bytes = naxis > 0 ? (std::llabs(bitpix) / 8) * gcount * (pcount + n) : 0;
        if (bytes < 0 || bytes > MOST) bad();
        u.end = u.data + (bytes + BLOCK - 1) / BLOCK * BLOCK;
        if (u.end > size)
            tb_errorf(TERR_GENERAL, "FITS file `%s' is damaged: it is shorter than its headers say", file.c_str());
        out.push_back(u);
        at = u.end;
    }
    return out;
}

const TbfjDriver& tbfj_driver() {
    static const TbfjDriver d{d_open, d_create, d_truncate, d_close, d_size, d_flush, d_seek, d_read, d_write};
    return d;
}
