// Replacements in a directory that another user may write and that is not
// sticky: whatever that user does at each step of the change (swapping the
// temporary for a link, flipping the directory for a link to another one,
// swapping the private directory, renaming a directory into a temporary's
// name form), no file other than the one named is written, created,
// renamed over or deleted, and a change whose names moved is an error,
// never a success. Each case runs for root and for an unprivileged runner.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_leftover.h"
#include "lib/hostrt/tests/hrt_shared.h"

namespace {

namespace fs = std::filesystem;

std::function<void(int, const hrt_replace&)> g_act;

void act(int at, const hrt_replace& r)
{
    if (g_act)
        g_act(at, r);
}

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

class Shared : public ::testing::TestWithParam<uid_t> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second user needs root to set up";
        d_ = make_shared_dir(GetParam());
    }
    void TearDown() override
    {
        if (!d_.base.empty())
            remove_shared_dir(d_);
    }
    // Puts a file of the runner's in grp/ (or below) with text.
    void runner_file(const std::string& path, const std::string& text) const
    {
        std::ofstream(path) << text;
        ASSERT_EQ(::chown(path.c_str(), d_.runner, kTeam), 0);
    }
    void runner_dir(const std::string& path) const
    {
        fs::create_directory(path);
        ASSERT_EQ(::chown(path.c_str(), d_.runner, kTeam), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0770), 0);
    }
    // Runs the change as the runner with the co-user's act at step `at`
    // (the co-user, a process of her own, gets the temporary's and the
    // private directory's paths); the exit status: 0 committed, 2 refused
    // with an error, 3 failed to begin, 9 the act failed.
    int change(const std::string& name, int form, int at,
               const std::function<bool(const std::string& temp, const std::string& pdir)>& co)
    {
        int to[2], back[2];
        if (::pipe(to) != 0 || ::pipe(back) != 0)
            return -1;
        std::fflush(nullptr);
        const pid_t server = ::fork();
        if (server == 0) {
            ::close(to[1]);
            ::close(back[0]);
            const gid_t g = kTeam;
            if (::setgroups(1, &g) != 0 || ::setgid(kTeam) != 0 || ::setuid(kCoUser) != 0)
                std::_Exit(120);
            std::string req;
            char c;
            while (::read(to[0], &c, 1) == 1 && c != 0)
                req.push_back(c);
            if (req.empty())
                std::_Exit(0);
            const size_t nl = req.find('\n');
            const char ok = co(req.substr(0, nl), req.substr(nl + 1)) ? 'y' : 'n';
            std::_Exit(::write(back[1], &ok, 1) == 1 ? 0 : 1);
        }
        ::close(to[0]);
        ::close(back[1]);
        const int rc = run_as(d_.runner, [&] {
            g_act = [&](int step, const hrt_replace& r) {
                if (step != at)
                    return;
                const std::string req = r.temp + "\n" + r.pdir + '\0';
                char ok = 0;
                if (::write(to[1], req.data(), req.size()) != static_cast<ssize_t>(req.size()) ||
                    ::read(back[0], &ok, 1) != 1 || ok != 'y')
                    std::_Exit(9);
            };
            hrt_replace_set_hook(act);
            hrt_replace r;
            if (hrt_iferr([&] { hrt_replace_begin(r, name, "tst", "", form); }))
                return 3;
            // The file form's temporary is written through its descriptor,
            // the directory form's by name inside the private directory.
            if (form == HRT_REPLACE_FILE) {
                if (::write(r.fd, "new\n", 4) != 4)
                    return 4;
            } else {
                std::ofstream(r.temp) << "new\n";
            }
            hrt_errrec e{};
            if (hrt_iferr([&] { hrt_replace_commit(r); }, &e)) {
                std::fprintf(stderr, "%s\n", e.message);
                return 2;
            }
            return 0;
        });
        ::close(to[1]);
        ::close(back[0]);
        ::waitpid(server, nullptr, 0);
        return rc;
    }
    shared_dir d_;
};

// The temporary swapped for a link to the runner's private file, at the
// start of the commit and the instant before the rename: the table keeps
// its old content and stays a file, the private file is untouched.
TEST_P(Shared, ASwappedTemporaryIsNeverPutInPlace)
{
    for (int at : {HRT_REPLACE_AT_COMMIT, HRT_REPLACE_AT_RENAME}) {
        const std::string t = d_.grp() + "/t.tab";
        runner_file(t, "old\n");
        const std::string victim = d_.priv() + "/existing.txt";
        EXPECT_EQ(change(t, HRT_REPLACE_FILE, at,
                         [&](const std::string& temp, const std::string&) {
                             return ::unlink(temp.c_str()) == 0 && ::symlink(victim.c_str(), temp.c_str()) == 0;
                         }),
                  2)
            << at;
        EXPECT_EQ(file_text(t), "old\n") << at;
        EXPECT_FALSE(fs::is_symlink(t)) << at;
        EXPECT_EQ(file_text(victim), "secret\n") << at;
        for (const auto& n : names_in(d_.grp()))
            if (n != "t.tab")
                fs::remove(d_.grp() + "/" + n);
    }
}

// The table's directory flipped to a link to the runner's private
// directory, which holds a file of the same name, during the change: the
// change is refused and nothing is made or changed in the private directory.
TEST_P(Shared, AFlippedDirectoryIsNeverWrittenInto)
{
    for (int at : {HRT_REPLACE_AT_BEGIN, HRT_REPLACE_AT_COMMIT, HRT_REPLACE_AT_RENAME}) {
        const std::string sub = d_.grp() + "/sub";
        runner_dir(sub);
        runner_file(sub + "/t.tab", "old\n");
        const std::string mine = d_.priv() + "/t.tab";
        runner_file(mine, "private\n");
        EXPECT_EQ(change(sub + "/t.tab", HRT_REPLACE_FILE, at,
                         [&](const std::string&, const std::string&) {
                             return ::rename(sub.c_str(), (sub + ".real").c_str()) == 0 &&
                                    ::symlink("../private", sub.c_str()) == 0;
                         }),
                  2)
            << at;
        EXPECT_EQ(file_text(mine), "private\n") << at;
        EXPECT_EQ(names_in(d_.priv()), (std::vector<std::string>{"existing.txt", "t.tab"})) << at;
        EXPECT_EQ(file_text(sub + ".real/t.tab"), "old\n") << at;
        EXPECT_EQ(names_in(sub + ".real"), std::vector<std::string>{"t.tab"}) << at;
        fs::remove(sub);
        fs::remove_all(sub + ".real");
    }
}

// A change begun on a file the runner holds open: when the name leads
// elsewhere by then, it is refused before anything is made.
TEST_P(Shared, TheNameMustStillLeadToTheFileHeldOpen)
{
    const std::string sub = d_.grp() + "/sub";
    runner_dir(sub);
    runner_file(sub + "/t.tab", "old\n");
    runner_file(d_.priv() + "/t.tab", "private\n");
    int opened[2], flipped[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(flipped), 0);
    std::fflush(nullptr);
    const pid_t runner = ::fork();
    if (runner == 0) {
        const int rc = run_as(d_.runner, [&] {
            const int fd = hrt_open((sub + "/t.tab").c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
            char c = 'o';
            if (::write(opened[1], &c, 1) != 1 || ::read(flipped[0], &c, 1) != 1)
                return 9;
            hrt_replace r;
            return hrt_iferr([&] { hrt_replace_begin(r, sub + "/t.tab", "tst", "", HRT_REPLACE_FILE, fd); }) ? 2 : 0;
        });
        std::_Exit(rc);
    }
    char c = 0;
    ASSERT_EQ(::read(opened[0], &c, 1), 1);
    EXPECT_TRUE(co_user(
        [&] { return ::rename(sub.c_str(), (sub + ".real").c_str()) == 0 && ::symlink("../private", sub.c_str()) == 0; }));
    ASSERT_EQ(::write(flipped[1], &c, 1), 1);
    int st = 0;
    ::waitpid(runner, &st, 0);
    const int rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(names_in(d_.priv()), (std::vector<std::string>{"existing.txt", "t.tab"}));
    EXPECT_EQ(file_text(d_.priv() + "/t.tab"), "private\n");
}

// The private directory renamed away and replaced by the co-user's own,
// holding the output's name as a link to the runner's private file (or to a
// name that does not exist yet): the writer's file goes into the directory
// made, never through the link, and the commit is refused.
TEST_P(Shared, ASwappedPrivateDirectoryIsNeverWrittenThrough)
{
    for (const std::string to : {"existing.txt", "new.txt"}) {
        const std::string out = d_.grp() + "/out.fits";
        EXPECT_EQ(change(out, HRT_REPLACE_DIR, HRT_REPLACE_AT_BEGIN,
                         [&](const std::string&, const std::string& pdir) {
                             const std::string p = d_.grp() + "/" + fs::path(pdir).filename().string();
                             return ::rename(p.c_str(), (d_.grp() + "/moved").c_str()) == 0 &&
                                    ::mkdir(p.c_str(), 0777) == 0 && ::chmod(p.c_str(), 0777) == 0 &&
                                    ::symlink(("../../private/" + to).c_str(), (p + "/out.fits").c_str()) == 0;
                         }),
                  2)
            << to;
        EXPECT_EQ(file_text(d_.priv() + "/existing.txt"), "secret\n");
        EXPECT_EQ(names_in(d_.priv()), std::vector<std::string>{"existing.txt"});
        EXPECT_FALSE(fs::exists(out));
        for (const auto& n : names_in(d_.grp()))
            fs::remove_all(d_.grp() + "/" + n);
    }
}

// The runner's own directory with files, renamed by the co-user into the
// name form of a private directory of a process now gone: the runner's
// next change there sweeps stale temporaries and keeps it whole.
TEST_P(Shared, ASweepKeepsWhatItCannotProveItMade)
{
    const std::string keep = d_.grp() + "/keep";
    fs::create_directory(keep);
    runner_file(keep + "/a", "mine\n");
    runner_file(keep + "/b", "mine\n");
    ASSERT_EQ(::chown(keep.c_str(), d_.runner, kTeam), 0);
    ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
    const pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string as_temp = d_.grp() + "/" + hrt_replace_temp_name("tst", gone, "");
    ASSERT_TRUE(co_user([&] { return ::rename(keep.c_str(), as_temp.c_str()) == 0; }));
    EXPECT_EQ(change(d_.grp() + "/out.fits", HRT_REPLACE_DIR, 0, [](const std::string&, const std::string&) { return true; }), 0);
    EXPECT_EQ(names_in(as_temp), (std::vector<std::string>{"a", "b"}));
}

// The runner's own file (0600, one link), and a table the runner's change
// made, renamed by the co-user into the name form of a file temporary of a
// process now gone: the runner's next change there keeps both, while a
// temporary the runner's killed change left is removed.
TEST_P(Shared, ASweepKeepsFilesItCannotProveItMade)
{
    const std::string mine = d_.grp() + "/mine";
    runner_file(mine, "precious\n");
    ASSERT_EQ(::chmod(mine.c_str(), 0600), 0);
    runner_file(d_.grp() + "/t.tab", "old\n");
    EXPECT_EQ(change(d_.grp() + "/t.tab", HRT_REPLACE_FILE, 0, [](const std::string&, const std::string&) { return true; }), 0);
    const pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ::waitpid(gone, nullptr, 0);
    // The names are formed as the runner (the check characters are the
    // runner's), with the leftover of the runner's killed change.
    ASSERT_EQ(run_as(d_.runner, [&] {
        const std::string leaf = hrt_left_by_killed({d_.grp() + "/u.tab", "tst", "", HRT_REPLACE_FILE, "half"});
        std::ofstream(d_.grp() + "/names.txt") << leaf << '\n' << hrt_replace_temp_name("tst", gone, "") << '\n'
                                               << hrt_replace_temp_name("tst", gone, "") << '\n';
        return leaf.empty() ? 1 : 0;
    }), 0);
    std::ifstream in(d_.grp() + "/names.txt");
    std::string stale, as_temp, table_as_temp;
    ASSERT_TRUE(std::getline(in, stale) && std::getline(in, as_temp) && std::getline(in, table_as_temp));
    as_temp = d_.grp() + "/" + as_temp;
    table_as_temp = d_.grp() + "/" + table_as_temp;
    ASSERT_TRUE(co_user([&] {
        return ::rename(mine.c_str(), as_temp.c_str()) == 0 &&
               ::rename((d_.grp() + "/t.tab").c_str(), table_as_temp.c_str()) == 0;
    }));
    EXPECT_EQ(change(d_.grp() + "/v.tab", HRT_REPLACE_FILE, 0, [](const std::string&, const std::string&) { return true; }), 0);
    EXPECT_EQ(file_text(as_temp), "precious\n");
    EXPECT_EQ(file_text(table_as_temp), "new\n");
    EXPECT_FALSE(fs::exists(d_.grp() + "/" + stale));
}

// A POSIX access list in the binary form of the system.posix_acl_access
// attribute: owner rw, user `reader` r, group r, mask r, others nothing.
std::string acl_with_reader(uint32_t reader)
{
    std::string a;
    auto u32 = [&a](uint32_t v) { a.append(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        a.append(reinterpret_cast<const char*>(&tag), 2);
        a.append(reinterpret_cast<const char*>(&perm), 2);
        u32(id);
    };
    u32(2);  // version
    entry(0x01, 6, 0xFFFFFFFFu);
    entry(0x02, 4, reader);
    entry(0x04, 4, 0xFFFFFFFFu);
    entry(0x10, 4, 0xFFFFFFFFu);
    entry(0x20, 0, 0xFFFFFFFFu);
    return a;
}

std::string attr(const std::string& path, const char* name)
{
    char buf[512];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

// A rewrite keeps the file's access list and its other extended attributes.
TEST_P(Shared, AccessListsAndAttributesAreKept)
{
    const std::string t = d_.grp() + "/t.tab";
    runner_file(t, "old\n");
    const std::string acl = acl_with_reader(kCoUser);
    if (::setxattr(t.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(t.c_str(), "user.origin", "survey", 6, 0) != 0)
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    struct stat before{};
    ASSERT_EQ(::stat(t.c_str(), &before), 0);
    for (int form : {HRT_REPLACE_FILE, HRT_REPLACE_DIR}) {
        EXPECT_EQ(change(t, form, 0, [](const std::string&, const std::string&) { return true; }), 0);
        EXPECT_EQ(file_text(t), "new\n");
        EXPECT_EQ(attr(t, "system.posix_acl_access"), acl) << form;
        EXPECT_EQ(attr(t, "user.origin"), "survey") << form;
        struct stat after{};
        ASSERT_EQ(::stat(t.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        // The co-user may still read the new file through the list.
        EXPECT_TRUE(co_user([&] { return file_text(t) == "new\n"; })) << form;
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, Shared, ::testing::Values(uid_t{0}, kUserRunner),
                         [](const ::testing::TestParamInfo<uid_t>& i) {
                             return i.param == 0 ? std::string("root") : std::string("user");
                         });

}  // namespace
