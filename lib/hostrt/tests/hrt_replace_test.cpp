// Replacing a file by a new one built beside it: where the new file goes,
// what it refuses, what it keeps of the old file, and which leftovers a
// sweep removes.
#include "lib/hostrt/hrt_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/tests/hrt_leftover.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class Replace : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hrtreplaceXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& n) const { return dir_ + "/" + n; }
    void put(const std::string& n, const std::string& text) const { std::ofstream(path(n)) << text; }
    std::string get(const std::string& n) const
    {
        std::ifstream in(path(n));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    // Replaces n's content by text through the facility.
    void replace(const std::string& n, const std::string& text, int form = HRT_REPLACE_FILE) const
    {
        hrt_replace r;
        hrt_replace_begin(r, path(n), "tst", "", form);
        std::ofstream(r.temp) << text;
        hrt_replace_commit(r);
    }
    // The error a replacement raises; code 0 when none.
    hrt_errrec failure(const std::string& n) const
    {
        hrt_errrec e{};
        hrt_iferr([&] { replace(n, "new"); }, &e);
        return e;
    }
    std::string dir_;
};

pid_t ended_pid()
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(Replace, NewContentAndNothingLeftBeside)
{
    for (int form : {HRT_REPLACE_FILE, HRT_REPLACE_DIR}) {
        put("a", "old");
        replace("a", "new", form);
        EXPECT_EQ(get("a"), "new");
        EXPECT_EQ(names(), std::vector<std::string>{"a"});
        fs::remove(path("a"));
    }
}

// The commit that leaves the sync for later puts the file in place the
// same way, keeping the mode; the later sync takes a name that is gone.
TEST_F(Replace, UnsyncedCommitAndLaterSync)
{
    put("a", "old");
    ::chmod(path("a").c_str(), 0604);
    hrt_replace r;
    hrt_replace_begin(r, path("a"), "tst", "", HRT_REPLACE_FILE);
    std::ofstream(r.temp) << "new";
    hrt_replace_commit_unsynced(r);
    EXPECT_EQ(get("a"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
    struct stat st{};
    ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    hrt_errrec e{};
    EXPECT_FALSE(hrt_iferr([&] { hrt_replace_sync(path("a")); }, &e)) << e.message;
    EXPECT_FALSE(hrt_iferr([&] { hrt_replace_sync(path("gone")); }, &e)) << e.message;
}

// Through a chain of links (relative and absolute), the file at the end
// changes, the temporary is made beside it, and the links stay.
TEST_F(Replace, LinksLeadToTheFileTheyName)
{
    fs::create_directory(path("d"));
    put("d/t", "old");
    fs::create_symlink("d/t", path("l1"));
    fs::create_symlink(path("l1"), path("l2"));
    EXPECT_EQ(hrt_replace_resolve(path("l2")), path("d/t"));
    replace("l2", "new");
    EXPECT_TRUE(fs::is_symlink(path("l1")));
    EXPECT_TRUE(fs::is_symlink(path("l2")));
    EXPECT_EQ(get("d/t"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "l1", "l2"}));
    // A link to a missing file makes the file it names.
    fs::create_symlink("d/fresh", path("l3"));
    replace("l3", "made");
    EXPECT_EQ(get("d/fresh"), "made");
    EXPECT_TRUE(fs::is_symlink(path("l3")));
    // A loop is an error, not a hang.
    fs::create_symlink("loop2", path("loop1"));
    fs::create_symlink("loop1", path("loop2"));
    EXPECT_NE(failure("loop1").code, 0);
}

// Refused before anything is made: a file with another hard link (its
// other name would keep the old content) and anything not a regular file.
TEST_F(Replace, HardLinksAndSpecialFilesAreRefused)
{
    put("a", "old");
    fs::create_hard_link(path("a"), path("b"));
    hrt_errrec e = failure("a");
    EXPECT_EQ(e.code, HRT_ERR_OPEN);
    EXPECT_NE(std::string(e.message).find("2 hard links"), std::string::npos) << e.message;
    EXPECT_EQ(get("a"), "old");
    EXPECT_EQ(get("b"), "old");
    ASSERT_EQ(::mkfifo(path("f").c_str(), 0600), 0);
    fs::create_directory(path("d"));
    for (const char* n : {"f", "d"}) {
        e = failure(n);
        EXPECT_NE(std::string(e.message).find("not a regular file"), std::string::npos) << e.message;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "d", "f"}));
}

// The mode of the replaced file is kept; a new file gets 0666 less the umask.
TEST_F(Replace, ModesAreKept)
{
    const mode_t mask = ::umask(027);
    put("a", "old");
    ::chmod(path("a").c_str(), 0604);
    replace("a", "new");
    replace("fresh", "new");
    ::umask(mask);
    struct stat st{};
    ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ASSERT_EQ(::stat(path("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Owner and group are kept when the process may set them; when it may not,
// the replacement happens, drops the set-id bits and says who owns the file.
TEST_F(Replace, OwnersAreKeptOrTheChangeIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    put("a", "old");
    ASSERT_EQ(::chown(path("a").c_str(), kNobody, kNobody), 0);
    replace("a", "new");
    struct stat st{};
    ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);

    // A file of root's, writable by all, rewritten by nobody.
    put("b", "old");
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path("b").c_str(), 02666), 0);
    EXPECT_EXIT(
        {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                std::_Exit(3);
            hrt_errrec e{};
            if (hrt_iferr([&] { replace("b", "new"); }, &e))
                std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "IRAF warning: .*/b now belongs to user 65534, group 65534 \\(was 0, 0\\)");
    ASSERT_EQ(::stat(path("b").c_str(), &st), 0);
    EXPECT_EQ(get("b"), "new");
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// A temporary whose name was taken over by another file is never put in
// place, and abandoning it leaves that other file alone.
TEST_F(Replace, ASwappedTemporaryIsRefused)
{
    put("a", "old");
    put("victim", "victim");
    hrt_replace r;
    hrt_replace_begin(r, path("a"), "tst", "", HRT_REPLACE_FILE);
    const std::string temp = r.temp;
    ASSERT_EQ(::unlink(temp.c_str()), 0);
    fs::create_symlink(path("victim"), temp);
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([&] { hrt_replace_commit(r); }, &e));
    hrt_replace_abort(r);
    EXPECT_EQ(get("a"), "old");
    EXPECT_EQ(get("victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(temp));
}

// Without replacing: an output that appeared meanwhile stays.
TEST_F(Replace, NoReplaceKeepsAFileThatAppeared)
{
    hrt_replace r;
    hrt_replace_begin(r, path("out"), "tst", "", HRT_REPLACE_DIR);
    r.no_replace = true;
    std::ofstream(r.temp) << "new";
    put("out", "someone else's");
    hrt_errrec e{};
    EXPECT_TRUE(hrt_iferr([&] { hrt_replace_commit(r); }, &e));
    EXPECT_EQ(e.code, HRT_ERR_EXISTS);
    hrt_replace_abort(r);
    EXPECT_EQ(get("out"), "someone else's");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

TEST_F(Replace, FillCopiesAFile)
{
    put("src", std::string(200000, 'x'));
    put("a", "old");
    hrt_replace r;
    hrt_replace_begin(r, path("a"), "tst", "", HRT_REPLACE_FILE);
    hrt_replace_fill(r, path("src"));
    hrt_replace_commit(r);
    EXPECT_EQ(get("a"), get("src"));
}

// Temporaries have an unguessable name, are created exclusively, and end
// with the extension asked for.
TEST_F(Replace, TemporaryNames)
{
    hrt_replace a, b;
    hrt_replace_begin(a, path("x.fits"), "tst", ".fits", HRT_REPLACE_FILE);
    hrt_replace_begin(b, path("x.fits"), "tst", ".fits", HRT_REPLACE_FILE);
    EXPECT_NE(a.temp, b.temp);
    for (const auto* r : {&a, &b}) {
        const std::string leaf = fs::path(r->temp).filename().string();
        EXPECT_EQ(leaf.rfind("tst" + std::to_string(::getpid()) + "_", 0), 0u) << leaf;
        EXPECT_EQ(leaf.substr(leaf.size() - 5), ".fits");
        struct stat st{};
        ASSERT_EQ(::lstat(r->temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A sweep removes what processes now gone left in this code's name form,
// marked by their maker, and nothing else: names people chose, files of other users, directories
// that hold anything else, FIFOs (never opened), links, temporaries whose
// maker still runs or whose lock is still held.
TEST_F(Replace, SweepsTakeOnlyStaleTemporaries)
{
    // What killed replacements left: a temporary of each extension, one
    // whose lock another process still holds, a private directory.
    const std::vector<std::string> left =
        hrt_left_by_killed({{path("a"), "tst", "", HRT_REPLACE_FILE, "left"},
                            {path("x.fits"), "tst", ".fits", HRT_REPLACE_FILE, "left"},
                            {path("b"), "tst", "", HRT_REPLACE_FILE, "held"},
                            {path("out.fits"), "tst", "", HRT_REPLACE_DIR, "half"}});
    for (const auto& n : left)
        ASSERT_FALSE(n.empty());
    const pid_t dead = ended_pid();
    const std::string d = std::to_string(dead);
    std::vector<std::string> kept = {"tst4242424_backup", "tst" + d + "_abcdef", "tst" + d + "_abcdefghijkl"};
    for (const auto& n : kept)
        put(n, "a user's");
    const std::string fifo = hrt_replace_temp_name("tst", dead, "");
    ASSERT_EQ(::mkfifo(path(fifo).c_str(), 0600), 0);
    kept.push_back(fifo);
    const std::string link = hrt_replace_temp_name("tst", dead, "");
    fs::create_symlink("tst4242424_backup", path(link));
    kept.push_back(link);
    const std::string busy_dir = hrt_replace_temp_name("tst", dead, "");
    fs::create_directory(path(busy_dir));
    ::chmod(path(busy_dir).c_str(), 0700);
    fs::create_directory(path(busy_dir + "/sub"));
    kept.push_back(busy_dir);
    const std::string live = hrt_replace_temp_name("tst", ::getpid(), "");
    put(live, "mine");
    kept.push_back(live);
    const std::string locked = left[2];
    const int lock = ::open(path(locked).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    kept.push_back(locked);
    if (::geteuid() == 0) {
        const std::string other = hrt_replace_temp_name("tst", dead, "");
        put(other, "another user's");
        ASSERT_EQ(::chown(path(other).c_str(), kNobody, kNobody), 0);
        kept.push_back(other);
    }
    // The runner's own file that another user renamed into a temporary's
    // name form (anyone can form the name), and a table that was once a
    // temporary renamed back into that form: neither carries the mark of a
    // temporary, so both are kept.
    const std::string renamed_file = hrt_replace_temp_name("tst", dead, "");
    put(renamed_file, "precious");
    kept.push_back(renamed_file);
    replace("t", "a table");
    const std::string renamed_table = hrt_replace_temp_name("tst", dead, "");
    fs::rename(path("t"), path(renamed_table));
    kept.push_back(renamed_table);
    // A directory of this user's own, with files, that another user renamed
    // into a temporary's name form (anyone can form the name): it carries
    // no mark of a replacement and is kept.
    const std::string renamed_dir = hrt_replace_temp_name("tst", dead, "");
    fs::create_directory(path(renamed_dir));
    ::chmod(path(renamed_dir).c_str(), 0700);
    put(renamed_dir + "/keep1", "precious");
    put(renamed_dir + "/keep2", "precious");
    kept.push_back(renamed_dir);
    const std::string other_prefix = hrt_replace_temp_name("zzz", dead, "");
    put(other_prefix, "another kind's");
    kept.push_back(other_prefix);

    hrt_replace_sweep(dir_, "tst", ".fits");
    hrt_replace_sweep(dir_, "tst", "");
    ::close(lock);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
}

}  // namespace
