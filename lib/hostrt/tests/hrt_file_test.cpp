/*
 * Exercises the buffered file layer on real files in a scratch directory, checking results through
 * plain C++ streams and stat calls that bypass the code under test. Positions and counts are in
 * units of two bytes and start at 1, so unit n covers bytes 2(n-1) and 2(n-1)+1. Three tests drive
 * random transfers against an in-memory model and compare the file with it after closing, since
 * dirty blocks may stay in the cache until then. Others check raised error codes, name expansion,
 * temporary files and text lines. Behavior at process exit is tested in a child process.
 */
#include "lib/hostrt/hrt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/tests/hrt_child.h"

namespace {

// Returns an empty string for a file that cannot be opened as well as for an empty one, so a
// comparison with "" does not prove that the file exists.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream's destructor flushes and closes, so the bytes are in the file before the caller opens
// it through the layer.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs body in a level and returns the code it raised, 0 for none.
template <class F>
int code_of(F&& body)
{
    hrt_errrec e{};
    return hrt_iferr(body, &e) ? e.code : 0;
}

// Clears the runtime's environment before and after each test, because names such as clobber, tmp
// and tbldir set in one test would change how the next one opens files.
class HostFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = hrt_scratch_dir("file");
        hrt_envclear();
    }
    void TearDown() override { hrt_envclear(); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

}  // namespace

TEST_F(HostFile, UnitsAreOneBasedTwoByteStepsByteForByte)
{
    const std::string p = path("units.bin");
    int fd = 0;
    // Asserted rather than expected: with fd still 0, the calls below would raise instead of
    // testing the layout.
    ASSERT_EQ(code_of([&] { fd = hrt_open(p.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE); }), 0);
    const unsigned char a[4] = {1, 2, 3, 4};
    // Unit 1 is byte 0, so these two units fill bytes 0 to 3.
    hrt_seek(fd, 1);
    hrt_write(fd, a, 2);
    hrt_seek(fd, 5);  // bytes 8 and 9; 4..7 stay a gap of zeros
    hrt_write(fd, a, 1);
    // The position moves past what was written: one unit at 5 leaves it at 6, while the size is 5
    // units, or 10 bytes.
    EXPECT_EQ(hrt_note(fd), 6);
    EXPECT_EQ(hrt_fsize(fd), 5);
    hrt_close(fd);
    const std::string bytes = slurp(p);
    // The length is given because the literal holds zero bytes, at which the constructor without a
    // length would stop.
    const std::string expect("\x01\x02\x03\x04\x00\x00\x00\x00\x01\x02", 10);
    EXPECT_EQ(bytes, expect);
}

TEST_F(HostFile, ShortReadAtEndIsNotAnErrorAndReadAtEndIsEof)
{
    const std::string p = path("short.bin");
    spit(p, std::string("abcdefg", 7));  // an odd last byte
    const int fd = hrt_open(p.c_str(), HRT_READ_ONLY, HRT_BINARY_FILE);
    // An odd byte count rounds up: 7 bytes make 4 units.
    EXPECT_EQ(hrt_fsize(fd), 4);
    char buf[16] = {};
    // Unit 3 starts at byte 4, so units 3 and 4 are left and a request for 8 returns 2.
    hrt_seek(fd, 3);
    EXPECT_EQ(hrt_read(fd, buf, 8), 2);  // "ef" and "g" with a zero byte
    EXPECT_EQ(std::string(buf, 4), std::string("efg\0", 4));
    EXPECT_EQ(hrt_read(fd, buf, 1), HRT_EOF);
    // Seeking past the end is allowed; the read that follows is what reports the end of file.
    hrt_seek(fd, 100);
    EXPECT_EQ(hrt_read(fd, buf, 1), HRT_EOF);
    // HRT_EOF is also accepted as a position and leaves nothing to read.
    hrt_seek(fd, HRT_EOF);
    EXPECT_EQ(hrt_read(fd, buf, 1), HRT_EOF);
    hrt_close(fd);
    const int e = hrt_open(path("empty").c_str(), HRT_NEW_FILE, HRT_BINARY_FILE);
    // A new file can be read as well as written, so this gives end of file and not a mode error.
    EXPECT_EQ(hrt_read(e, buf, 24), HRT_EOF);
    hrt_close(e);
}

TEST_F(HostFile, ScatteredReadsAndWritesMatchAModelThroughEviction)
{
    // A file larger than the cache, so that blocks are written back and
    // read again, checked against an in-memory copy.
    const std::string p = path("scatter.bin");
    const long units = 300000;
    std::vector<unsigned char> model(static_cast<size_t>(2 * units));
    // The fixed seed makes a failure repeat with the same sequence of transfers.
    std::mt19937 rng(7);
    for (auto& b : model)
        b = static_cast<unsigned char>(rng());
    spit(p, std::string(model.begin(), model.end()));
    const int fd = hrt_open(p.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    // The size is in units: 16384 units are 32768 bytes against a file of 600000, so most blocks
    // cannot stay in the cache.
    hrt_fseti(fd, HRT_F_BUFSIZE, 16384);  // 32 KiB: four blocks
    EXPECT_EQ(hrt_fstati(fd, HRT_F_BUFSIZE), 16384);
    for (int i = 0; i < 20000; ++i) {
        const long n = 1 + static_cast<long>(rng() % 40);
        // The last unit touched is at most units + 49, so some writes extend the file and some
        // reads start past its end or run over it.
        const long at = 1 + static_cast<long>(rng() % static_cast<unsigned>(units + 50 - n));
        // Holds the largest transfer, 40 units of two bytes.
        unsigned char buf[80];
        hrt_seek(fd, at);
        if (rng() % 2 == 0) {
            for (long k = 0; k < 2 * n; ++k)
                buf[k] = static_cast<unsigned char>(rng());
            hrt_write(fd, buf, n);
            // Byte just past the transfer: for at = 5 and n = 1 it is 2 * (5 - 1 + 1) = 10.
            const size_t end = static_cast<size_t>(2 * (at - 1 + n));
            // Growing with zeros matches the file, where a gap between the old end and the write
            // reads back as zeros.
            if (end > model.size())
                model.resize(end, 0);
            std::memcpy(model.data() + 2 * (at - 1), buf, static_cast<size_t>(2 * n));
        } else {
            const long got = hrt_read(fd, buf, n);
            // Units left from at, held between 0 and n. With 300000 units, at = 299991 and n = 40,
            // 10 are left; with at past the end the difference is negative or zero and becomes 0,
            // which the next line turns into HRT_EOF.
            const long avail = std::max(0L, std::min(n, static_cast<long>(model.size() / 2) - (at - 1)));
            ASSERT_EQ(got, avail == 0 ? HRT_EOF : avail);
            if (avail > 0) {
                ASSERT_EQ(0, std::memcmp(buf, model.data() + 2 * (at - 1), static_cast<size_t>(2 * avail)));
            }
        }
    }
    // Closing writes back the dirty blocks; slurp opens the file separately and would miss them
    // otherwise.
    hrt_close(fd);
    const std::string bytes = slurp(p);
    ASSERT_EQ(bytes.size(), model.size());
    // The cast is needed where char is signed: a byte 0xEE would otherwise compare as -18 against
    // 238.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin(),
                           [](char c, unsigned char m) { return static_cast<unsigned char>(c) == m; }));
}

TEST_F(HostFile, LargeTransfersAgreeWithCachedBlocks)
{
    // Transfers of many blocks (which go past the cache) mixed with small
    // ones (which stay in it, dirty), over a file that grows past its end
    // and through reopens whose caches reuse the buffers of closed files;
    // checked against an in-memory copy after every read and at the end.
    const std::string p = path("large.bin");
    const long units = 200000;
    std::vector<unsigned char> model(static_cast<size_t>(2 * units));
    std::mt19937 rng(11);
    for (auto& b : model)
        b = static_cast<unsigned char>(rng());
    spit(p, std::string(model.begin(), model.end()));
    std::vector<unsigned char> buf;
    // The model lives across the rounds, so each reopen must find what the previous round left.
    for (int round = 0; round < 4; ++round) {
        // Another file filled and closed first: its blocks are the next
        // open's cache.
        const std::string other_name = path("other.bin") + std::to_string(round);
        const int other = hrt_open(other_name.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE);
        // A constant filler, so that stale bytes from a reused buffer would show up as a mismatch
        // against the random model.
        std::vector<unsigned char> junk(200000, static_cast<unsigned char>(0xEE));
        // Each write is 100000 units, the whole of junk; twenty of them make 4000000 bytes.
        for (int k = 0; k < 20; ++k)
            hrt_write(other, junk.data(), 100000);
        hrt_close(other);
        const int fd = hrt_open(p.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
        // Odd rounds shrink the cache to 64 KiB to force eviction; even rounds keep the size the
        // open gave.
        if (round % 2 == 1)
            hrt_fseti(fd, HRT_F_BUFSIZE, 32768);  // eight blocks
        for (int i = 0; i < 3000; ++i) {
            const bool large = rng() % 3 == 0;
            // Large transfers run from 4096 units, which is one 8 KiB block, to 44095 units, which
            // is more than ten. They start at random units, so they usually cover parts of blocks
            // at both ends, where dirty cached bytes must be merged in.
            const long n = large ? 4096 + static_cast<long>(rng() % 40000) : 1 + static_cast<long>(rng() % 40);
            // Taken from the model's present size, because writes past the end keep moving it; a
            // start may lie up to 20000 units beyond the end.
            const long limit = static_cast<long>(model.size() / 2) + 20000;
            const long at = 1 + static_cast<long>(rng() % static_cast<unsigned>(limit));
            buf.assign(static_cast<size_t>(2 * n), 0);
            hrt_seek(fd, at);
            if (rng() % 2 == 0) {
                for (auto& b : buf)
                    b = static_cast<unsigned char>(rng());
                hrt_write(fd, buf.data(), n);
                const size_t end = static_cast<size_t>(2 * (at - 1 + n));
                if (end > model.size())
                    model.resize(end, 0);
                std::memcpy(model.data() + 2 * (at - 1), buf.data(), static_cast<size_t>(2 * n));
            } else {
                const long got = hrt_read(fd, buf.data(), n);
                const long avail = std::max(0L, std::min(n, static_cast<long>(model.size() / 2) - (at - 1)));
                // Round and transfer number, with the fixed seed, lead back to the failing step.
                ASSERT_EQ(got, avail == 0 ? HRT_EOF : avail) << "round " << round << " transfer " << i;
                if (avail > 0) {
                    ASSERT_EQ(0, std::memcmp(buf.data(), model.data() + 2 * (at - 1), static_cast<size_t>(2 * avail)))
                        << "round " << round << " transfer " << i;
                }
            }
        }
        hrt_close(fd);
        const std::string bytes = slurp(p);
        // Fatal, because the next round would start from a file that no longer matches the model.
        ASSERT_EQ(bytes.size(), model.size());
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin(),
                               [](char c, unsigned char m) { return static_cast<unsigned char>(c) == m; }));
    }
}

TEST_F(HostFile, PositionedTransfersAgreeWithTheCaches)
{
    // Cell transfers at an offset (hrt_read_at, hrt_write_at), which take
    // a fast path inside a cached block, mixed with ordinary transfers that
    // evict and bypass, over small caches, two files and files growing past
    // their ends, against in-memory copies; the files are checked byte for
    // byte at the end.
    std::mt19937 rng(23);
    const std::string pa = path("a.bin"), pb = path("b.bin");
    // Sizes in bytes: 150000 units for the first file and 50000 for the second, both well above a
    // cache of 16384 units.
    std::vector<unsigned char> ma(300000), mb(100000);
    for (auto& b : ma)
        b = static_cast<unsigned char>(rng());
    for (auto& b : mb)
        b = static_cast<unsigned char>(rng());
    spit(pa, std::string(ma.begin(), ma.end()));
    spit(pb, std::string(mb.begin(), mb.end()));
    const int a = hrt_open(pa.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    const int b = hrt_open(pb.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    hrt_fseti(a, HRT_F_BUFSIZE, 16384);  // four blocks each
    hrt_fseti(b, HRT_F_BUFSIZE, 16384);
    // Applies to a model what a write of n units at unit at does to the file: extend with zeros if
    // needed, then overwrite.
    auto put = [](std::vector<unsigned char>& m, long at, const unsigned char* p, long n) {
        const size_t end = static_cast<size_t>(2 * (at - 1 + n));
        if (end > m.size())
            m.resize(end, 0);
        std::memcpy(m.data() + 2 * (at - 1), p, static_cast<size_t>(2 * n));
    };
    std::vector<unsigned char> buf;
    for (int i = 0; i < 4000; ++i) {
        // Switching files at random interleaves the two handles, so a block or position kept for
        // the wrong one would show up.
        const bool on_a = rng() % 2 == 0;
        const int fd = on_a ? a : b;
        std::vector<unsigned char>& m = on_a ? ma : mb;
        const long limit = static_cast<long>(m.size() / 2) + 3000;
        switch (rng() % 3) {
        case 0: {  // a cell written at an offset
            // Cells of 2 to 16 bytes at random units; now and then one crosses the edge of a block
            // or the end of the file.
            const long n = 1 + static_cast<long>(rng() % 8);
            const long at = 1 + static_cast<long>(rng() % static_cast<unsigned>(limit));
            buf.resize(static_cast<size_t>(2 * n));
            for (auto& c : buf)
                c = static_cast<unsigned char>(rng());
            hrt_write_at(fd, at, buf.data(), n);
            put(m, at, buf.data(), n);
            // A write at an offset also moves the handle's position, to the unit after the cell:
            // at = 10 and n = 3 leave 13.
            ASSERT_EQ(hrt_note(fd), at + n);
            break;
        }
        case 1: {  // a cell read at an offset
            const long n = 1 + static_cast<long>(rng() % 8);
            const long at = 1 + static_cast<long>(rng() % static_cast<unsigned>(limit));
            buf.assign(static_cast<size_t>(2 * n), 0);
            const long got = hrt_read_at(fd, at, buf.data(), n);
            // The read at an offset follows the same end rule as hrt_read: a short count when the
            // cell runs over the end, HRT_EOF when it starts past it.
            const long avail = std::max(0L, std::min(n, static_cast<long>(m.size() / 2) - (at - 1)));
            ASSERT_EQ(got, avail == 0 ? HRT_EOF : avail) << "transfer " << i;
            if (avail > 0) {
                ASSERT_EQ(0, std::memcmp(buf.data(), m.data() + 2 * (at - 1), static_cast<size_t>(2 * avail)));
            }
            break;
        }
        default: {  // an ordinary write, large or small
            // One in three of these is at least a full block, so cells in later steps meet blocks
            // that a large write has just changed behind the cache.
            const long n = rng() % 3 == 0 ? 4096 + static_cast<long>(rng() % 20000) : 1 + static_cast<long>(rng() % 40);
            const long at = 1 + static_cast<long>(rng() % static_cast<unsigned>(limit));
            buf.resize(static_cast<size_t>(2 * n));
            for (auto& c : buf)
                c = static_cast<unsigned char>(rng());
            hrt_seek(fd, at);
            hrt_write(fd, buf.data(), n);
            put(m, at, buf.data(), n);
            break;
        }
        }
    }
    hrt_close(a);
    hrt_close(b);
    // Pairs hold pointers to the models, which spares copying them.
    for (const auto& [p, m] : {std::pair{pa, &ma}, std::pair{pb, &mb}}) {
        const std::string bytes = slurp(p);
        ASSERT_EQ(bytes.size(), m->size()) << p;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m->begin(),
                               [](char c, unsigned char x) { return static_cast<unsigned char>(c) == x; }))
            << p;
    }
}

TEST_F(HostFile, NewFileReplacesAnExistingOneOnlyWhenClobberAllows)
{
    const std::string p = path("old.tab");
    spit(p, "keep");
    EXPECT_EQ(code_of([&] { hrt_open(p.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE); }), HRT_ERR_EXISTS);
    // The refused open must fail before truncating, or the old contents would be lost.
    EXPECT_EQ(slurp(p), "keep");
    hrt_envset("clobber", "yes");
    int fd = 0;
    EXPECT_EQ(code_of([&] { fd = hrt_open(p.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE); }), 0);
    hrt_close(fd);
    // Nothing was written through the new handle, so the old bytes must be gone because of the
    // open itself.
    EXPECT_EQ(slurp(p), "");
}

TEST_F(HostFile, OpenErrorsCarryTheirCodes)
{
    const std::string missing = path("missing.tab");
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([&] { hrt_open(missing.c_str(), HRT_READ_ONLY, HRT_BINARY_FILE); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_OPEN);
    EXPECT_EQ(std::string(e.message), "Cannot open file (" + missing + ")");
    // POSIX open accepts a directory for reading, so the layer has to refuse it by itself.
    EXPECT_EQ(code_of([&] { hrt_open(dir.c_str(), HRT_READ_ONLY, HRT_BINARY_FILE); }), HRT_ERR_OPEN);
    EXPECT_EQ(code_of([&] { hrt_open("   ", HRT_READ_ONLY, HRT_BINARY_FILE); }), HRT_ERR_OPEN);
    // The bad mode is reported ahead of the missing file.
    EXPECT_EQ(code_of([&] { hrt_open(missing.c_str(), 9, HRT_BINARY_FILE); }), HRT_ERR_MODE);
    // The handle is checked before the buffer is used, so the null pointer is not reached.
    EXPECT_EQ(code_of([&] { hrt_read(4242, nullptr, 1); }), HRT_ERR_BADFD);
    // Handle 0 is not a valid one, which is why tests can start fd at 0 to mean not opened.
    EXPECT_EQ(code_of([&] { hrt_close(0); }), HRT_ERR_BADFD);
    EXPECT_EQ(code_of([&] { hrt_open("STDIN", HRT_NEW_FILE, HRT_TEXT_FILE); }), HRT_ERR_MODE);
}

TEST_F(HostFile, ModesRefuseWhatTheyDoNotAllow)
{
    const std::string p = path("ro.bin");
    spit(p, "abcd");
    const int fd = hrt_open(p.c_str(), HRT_READ_ONLY, HRT_BINARY_FILE);
    EXPECT_EQ(code_of([&] { hrt_write(fd, "xy", 1); }), HRT_ERR_MODE);
    // Positions begin at 1, so 0 is out of range; the next line tries one above the upper limit
    // and needs a long of more than 32 bits.
    EXPECT_EQ(code_of([&] { hrt_seek(fd, 0); }), HRT_ERR_SEEK);
    EXPECT_EQ(code_of([&] { hrt_seek(fd, (1L << 31) + 1); }), HRT_ERR_SEEK);
    EXPECT_EQ(hrt_fstati(fd, HRT_F_MODE), HRT_READ_ONLY);
    EXPECT_EQ(hrt_fstati(fd, HRT_F_TYPE), HRT_BINARY_FILE);
    hrt_close(fd);
    const int ap = hrt_open(p.c_str(), HRT_APPEND, HRT_BINARY_FILE);
    // The seek itself is accepted in append mode, yet "ef" lands after "abcd" and not over "ab".
    hrt_seek(ap, 1);
    hrt_write(ap, "ef", 1);  // appends whatever the position
    EXPECT_EQ(code_of([&] { char b[2]; hrt_read(ap, b, 1); }), HRT_ERR_MODE);
    hrt_close(ap);
    EXPECT_EQ(slurp(p), "abcdef");
}

TEST_F(HostFile, WriteErrorIsRaisedAtFlushAndCloseAndTheHandleIsFreed)
{
    // /dev/full takes the bytes into the cache and refuses them at write-back.
    const int fd = hrt_open("/dev/full", HRT_WRITE_ONLY, HRT_BINARY_FILE);
    hrt_write(fd, "abcd", 2);
    // The write above succeeded because it reached just the cache; the flush is the first call to
    // meet the device's refusal.
    EXPECT_EQ(code_of([&] { hrt_flush(fd); }), HRT_ERR_WRITE);
    // The failed flush leaves the error standing, so close raises it again. The handle is released
    // all the same, which the second close shows by finding no such handle.
    EXPECT_EQ(code_of([&] { hrt_close(fd); }), HRT_ERR_WRITE);
    EXPECT_EQ(code_of([&] { hrt_close(fd); }), HRT_ERR_BADFD);
}

TEST_F(HostFile, LogicalDirectoriesExpandThroughTheEnvironment)
{
    hrt_envset("tbldir", dir.c_str());
    // The value itself begins with a logical name, so expansion has to repeat: nested$x becomes
    // tbldir$sub/x and then the directory followed by /sub/x.
    hrt_envset("nested", "tbldir$sub");
    char out[4096];
    // The size argument counts characters without the terminator, hence the one held back.
    EXPECT_TRUE(hrt_expand_name("tbldir$a.tab", out, sizeof out - 1));
    EXPECT_EQ(std::string(out), dir + "/a.tab");
    EXPECT_TRUE(hrt_expand_name("nested$x", out, sizeof out - 1));
    EXPECT_EQ(std::string(out), dir + "/sub/x");
    // An undefined name is left as it stands, and this counts as success.
    EXPECT_TRUE(hrt_expand_name("undefined$x", out, sizeof out - 1));
    EXPECT_STREQ(out, "undefined$x");
    // A dollar sign after a slash is an ordinary character.
    EXPECT_TRUE(hrt_expand_name("/abs/a$b", out, sizeof out - 1));
    EXPECT_STREQ(out, "/abs/a$b");
    // When the result does not fit, the call returns false and leaves the unexpanded name cut to 5
    // characters plus the terminator.
    EXPECT_FALSE(hrt_expand_name("tbldir$a.tab", out, 5));
    EXPECT_STREQ(out, "tbldi");
    hchar hin[32], hout[4096];
    hrt_unpack("tbldir$h", hin, 31);
    // For wide characters the limit is a count of characters, so sizeof would be too large here.
    EXPECT_TRUE(hrt_expand_name(hin, hout, 4095));
    EXPECT_EQ(hrt_pack(hout), dir + "/h");

    const int fd = hrt_open("tbldir$made.bin", HRT_NEW_FILE, HRT_BINARY_FILE);
    hrt_close(fd);
    EXPECT_TRUE(exists(dir + "/made.bin"));
    // Both hrt_open and hrt_access expand logical names themselves; callers pass them unexpanded.
    EXPECT_EQ(hrt_access("tbldir$made.bin", 0, 0), 1);
}

TEST_F(HostFile, TemporaryNamesAreUnguessableReservedAndReplaceable)
{
    hrt_envset("tmp", (dir + "/").c_str());
    char a[256], b[256];
    hrt_mktemp("tmp$tbl", a, 255);
    hrt_mktemp("tmp$tbl", b, 255);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_EQ(std::string(a).rfind(dir + "/tbl", 0), 0u);
    // The value of tmp already ends in a slash, so the length is directory, slash, "tbl" and six
    // added characters.
    EXPECT_EQ(std::strlen(a), dir.size() + 1 + 3 + 6);
    struct stat st{};
    // hrt_mktemp creates the file as well as the name, which is what reserves it. The mask on the
    // next line drops the file type bits and leaves the permissions, owner read and write.
    ASSERT_EQ(::stat(a, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The placeholder is ours: a new-file open takes it even without clobber.
    int fd = 0;
    EXPECT_EQ(code_of([&] { fd = hrt_open(a, HRT_NEW_FILE, HRT_BINARY_FILE); }), 0);
    hrt_write(fd, "zz", 1);
    hrt_close(fd);
    // Taken once only.
    EXPECT_EQ(code_of([&] { hrt_open(a, HRT_NEW_FILE, HRT_BINARY_FILE); }), HRT_ERR_EXISTS);
    char tiny[8];
    // A name that does not fit raises an error, unlike hrt_expand_name, which cuts it.
    EXPECT_EQ(code_of([&] { hrt_mktemp("tmp$tbl", tiny, 7); }), HRT_ERR_NAMELEN);
    hchar hroot[16], hout[256];
    hrt_unpack("tmp$h", hroot, 15);
    hrt_mktemp(hroot, hout, 255);
    EXPECT_EQ(hrt_pack(hout).rfind(dir + "/h", 0), 0u);
}

TEST_F(HostFile, TemporaryFilesAndUnusedNamesGoAtExit)
{
    const std::string d = dir;
    const std::string keep = path("kept.bin");
    // Runs in a child because the cleanup under test happens when a process exits.
    const hrt_child r = hrt_run_child([&] {
        hrt_envset("tmp", (d + "/").c_str());
        char unused[256];
        hrt_mktemp("tmp$u", unused, 255);
        // Opened in temporary mode and left open, so its removal has to come from the exit
        // handling.
        const int t = hrt_open((d + "/temp.bin").c_str(), HRT_TEMP_FILE, HRT_BINARY_FILE);
        hrt_write(t, "ab", 1);
        const int k = hrt_open(keep.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE);
        hrt_write(k, "cd", 1);  // never closed: reaches the file at exit
        // Passes the generated name to the parent, which cannot know it otherwise; the parent
        // strips the newline before looking for the file.
        std::printf("%s\n", unused);
        // std::exit runs the registered exit handlers, which _exit would skip.
        std::exit(0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(dir + "/temp.bin"));
    EXPECT_FALSE(exists(r.out.substr(0, r.out.size() - 1)));
    EXPECT_EQ(slurp(keep), "cd");
}

TEST_F(HostFile, TemporaryModeKeepsAnExistingFile)
{
    const std::string p = path("t.tab");
    spit(p, "data");
    // Opening in temporary mode must not truncate a file that is already there, and the handle can
    // read it.
    const int fd = hrt_open(p.c_str(), HRT_TEMP_FILE, HRT_BINARY_FILE);
    char buf[4];
    EXPECT_EQ(hrt_read(fd, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 4), "data");
    hrt_close(fd);
}

TEST_F(HostFile, DeleteRenameCopyAndAccess)
{
    const std::string a = path("a"), b = path("b"), c = path("c");
    spit(a, "AAAA");
    spit(c, "CC");
    EXPECT_EQ(hrt_access(a.c_str(), 0, 0), 1);
    EXPECT_EQ(hrt_access(a.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE), 1);
    // Naming a file type asks for more than existence: a directory fails here but passes on the
    // next line, where both arguments are 0.
    EXPECT_EQ(hrt_access(dir.c_str(), 0, HRT_BINARY_FILE), 0);
    EXPECT_EQ(hrt_access(dir.c_str(), 0, 0), 1);
    EXPECT_EQ(hrt_access(b.c_str(), 0, 0), 0);
    EXPECT_EQ(hrt_access("STDOUT", 0, 0), 1);
    EXPECT_EQ(hrt_access("", 0, 0), 0);

    hrt_fcopy(a.c_str(), b.c_str());
    EXPECT_EQ(slurp(b), "AAAA");
    // Copy and rename follow the same rule as a new-file open: without clobber an existing target
    // is refused and keeps its contents.
    EXPECT_EQ(code_of([&] { hrt_fcopy(a.c_str(), c.c_str()); }), HRT_ERR_EXISTS);
    EXPECT_EQ(code_of([&] { hrt_frename(a.c_str(), c.c_str()); }), HRT_ERR_EXISTS);
    EXPECT_EQ(slurp(c), "CC");
    hrt_envset("clobber", "yes");
    // Copying a file onto itself is refused even with clobber, since emptying the target would
    // destroy the source.
    EXPECT_EQ(code_of([&] { hrt_fcopy(a.c_str(), a.c_str()); }), HRT_ERR_COPY);
    EXPECT_EQ(slurp(a), "AAAA");
    hrt_frename(a.c_str(), c.c_str());
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(slurp(c), "AAAA");
    // The source has gone with the rename above, so this fails although the target exists and
    // clobber is set.
    EXPECT_EQ(code_of([&] { hrt_frename(a.c_str(), b.c_str()); }), HRT_ERR_RENAME);
    hrt_fdelete(b.c_str());
    EXPECT_FALSE(exists(b));
    EXPECT_EQ(code_of([&] { hrt_fdelete(b.c_str()); }), HRT_ERR_DELETE);
    // The source is missing, and the failed copy must not leave an empty target behind.
    EXPECT_EQ(code_of([&] { hrt_fcopy(b.c_str(), a.c_str()); }), HRT_ERR_OPEN);
    EXPECT_FALSE(exists(a));
}

TEST_F(HostFile, TextLinesAndLongLines)
{
    const std::string p = path("lines.txt");
    const int w = hrt_open(p.c_str(), HRT_NEW_FILE, HRT_TEXT_FILE);
    hrt_putstr(w, "first line\n");
    hrt_putstr(w, "0123456789abcdef\n");
    hrt_putc(w, 'x');
    hrt_close(w);
    const int fd = hrt_open(p.c_str(), HRT_READ_ONLY, HRT_TEXT_FILE);
    char buf[64];
    // The count includes the newline but not the terminator: ten characters and the newline make
    // 11.
    EXPECT_EQ(hrt_getline(fd, buf, 63), 11);
    EXPECT_STREQ(buf, "first line\n");
    EXPECT_EQ(hrt_getline(fd, buf, 10), 10);  // a longer line continues next call
    EXPECT_STREQ(buf, "0123456789");
    hchar h[64];
    // Picks up where the cut line stopped, through the wide-character overload: "abcdef" and the
    // newline make 7.
    EXPECT_EQ(hrt_getline(fd, h, 63), 7);
    EXPECT_EQ(hrt_hcmp(h, "abcdef\n"), 0);
    EXPECT_EQ(hrt_getline(fd, buf, 63), 1);  // last line without a newline
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(hrt_getline(fd, buf, 63), HRT_EOF);
    hrt_close(fd);
}

TEST_F(HostFile, FileNameParts)
{
    char out[64];
    EXPECT_EQ(hrt_fnroot("/data/dir/f.fits", out, 63), 1u);
    EXPECT_STREQ(out, "f");
    hrt_fnextn("/data/dir/f.fits", out, 63);
    EXPECT_STREQ(out, "fits");
    // The directory part can end at a dollar sign as well as at a slash, and the last dot alone
    // splits off the extension.
    hrt_fnroot("tmp$x.y.tab", out, 63);
    EXPECT_STREQ(out, "x.y");
    // The dot belongs to the directory, so there is no extension.
    hrt_fnextn("dir.d/noext", out, 63);
    EXPECT_STREQ(out, "");
}

TEST(HostFileStreams, StandardStreamsByName)
{
    EXPECT_EQ(hrt_stdstream("STDIN"), HRT_STDIN);
    EXPECT_EQ(hrt_stdstream("STDOUT"), HRT_STDOUT);
    EXPECT_EQ(hrt_stdstream("STDERR"), HRT_STDERR);
    // Stream names are case-sensitive, and 0 means that the name is not a stream.
    EXPECT_EQ(hrt_stdstream("stdout"), 0);
    const hrt_child r = hrt_run_child([] {
        const int o = hrt_open("STDOUT", HRT_NEW_FILE, HRT_TEXT_FILE);
        hrt_putstr(o, "to stdout\n");
        // Closing the handle leaves the stream usable, as the later writes to HRT_STDOUT show.
        hrt_close(o);
        hrt_putstr(HRT_STDOUT, "cancelled");
        // Discards the pending "cancelled", while the text written before the close still comes
        // out. "at exit" is not flushed here and relies on the exit handling.
        hrt_fseti(HRT_STDOUT, HRT_F_CANCEL, 0);
        hrt_putstr(HRT_STDERR, "to stderr\n");
        hrt_putstr(HRT_STDOUT, "at exit\n");
        std::exit(0);
    });
    EXPECT_EQ(r.out, "to stdout\nat exit\n");
    EXPECT_EQ(r.err, "to stderr\n");
}

// A writer that changed a file in place between another handle's open and
// that handle's lock: the lock holder sees the file as it is now, not the
// size it had at the open (its header would then claim rows past the end).
TEST_F(HostFile, WritersLockSeesTheFileAsItIsWhenTaken)
{
    const std::string p = path("grown.bin");
    spit(p, "abcd");
    const int fd = hrt_open(p.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    // Four bytes, so 2 units; this is the size the lock has to bring up to date.
    EXPECT_EQ(hrt_fsize(fd), 2);
    {
        // The inner scope closes the stream, so the six bytes are in the file before the lock is
        // taken.
        std::ofstream other(p, std::ios::binary | std::ios::app);
        other << "efghij";
    }
    ASSERT_EQ(code_of([&] { hrt_lock_writer(fd, "table"); }), 0);
    // Ten bytes make 5 units, and the read below must reach the added ones through the same
    // handle.
    EXPECT_EQ(hrt_fsize(fd), 5);
    char buf[11] = {};
    hrt_seek(fd, 1);
    EXPECT_EQ(hrt_read(fd, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 10), "abcdefghij");
    hrt_close(fd);
}
