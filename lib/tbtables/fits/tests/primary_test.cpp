// Copying a FITS file's primary header into a new file through c_tbfpri:
// the cases that copy nothing, and a copy as CFITSIO and fitsverify see it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"

namespace {

using FitsPrimaryCopy = FitsDir;

// FILENAME says source.fits, which is neither the name the tests give the input on disk nor that
// of the copy, so a card carried over unchanged cannot pass for a rewritten one.
const FitsCards kPrimary = {
    "ORIGIN  = 'elsewhere'          / where the file was made",
    "FILENAME= 'source.fits'        / name of file",
    "INSTRUME= 'wfpc2   '           / instrument",
    "EXPTIME =                 12.5 / seconds",
    "HISTORY first step",
};

// An image primary HDU of ten 16-bit zeros.
void make_image(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0;
    long naxes[1] = {10};
    // CFITSIO calls do nothing once status is nonzero, so the single check after the close covers
    // the whole sequence.
    ffdkinit(&f, path.c_str(), &status);
    ffphpr(f, 1, 16, 1, naxes, 0, 1, 1, &status);
    ffclos(f, &status);
    ASSERT_EQ(status, 0);
}

TEST_F(FitsPrimaryCopy, CopiesNothingWhenTheOutputOrTheInputDoesNotQualify) {
    make_fits("in.fits", {{{{"A", "1J"}}}}, kPrimary);
    make_fits("old.fits", {{{{"B", "1E"}}}});
    make_image(path("image.fits"));
    write_bytes("text.txt", {'a', ' ', 'b', '\n', '1', ' ', '2', '\n'});
    // A fatal assertion inside a helper returns only from that helper; without this check the
    // cases would run on files that were never made.
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> old = bytes("old.fits");

    struct Case {
        const char* what;
        const char* in;
        const char* out;
    };
    // Every case that names new.fits expects it not to appear, so the cases can share the name.
    // One that did create it would make the later ones start with an existing output.
    const Case cases[] = {
        {"output exists", "in.fits", "old.fits"},
        {"output exists, named with an extension", "in.fits", "old.fits[1]"},
        {"output name not FITS", "in.fits", "new.tab"},
        {"input is a text table", "text.txt", "new.fits"},
        {"input name not FITS and missing", "none.tab", "new.fits"},
        {"input primary HDU holds an image", "image.fits", "new.fits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from -1 shows that the call itself stored the 0.
        int copied = -1;
        c_tbfpri(path(c.in).c_str(), path(c.out).c_str(), &copied);
        // Declining to copy is not an error here: the caller learns of it only from copied being
        // 0.
        EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        EXPECT_EQ(copied, 0);
        EXPECT_FALSE(std::filesystem::exists(path("new.fits")));
        EXPECT_FALSE(std::filesystem::exists(path("new.tab")));
        EXPECT_EQ(bytes("old.fits"), old);
    }
}

TEST_F(FitsPrimaryCopy, CopiesThePrimaryKeywordsAndNamesTheNewFile) {
    make_fits("in.fits", {{{{"A", "1J"}}, {}, 3}}, kPrimary);
    ASSERT_FALSE(HasFatalFailure());
    int copied = -1;
    // The input name selects the table extension, yet it is the primary header that is copied, and
    // the three-row table stays behind: the copy has one HDU.
    c_tbfpri((path("in.fits") + "[1]").c_str(), path("copy.fits").c_str(), &copied);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(copied, 1);
    EXPECT_TRUE(verified("copy.fits"));
    EXPECT_EQ(hdu_count("copy.fits"), 1);

    // Every card as in the input but FILENAME, which names the copy.
    std::vector<std::string> want = cards("in.fits", 1), got = cards("copy.fits", 1);
    // Fatal, because the loop indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        if (want[i].compare(0, 8, "FILENAME") == 0)
            EXPECT_EQ(got[i], "FILENAME= 'copy.fits'          / name of file");
        else
            EXPECT_EQ(got[i], want[i]);
    }
    // The loop would also hold if both headers lacked the cards of kPrimary; this shows that they
    // arrived.
    EXPECT_NE(card("copy.fits", 1, "INSTRUME"), "");
}

TEST_F(FitsPrimaryCopy, AddsFilenameWhenTheInputHasNoneAndFailsOnAMissingInput) {
    make_fits("plain.fits", {});
    ASSERT_FALSE(HasFatalFailure());
    int copied = -1;
    c_tbfpri(path("plain.fits").c_str(), path("sub.fits").c_str(), &copied);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(card("sub.fits", 1, "FILENAME"), "FILENAME= 'sub.fits'           / name of file");
    EXPECT_TRUE(verified("sub.fits"));

    // A missing FITS input is CFITSIO's error, and no output is made.
    copied = -1;
    // Unlike none.tab in the first test, which is passed over silently, a missing input with a
    // FITS name raises an error, and copied is still set to 0.
    c_tbfpri(path("missing.fits").c_str(), path("other.fits").c_str(), &copied);
    EXPECT_NE(c_iraferr(), 0);
    EXPECT_EQ(copied, 0);
    EXPECT_FALSE(std::filesystem::exists(path("other.fits")));
}

}  // namespace
