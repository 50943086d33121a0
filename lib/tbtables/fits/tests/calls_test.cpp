// The FITS calling layer: units, literal file names, outputs left alone on
// failure, and CFITSIO's message stack turned into one table-library error.
#include <gtest/gtest.h>

#include <string>

#include "lib/tbtables/fits/calls.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

using FitsCall = FitsDir;

TEST_F(FitsCall, MessagesBecomeOneError) {
    ftcmsg();
    ffpmsg("first message");
    ffpmsg("second");
    ffpmsg("third one");
    Caught e = catch_tb([] { tbferr(TBF_KEY_NO_EXIST); });
    EXPECT_EQ(e.code, 202);
    EXPECT_EQ(e.msg, "first message second third one");
    EXPECT_EQ(fsgmsg(), "");

    e = catch_tb([] { tbferr(0); });
    EXPECT_EQ(e.code, 0);

    // With nothing stacked the error still says what the status means.
    e = catch_tb([] { tbferr(TBF_NO_NULL); });
    EXPECT_EQ(e.code, 314);
    EXPECT_EQ(e.msg, "null value not defined");

    // A long stack is cut to the length of one error message.
    for (int i = 0; i < 40; i++) ffpmsg(std::string(70, static_cast<char>('a' + i % 26)).c_str());
    e = catch_tb([] { tbferr(TBF_END_OF_FILE); });
    EXPECT_EQ(e.code, 107);
    EXPECT_EQ(e.msg.size(), 1023u);
    EXPECT_EQ(fsgmsg(), "");
}

TEST_F(FitsCall, UnitsAndFailedCalls) {
    make_fits("a.fits", {{{{"A", "1J"}}, {"KEY     = 'value' / note"}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    int u1 = 0, u2 = 0, status = 0, type;
    fsopen(u1, path("a.fits"), TBF_READONLY, status);
    fsopen(u2, path("a.fits"), TBF_READONLY, status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(u1, 0);
    EXPECT_NE(u1, u2);
    fsmahd(u1, 2, type, status);
    EXPECT_EQ(type, TBF_BINARY_TBL);

    std::string value = "unchanged", comment = "unchanged";
    fsgkey(u1, "KEY", value, comment, status);
    EXPECT_EQ(value, "'value'");
    EXPECT_EQ(comment, "note");
    value = comment = "unchanged";
    fsgkey(u1, "NOSUCH", value, comment, status);
    EXPECT_EQ(status, TBF_KEY_NO_EXIST);
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(comment, "unchanged");
    // Every entry passes a nonzero status through untouched.
    fsgkys(u1, "KEY", value, comment, status);
    EXPECT_EQ(status, TBF_KEY_NO_EXIST);
    EXPECT_EQ(value, "unchanged");
    status = 0;
    ftcmsg();

    // A keyword of 80 characters reaches CFITSIO as its first 72.
    fsgkey(u1, std::string(80, 'K'), value, comment, status);
    EXPECT_NE(status, 0);
    std::string msg;
    for (std::string m = fsgmsg(); !m.empty(); m = fsgmsg()) msg += m;
    EXPECT_EQ(msg.find(std::string(73, 'K')), std::string::npos);
    status = 0;

    fsclos(u1, status);
    EXPECT_EQ(status, 0);
    fsclos(u1, status);  // already closed: no second free
    EXPECT_EQ(status, TBF_BAD_FILEPTR);
    status = 0;
    ftcmsg();
    fsgkey(u1, "KEY", value, comment, status);
    EXPECT_EQ(status, TBF_BAD_FILEPTR);
    status = 0;
    ftcmsg();
    int u3 = 0;
    fsopen(u3, path("a.fits"), TBF_READONLY, status);
    EXPECT_EQ(u3, u1);  // the freed unit is used again
    fsclos(u3, status);
    fsclos(u2, status);
    EXPECT_EQ(status, 0);
    fsgkey(0, "KEY", value, comment, status);
    EXPECT_EQ(status, TBF_BAD_FILEPTR);
    ftcmsg();
}

TEST_F(FitsCall, NamesAreLiteral) {
    make_fits("a.fits", {{{{"A", "1J"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    auto before = bytes("a.fits");
    int unit = 0, status = 0;
    fsinit(unit, path("a.fits"), status);  // never replaces a file
    EXPECT_EQ(status, TBF_FILE_NOT_CREATED);
    EXPECT_EQ(bytes("a.fits"), before);
    status = 0;
    ftcmsg();
    fsopen(unit, path("a.fits[1]"), TBF_READONLY, status);  // no such file
    EXPECT_NE(status, 0);
    status = 0;
    ftcmsg();
    fsopen(unit, path("a.fits.gz"), TBF_READONLY, status);
    EXPECT_NE(status, 0);
    status = 0;
    ftcmsg();
    fsinit(unit, path("!a.fits"), status);
    EXPECT_EQ(status, 0);
    fsphpr(unit, true, 16, 0, nullptr, 0, 1, true, status);
    fsclos(unit, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes("a.fits"), before);
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
