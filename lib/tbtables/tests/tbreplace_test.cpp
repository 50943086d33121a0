// Every way the library replaces a table's file (a row-ordered table given
// more header room, a column-ordered table grown past its allocation, a
// text table edited, an extension deleted from a FITS file, a copy over an
// existing output) reached through a symbolic link, through one of two hard
// links and on a file of another owner; and the sweeps of temporaries among
// files that only look like them.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_leftover.h"
#include "lib/tbtables/tbdesc.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// One kind of replacement: how the table is made, how it is rewritten, and
// the value that shows whether the rewrite reached it.
struct Rewrite {
    const char* label;
    const char* file;  // the table's file in the scratch directory
    std::function<void(const std::string& path)> make;
    std::function<void(const std::string& path)> rewrite;
    std::function<int(const std::string& path)> value;  // 1 before the rewrite, 2 after
};

IRAFPointer int_table(const std::string& path, int type) {
    IRAFPointer tp = tbtopn(X(path.c_str()), TMODE_NEW, 0);
    if (type != 0) tbpset(tp, TPAR_TABLE_TYPE, type);
    hrt_errrec err{};
    if (hrt_iferr(
            [&] {
                IRAFPointer cp = 0;
                tbcdef1(tp, cp, X("i"), X(""), X(""), DTYPE_INT, 1);
                tbtcre(tp);
                tbepti(tp, cp, 1, 1);
            },
            &err)) {
        if (tb_table_or_null(tp) != nullptr) catch_tb([&] { tbtclo(tp); });
        hrt_error(err);
    }
    return tp;
}

void close_table(IRAFPointer tp) { tbtclo(tp); }

int row1(const std::string& path) {
    IRAFPointer tp = tbtopn(X(path.c_str()), TMODE_READ, 0);
    int v = 0;
    tbegti(tp, tbcnum(tp, 1), 1, v);
    tbtclo(tp);
    return v;
}

int fits_hdus(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0, count = 0;
    fits_open_file(&f, path.c_str(), READONLY, &status);
    fits_get_num_hdus(f, &count, &status);
    fits_close_file(f, &status);
    return status == 0 ? count : -1;
}

void text(const std::string& path, const std::string& s) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(s.c_str(), f);
    std::fclose(f);
}

// Opens the table for update and runs fn on it; a failure anywhere (the
// close included, which keeps a text table open to be written again) drops
// the table's changes, closes it and is raised again.
void update(IRAFPointer tp, const std::function<void(IRAFPointer)>& fn) {
    hrt_errrec err{};
    if (!hrt_iferr([&] { fn(tp); tbtclo(tp); }, &err)) return;
    if (TbTable* t = tb_table_or_null(tp)) {
        t->changed = 0;
        catch_tb([&] { tbtclo(tp); });
    }
    hrt_error(err);
}

// The table a copy reads, made beside the first output it is copied over.
std::string& copy_source() {
    static std::string path;
    return path;
}

std::vector<Rewrite> rewrites() {
    return {
        {"row-ordered header growth", "r.tab", [](const std::string& p) { close_table(int_table(p, 0)); },
         [](const std::string& p) {
             update(tbtopn(X(p.c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) {
                 tbpset(tp, TPAR_MAXPAR, 40);
                 tbepti(tp, tbcnum(tp, 1), 1, 2);
             });
         },
         row1},
        {"column-ordered growth", "c.tab",
         [](const std::string& p) { close_table(int_table(p, TKIND_COLUMN_ORDERED)); },
         [](const std::string& p) {
             update(tbtopn(X(p.c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) {
                 tbepti(tp, tbcnum(tp, 1), 150, 7);
                 tbepti(tp, tbcnum(tp, 1), 1, 2);
             });
         },
         row1},
        {"text edit", "t.txt", [](const std::string& p) { text(p, "1 5\n"); },
         [](const std::string& p) {
             update(tbtopn(X(p.c_str()), TMODE_UPDATE, 0), [](IRAFPointer tp) { tbepti(tp, tbcnum(tp, 1), 1, 2); });
         },
         row1},
        {"FITS extension deleted", "f.fits",
         [](const std::string& p) {
             close_table(int_table(p, 0));
             close_table(int_table(p, 0));
         },
         [](const std::string& p) { tbtdel(X((p + "[2]").c_str())); },
         [](const std::string& p) { return fits_hdus(p) == 3 ? 1 : fits_hdus(p) == 2 ? 2 : 0; }},
        {"FITS extension replaced", "g.fits",
         [](const std::string& p) {
             close_table(int_table(p, 0));
             close_table(int_table(p, 0));
         },
         [](const std::string& p) {
             update(int_table(p + "[2,overwrite]", 0), [](IRAFPointer tp) { tbepti(tp, tbcnum(tp, 1), 1, 2); });
         },
         [](const std::string& p) { return row1(p + "[2]"); }},
        {"copy over an output", "o.tab",
         [](const std::string& p) {
             close_table(int_table(p, 0));
             copy_source() = p + ".src.tab";
             IRAFPointer tp = int_table(copy_source(), 0);
             tbepti(tp, tbcnum(tp, 1), 1, 2);
             tbtclo(tp);
         },
         [](const std::string& p) {
             setenv("clobber", "yes", 1);
             tbtcpy(X(copy_source().c_str()), X(p.c_str()));
             unsetenv("clobber");
         },
         row1},
    };
}

class Replace : public TbScratchDir {
protected:
    void SetUp() override {
        TbScratchDir::SetUp();
        unsetenv("clobber");
    }
    void TearDown() override {
        unsetenv("clobber");
        TbScratchDir::TearDown();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

// The rewrite reaches the table a link names; the link stays a link and no
// temporary is left beside either.
TEST_F(Replace, ThroughASymbolicLinkTheTargetChanges) {
    for (const Rewrite& c : rewrites()) {
        SCOPED_TRACE(c.label);
        fs::create_directory(path("real"));
        const std::string target = path("real/") + c.file;
        c.make(target);
        const std::string link = path(std::string("link_") + c.file);
        fs::create_symlink(target, link);
        auto before = fs::directory_iterator(path("real"));
        size_t in_real = static_cast<size_t>(std::distance(before, fs::directory_iterator()));
        c.rewrite(link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(c.value(target), 2);
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(path("real")), fs::directory_iterator())),
                  in_real);
        fs::remove_all(path("real"));
        fs::remove(link);
    }
}

// A table with a second hard link is not split into two tables: the rewrite
// is refused with an error that says why, and both names keep the table.
TEST_F(Replace, AHardLinkedTableIsRefusedWhole) {
    for (const Rewrite& c : rewrites()) {
        SCOPED_TRACE(c.label);
        const std::string a = path(c.file), b = path(std::string("second_") + c.file);
        c.make(a);
        fs::create_hard_link(a, b);
        std::vector<uint8_t> old = bytes(c.file);
        Caught err = catch_tb([&] { c.rewrite(a); });
        EXPECT_NE(err.code, 0);
        EXPECT_NE(err.msg.find("hard links"), std::string::npos) << err.msg;
        EXPECT_EQ(bytes(c.file), old);
        EXPECT_EQ(fs::hard_link_count(a), 2u);
        EXPECT_EQ(c.value(b), 1);
        for (const auto& n : names())
            if (n != c.file && n != std::string("second_") + c.file && n.find(".src.") == std::string::npos)
                ADD_FAILURE() << "left behind: " << n;
        for (const auto& n : names()) fs::remove(path(n));
    }
}

// The rewritten table keeps its owner, group and mode.
TEST_F(Replace, OwnerGroupAndModeAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const Rewrite& c : rewrites()) {
        SCOPED_TRACE(c.label);
        const std::string a = path(c.file);
        c.make(a);
        ASSERT_EQ(::chown(a.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
        c.rewrite(a);
        struct stat st{};
        ASSERT_EQ(::stat(a.c_str(), &st), 0);
        EXPECT_EQ(c.value(a), 2);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        for (const auto& n : names()) fs::remove(path(n));
    }
}

// A rewrite removes what a killed rewrite of its own kind left, and nothing
// that merely looks like it: files people named so, a file of another user,
// a directory, a FIFO (which must not even be opened), a link.
TEST_F(Replace, SweepsTakeOnlyTheirOwnTemporaries) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    std::vector<std::string> kept = {"tbl4242424_backup", "texttbl4242424_notes1", "tbf4242424_mycopy",
                                     "tbl" + dead + "_aB3dE9", "texttbl" + dead + "_Ab3dE9",
                                     "tbf" + dead + "_ab3de9"};
    for (const auto& n : kept) text(path(n), "a user's file\n");
    kept.push_back("tbf" + dead + "_fifo01");
    ASSERT_EQ(::mkfifo(path(kept.back()).c_str(), 0600), 0);
    kept.push_back("tbl" + dead + "_emptyd");
    fs::create_directory(path(kept.back()));
    kept.push_back("tbl" + dead + "_linkto");
    fs::create_symlink("r.tab", path(kept.back()));
    // Temporaries of the current name form that are not stale or not ours.
    std::string live = hrt_replace_temp_name("tbl", static_cast<long>(::getpid()), "");
    text(path(live), "this process's own\n");
    kept.push_back(live);
    if (::geteuid() == 0) {
        std::string other = hrt_replace_temp_name("tbf", static_cast<long>(child), "");
        text(path(other), "another user's\n");
        ASSERT_EQ(::chown(path(other).c_str(), kNobody, kNobody), 0);
        kept.push_back(other);
    }
    // What killed rewrites of each kind left: these go.
    const std::vector<std::string> stale =
        hrt_left_by_killed({{path("r.tab"), "tbl", "", HRT_REPLACE_FILE, "stale\n"},
                            {path("r.txt"), "texttbl", "", HRT_REPLACE_FILE, "stale\n"},
                            {path("r.fits"), "tbf", "", HRT_REPLACE_FILE, "stale\n"}});
    for (const auto& n : stale) ASSERT_FALSE(n.empty());

    for (const Rewrite& c : rewrites()) {
        SCOPED_TRACE(c.label);
        c.make(path(c.file));
        c.rewrite(path(c.file));
        EXPECT_EQ(c.value(path(c.file)), 2);
    }
    for (const auto& n : kept) EXPECT_TRUE(fs::symlink_status(path(n)).type() != fs::file_type::not_found) << n;
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(path(n))) << n;
    fs::remove(path(live));
}

}  // namespace
