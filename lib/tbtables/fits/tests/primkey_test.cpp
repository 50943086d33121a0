// Keywords put into the primary header of a new FITS file while it is made
// (c_tbfppt): where they land, and the tables it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"

namespace {

using FitsPrimaryKeywords = FitsDir;

IRAFPointer new_table(const std::string& name) {
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    c_tbcdef1(tp, &cp, "NAME", "", "", -12, 1);
    c_tbtcre(tp);
    return tp;
}

// The keywords land in the primary header after the library's own cards,
// in the order given, a repeated one replaced and HISTORY appended; the
// table's extension and its header counts stay the table's, and rows put
// afterwards land in it.
TEST_F(FitsPrimaryKeywords, LandInThePrimaryHeaderOfTheNewFile) {
    IRAFPointer tp = new_table(path("new.fits"));
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    int nparams = c_tbpsta(tp, TPAR_NPARAMS);
    c_tbfppt(tp, "instrume", "QVT");
    c_tbfppt(tp, "DESCRIP", "first");
    c_tbfppt(tp, "HISTORY", "Created on today");
    c_tbfppt(tp, "DESCRIP", "second");
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(c_tbpsta(tp, TPAR_NPARAMS), nparams);
    IRAFPointer cp = 0;
    c_tbcfnd1(tp, "NAME", &cp);
    c_tbeptt(tp, cp, 1, "row one");
    c_tbtclo(tp);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

    // After the library's own cards, which end with NEXTEND.
    std::vector<std::string> primary = cards("new.fits", 1);
    ASSERT_GE(primary.size(), 4u);
    size_t n = primary.size();
    EXPECT_EQ(primary[n - 4].substr(0, 8), "NEXTEND ");
    EXPECT_EQ(primary[n - 3], "INSTRUME= 'QVT     '");
    EXPECT_EQ(primary[n - 2], "DESCRIP = 'second  '");
    EXPECT_EQ(primary[n - 1], "HISTORY Created on today");
    EXPECT_EQ(card("new.fits", 2, "INSTRUME"), "");
    EXPECT_EQ(card("new.fits", 2, "NAXIS2").substr(0, 30), "NAXIS2  =                    1");
    EXPECT_TRUE(verified("new.fits"));
}

// Anything but a new FITS file still being made is refused and left as it
// was: an existing file's primary header is a change of that file.
TEST_F(FitsPrimaryKeywords, RefuseAnythingButANewFitsFile) {
    make_fits("old.fits", {{{{"A", "1J"}}}});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> old = bytes("old.fits");
    struct Case {
        const char* what;
        std::string name;
        int mode;  // TMODE_NEW: the table is created first
    };
    const Case cases[] = {
        {"existing file opened for update", path("old.fits"), TMODE_UPDATE},
        {"existing file opened to read", path("old.fits"), TMODE_READ},
        {"new extension in an existing file", path("old.fits"), TMODE_NEW},
        {"binary table", path("new.tab"), TMODE_NEW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IRAFPointer tp = c.mode == TMODE_NEW ? new_table(c.name) : c_tbtopn(c.name.c_str(), c.mode, 0);
        ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        c_tbfppt(tp, "INSTRUME", "QVT");
        EXPECT_NE(c_iraferr(), 0);
        c_tbtclo(tp);
        if (c.mode != TMODE_NEW) {
            EXPECT_EQ(bytes("old.fits"), old);
        }
    }
    EXPECT_EQ(card("old.fits", 1, "INSTRUME"), "");
    EXPECT_EQ(hdu_count("old.fits"), 3);  // the new extension of the third case
    // The refused call left the new binary table whole and without it.
    IRAFPointer tab = c_tbtopn(path("new.tab").c_str(), TMODE_READ, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(c_tbpsta(tab, TPAR_NPARAMS), 0);
    c_tbtclo(tab);

    // A table defined but not yet created has no file to write.
    IRAFPointer tp = c_tbtopn(path("later.fits").c_str(), TMODE_NEW, 0);
    c_tbfppt(tp, "INSTRUME", "QVT");
    EXPECT_NE(c_iraferr(), 0);
    c_tbtclo(tp);
    EXPECT_FALSE(std::filesystem::exists(path("later.fits")));
}

}  // namespace
