// Second writers and shared directories for every kind of table: a table
// open for a change holds the writer's lock until it is closed, so a second
// writer is refused (and no change reported done is lost), and a change of
// a table whose directory another user flipped to a link while it was open
// is an error that leaves the other directory alone.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/tests/hrt_shared.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tests/tbfixture.h"

namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* label;  // for messages
    const char* file;   // table file name
    int type;           // TPAR_TABLE_TYPE to set; 0: from the name
};

const Kind kKinds[] = {
    {"row-ordered", "t.tab", TKIND_ROW_ORDERED},
    {"column-ordered", "t.tab", TKIND_COLUMN_ORDERED},
    {"text", "t.txt", 0},
    {"FITS", "t.fits", 0},
};

// A table of one int column N and no rows.
void make_table(const std::string& path, const Kind& k) {
    IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_NEW, 0);
    if (k.type != 0) c_tbpset(tp, TPAR_TABLE_TYPE, k.type);
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, "N", "", "", DTYPE_INT, 1);
    c_tbtcre(tp);
    c_tbtclo(tp);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

// The values of N, in row order.
std::vector<int> values(const std::string& path) {
    std::vector<int> v;
    IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_READ, 0);
    if (c_iraferr() != 0) return {-1};
    IRAFPointer cp = 0;
    c_tbcfnd1(tp, "N", &cp);
    int n = c_tbpsta(tp, TPAR_NROWS);
    for (int r = 1; r <= n; r++) {
        int x = 0;
        c_tbegti(tp, cp, r, &x);
        v.push_back(x);
    }
    c_tbtclo(tp);
    return v;
}

// Appends value as a new last row; "" when done, else the error message.
std::string append(const std::string& path, int value) {
    IRAFPointer tp = c_tbtopn(path.c_str(), TMODE_UPDATE, 0);
    if (c_iraferr() != 0) return c_iraferrmsg();
    IRAFPointer cp = 0;
    c_tbcfnd1(tp, "N", &cp);
    c_tbepti(tp, cp, c_tbpsta(tp, TPAR_NROWS) + 1, value);
    std::string err = c_iraferr() != 0 ? c_iraferrmsg() : "";
    c_tbtclo(tp);
    if (err.empty() && c_iraferr() != 0) err = c_iraferrmsg();
    return err;
}

// Runs body in a child; its exit status (-1: no exit).
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        int rc = body();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

using Writers = TbScratchDir;

// While one process holds the table open for a change, a second writer is
// refused with a message saying so and changes nothing; once the first has
// closed, the second may write. Both rows are there.
TEST_F(Writers, ASecondWriterIsRefusedWhileTheFirstHoldsTheTable) {
    for (const Kind& k : kKinds) {
        const std::string t = path(k.file);
        make_table(t, k);
        IRAFPointer tp = c_tbtopn(t.c_str(), TMODE_UPDATE, 0);
        ASSERT_EQ(c_iraferr(), 0) << k.label << ": " << c_iraferrmsg();
        EXPECT_EQ(in_child([&] {
                      std::string err = append(t, 2);
                      return err.find("is being changed by another writer; it is left alone") != std::string::npos
                                 ? 0
                                 : (std::fprintf(stderr, "%s\n", err.c_str()), 1);
                  }),
                  0)
            << k.label;
        IRAFPointer cp = 0;
        c_tbcfnd1(tp, "N", &cp);
        c_tbepti(tp, cp, 1, 1);
        c_tbtclo(tp);
        ASSERT_EQ(c_iraferr(), 0) << k.label << ": " << c_iraferrmsg();
        EXPECT_EQ(in_child([&] { return append(t, 2).empty() ? 0 : 1; }), 0) << k.label;
        EXPECT_EQ(values(t), (std::vector<int>{1, 2})) << k.label;
        fs::remove(t);
    }
}

// Two processes appending rows at once, each retrying when refused: every
// append reported done is in the table.
TEST_F(Writers, SimultaneousAppendsLoseNoRow) {
    constexpr int kRows = 12;
    for (const Kind& k : kKinds) {
        const std::string t = path(k.file);
        make_table(t, k);
        std::vector<pid_t> kids;
        for (int w = 1; w <= 2; w++) {
            std::fflush(nullptr);
            pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(120);
                for (int i = 0; i < kRows; i++) {
                    int tries = 0;
                    for (std::string err = append(t, w * 100 + i); !err.empty(); err = append(t, w * 100 + i)) {
                        if (err.find("another writer") == std::string::npos || ++tries > 20000) {
                            std::fprintf(stderr, "%s\n", err.c_str());
                            std::_Exit(1);
                        }
                        ::usleep(200);
                    }
                }
                std::_Exit(0);
            }
            kids.push_back(pid);
        }
        for (pid_t pid : kids) {
            int st = 0;
            ::waitpid(pid, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << k.label;
        }
        std::vector<int> got = values(t), want;
        for (int w = 1; w <= 2; w++)
            for (int i = 0; i < kRows; i++) want.push_back(w * 100 + i);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << k.label;
        fs::remove(t);
    }
}

std::string attr(const std::string& path, const char* name) {
    char buf[512];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

// A POSIX access list (the system.posix_acl_access attribute's binary
// form): owner rw, user 65534 r, group r, mask r, others nothing.
std::string acl_for_nobody() {
    std::string a;
    auto put = [&a](uint32_t v, int n) { a.append(reinterpret_cast<const char*>(&v), static_cast<size_t>(n)); };
    put(2, 4);
    const uint32_t none = 0xFFFFFFFFu;
    const uint32_t entries[][3] = {{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return a;
}

// Every kind of change that rewrites a table (a new column, rows that
// outgrow a column-ordered table's allocation, a text or FITS table's
// change) keeps its access list and other extended attributes.
TEST_F(Writers, RewritesKeepAccessListsAndAttributes) {
    const std::string acl = acl_for_nobody();
    for (const Kind& k : kKinds) {
        const std::string t = path(k.file);
        make_table(t, k);
        if (::setxattr(t.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
            ::setxattr(t.c_str(), "user.origin", "survey", 6, 0) != 0)
            GTEST_SKIP() << "no extended attributes here";
        struct stat before {};
        ASSERT_EQ(::stat(t.c_str(), &before), 0);
        IRAFPointer tp = c_tbtopn(t.c_str(), TMODE_UPDATE, 0);
        IRAFPointer cp = 0, mp = 0;
        c_tbcfnd1(tp, "N", &cp);
        for (int r = 1; r <= 150; r++) c_tbepti(tp, cp, r, r);
        c_tbcdef1(tp, &mp, "M", "", "", DTYPE_DOUBLE, 1);
        c_tbtclo(tp);
        ASSERT_EQ(c_iraferr(), 0) << k.label << ": " << c_iraferrmsg();
        struct stat after {};
        ASSERT_EQ(::stat(t.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << k.label << ": not rewritten";
        EXPECT_EQ(attr(t, "system.posix_acl_access"), acl) << k.label;
        EXPECT_EQ(attr(t, "user.origin"), "survey") << k.label;
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << k.label;
        EXPECT_EQ(values(t).size(), 150u) << k.label;
        fs::remove(t);
    }
}

// A table open for a change in grp/sub/, while the co-user renames sub
// away and puts a link to the runner's private directory (which holds a
// table of the same name) in its place: a change that rewrites the table
// is an error, and the private directory gets nothing.
class FlippedDirectory : public ::testing::TestWithParam<uid_t> {};

TEST_P(FlippedDirectory, AChangeNeverLandsInTheOtherDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to set up";
    for (const Kind& k : kKinds) {
        shared_dir d = make_shared_dir(GetParam());
        const std::string sub = d.grp() + "/sub", t = sub + "/" + k.file, mine = d.priv() + "/" + k.file;
        fs::create_directory(sub);
        ASSERT_EQ(::chown(sub.c_str(), d.runner, kTeam), 0);
        ASSERT_EQ(::chmod(sub.c_str(), 0770), 0);
        int opened[2], flipped[2];
        ASSERT_EQ(::pipe(opened), 0);
        ASSERT_EQ(::pipe(flipped), 0);
        std::fflush(nullptr);
        pid_t runner = ::fork();
        if (runner == 0) {
            std::_Exit(run_as(d.runner, [&] {
                make_table(t, k);
                make_table(mine, k);
                if (append(t, 1) != "" || append(mine, 7) != "") return 8;
                IRAFPointer tp = c_tbtopn(t.c_str(), TMODE_UPDATE, 0);
                char c = 'o';
                if (c_iraferr() != 0 || ::write(opened[1], &c, 1) != 1 || ::read(flipped[0], &c, 1) != 1) return 9;
                // A new column rewrites a binary table; a text or FITS
                // table is rewritten at its close.
                IRAFPointer cp = 0;
                c_tbcdef1(tp, &cp, "M", "", "", DTYPE_DOUBLE, 1);
                bool failed = c_iraferr() != 0;
                c_tbtclo(tp);
                failed = failed || c_iraferr() != 0;
                return failed ? 2 : 0;
            }));
        }
        char c = 0;
        ASSERT_EQ(::read(opened[0], &c, 1), 1);
        EXPECT_TRUE(co_user([&] {
            return ::rename(sub.c_str(), (sub + ".real").c_str()) == 0 && ::symlink("../private", sub.c_str()) == 0;
        }));
        ASSERT_EQ(::write(flipped[1], &c, 1), 1);
        int st = 0;
        ::waitpid(runner, &st, 0);
        // A change made in the file itself (a column-ordered table has room
        // for a new column) goes to the file opened; one that rewrites the
        // table is refused.
        ASSERT_TRUE(WIFEXITED(st)) << k.label;
        if (WEXITSTATUS(st) == 0) {
            IRAFPointer tp = c_tbtopn((sub + ".real/" + k.file).c_str(), TMODE_READ, 0);
            IRAFPointer cp = 0;
            c_tbcfnd1(tp, "M", &cp);
            EXPECT_NE(cp, 0) << k.label;
            c_tbtclo(tp);
        } else {
            EXPECT_EQ(WEXITSTATUS(st), 2) << k.label;
        }
        std::vector<std::string> in_private;
        for (const auto& e : fs::directory_iterator(d.priv())) in_private.push_back(e.path().filename().string());
        std::sort(in_private.begin(), in_private.end());
        EXPECT_EQ(in_private, (std::vector<std::string>{"existing.txt", k.file})) << k.label;
        EXPECT_EQ(values(mine), std::vector<int>{7}) << k.label;
        EXPECT_EQ(file_text(d.priv() + "/existing.txt"), "secret\n");
        for (int fd : {opened[0], opened[1], flipped[0], flipped[1]}) ::close(fd);
        remove_shared_dir(d);
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, FlippedDirectory, ::testing::Values(uid_t{0}, kUserRunner),
                         [](const ::testing::TestParamInfo<uid_t>& i) {
                             return i.param == 0 ? std::string("root") : std::string("user");
                         });

}  // namespace
