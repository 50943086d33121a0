// A FITS table's directory renamed and a link to another directory put in
// its place while the table is open for update: every step of the change
// (journal, copy, rename, rollback) stays in the directory the table was
// opened in, so the change lands in the file opened or is refused, and the
// other directory's file and entries never change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

namespace fs = std::filesystem;

class FitsMovedDirectory : public FitsDir {
protected:
    // The table's directory "sub" and another one, "other", each holding a
    // file f.fits of two tables.
    void prepare() {
        fs::create_directory(path("sub"));
        fs::create_directory(path("other"));
        for (const char* f : {"sub/f.fits", "other/f.fits"})
            make_fits(f, {{{{"A", "1J"}}, {"EXTNAME = 'A'"}, 20}, {{{"B", "1D"}}, {"EXTNAME = 'B'"}, 20}});
        opened_ = bytes("sub/f.fits");
        other_ = bytes("other/f.fits");
    }
    // Sorted names in a directory of the scratch directory.
    std::vector<std::string> listing(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path(dir))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // What another user of the directory does: "sub" moved away, a link
    // to "other" in its place.
    void flip() {
        fs::rename(path("sub"), path("sub.real"));
        fs::create_directory_symlink("other", path("sub"));
    }
    std::vector<uint8_t> opened_, other_;
};

struct MovedCase {
    const char* label;
    const char* table;
    std::function<void(IRAFPointer)> change;
    bool refused;  // the change must be refused (a whole copy); else it lands
};

TEST_F(FitsMovedDirectory, AChangeStaysInTheDirectoryOpened) {
    const std::vector<MovedCase> cases = {
        {"cell written in the file itself", "sub/f.fits[A]",
         [](IRAFPointer tp) { tbepti(tp, tbcnum(tp, 1), 3, 42); }, false},
        {"rows appended to the last extension", "sub/f.fits[B]",
         [](IRAFPointer tp) { tbeptd(tp, tbcnum(tp, 1), 40, 42.0); }, false},
        {"column added (whole copy)", "sub/f.fits[A]",
         [](IRAFPointer tp) {
             IRAFPointer cp = 0;
             tbcdef1(tp, cp, X("M"), X(""), X(""), DTYPE_DOUBLE, 1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        prepare();
        IRAFPointer tp = open(c.table, TMODE_UPDATE);
        ASSERT_NE(tp, 0);
        flip();
        Caught e = catch_tb([&] { c.change(tp); });
        Caught closed = catch_tb([&] { tbtclo(tp); });
        EXPECT_EQ(bytes("other/f.fits"), other_);
        EXPECT_EQ(listing("other"), std::vector<std::string>{"f.fits"});
        EXPECT_EQ(listing("sub.real"), std::vector<std::string>{"f.fits"});
        if (c.refused) {
            EXPECT_TRUE(e.code != 0 || closed.code != 0);
            EXPECT_NE((e.msg + closed.msg).find("f.fits"), std::string::npos) << e.msg << closed.msg;
            EXPECT_EQ(bytes("sub.real/f.fits"), opened_);
        } else {
            EXPECT_EQ(e.code, 0) << e.msg;
            EXPECT_EQ(closed.code, 0) << closed.msg;
            EXPECT_NE(bytes("sub.real/f.fits"), opened_);
            EXPECT_TRUE(verified("sub.real/f.fits"));
        }
        fs::remove(path("sub"));
        fs::remove_all(path("sub.real"));
        fs::remove_all(path("other"));
    }
}

}  // namespace
