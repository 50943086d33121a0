// The FITS calling layer: units, literal file names, outputs left alone on
// failure, and CFITSIO's message stack turned into one table-library error.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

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

namespace {

// A whole new row written as bytes and then filled cell by cell is held
// and written once: the file gets exactly the bytes CFITSIO writes for the
// same calls made one by one, a read of the row sees the cells, and any
// other call (a put that converts, a scaled column, another row) writes the
// held row first.
TEST_F(FitsCall, HeldNewRowWritesWhatCfitsioWrites) {
    const std::vector<FitsCol> cols = {{"J", "1J"}, {"I", "1I"}, {"E", "1E"}, {"D", "1D"},
                                       {"L", "1L"}, {"A", "6A"}, {"S", "1J"}, {"V", "2J"}};
    const FitsCards scale = {"TSCAL7  =                  2.0"};
    make_fits("lib.fits", {{cols, scale, 1}});
    make_fits("raw.fits", {{cols, scale, 1}});
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kWidth = 4 + 2 + 4 + 8 + 1 + 6 + 4 + 8;
    std::vector<uint8_t> null_row(kWidth, 0xA5);

    // The same calls, through the layer and straight to CFITSIO.
    int u = 0, status = 0, type;
    fsopen(u, path("lib.fits"), TBF_READWRITE, status);
    fsmahd(u, 2, type, status);
    fitsfile* f = nullptr;
    int rs = 0;
    ffdkopn(&f, path("raw.fits").c_str(), READWRITE, &rs);
    ffmahd(f, 2, &type, &rs);
    for (long long row = 2; row <= 4; row++) {
        fsptbb(u, row, 1, kWidth, null_row.data(), status);
        ffptbb(f, row, 1, kWidth, null_row.data(), &rs);
        int j = static_cast<int>(row * 1000 + 7), l = row == 3 ? 0 : 9;
        short i = static_cast<short>(-row);
        float e = row == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * static_cast<float>(row);
        double d = 1.0 / 3.0 + static_cast<double>(row);
        std::string a = row == 2 ? "ab" : row == 3 ? "" : "toolongtext";
        char lc = static_cast<char>(l != 0);
        char* ap = a.data();
        fspclj(u, 1, row, 1, 1, &j, status);
        ffpclk(f, 1, row, 1, 1, &j, &rs);
        fspcli(u, 2, row, 1, 1, &i, status);
        ffpcli(f, 2, row, 1, 1, &i, &rs);
        fspcle(u, 3, row, 1, 1, &e, status);
        ffpcle(f, 3, row, 1, 1, &e, &rs);
        fspcld(u, 4, row, 1, 1, &d, status);
        ffpcld(f, 4, row, 1, 1, &d, &rs);
        fspcll(u, 5, row, 1, 1, &l, status);
        ffpcll(f, 5, row, 1, 1, &lc, &rs);
        fspcls(u, 6, row, 1, {a}, status);
        ffpcls(f, 6, row, 1, 1, &ap, &rs);
        if (row == 3) {
            // A scaled column and an array element go to CFITSIO, after the held row.
            fspclj(u, 7, row, 1, 1, &j, status);
            ffpclk(f, 7, row, 1, 1, &j, &rs);
            fspclj(u, 8, row, 2, 1, &j, status);
            ffpclk(f, 8, row, 2, 1, &j, &rs);
            fspclj(u, 1, row, 1, 1, &j, status);  // the row is no longer held
            ffpclk(f, 1, row, 1, 1, &j, &rs);
        }
        if (row == 4) {
            // A read of the held row sees its cells.
            double back = 0;
            fsgcvd(u, 4, row, 1, 1, 0.0, &back, status);
            EXPECT_EQ(back, d);
        }
    }
    long long nrows = 0;
    fsgrsz(u, nrows, status);
    fsclos(u, status);
    ffclos(f, &rs);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rs, 0);

    auto bytes = [&](const std::string& name) {
        fitsfile* g = nullptr;
        int s = 0, t;
        ffdkopn(&g, path(name).c_str(), READONLY, &s);
        ffmahd(g, 2, &t, &s);
        std::vector<uint8_t> b(4 * kWidth);
        ffgtbb(g, 1, 1, 4 * kWidth, b.data(), &s);
        ffclos(g, &s);
        EXPECT_EQ(s, 0);
        return b;
    };
    EXPECT_EQ(bytes("lib.fits"), bytes("raw.fits"));
    EXPECT_EQ(cards("lib.fits", 2), cards("raw.fits", 2));
    EXPECT_TRUE(verified("lib.fits"));
}

}  // namespace
