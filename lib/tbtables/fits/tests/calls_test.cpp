// The FITS calling layer: units, literal file names, outputs left alone on
// failure, and CFITSIO's message stack turned into one table-library error.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_indef.h"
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

// Cells read one at a time come from a row kept in memory: each must be
// what CFITSIO itself gives for the same call, for every kind of stored
// value (nulls, NaN, infinities, denormals, blank and cut strings, bytes
// that are no Boolean), and a write between reads must be seen.
TEST_F(FitsCall, CellReadsGiveWhatCfitsioGives) {
    const std::vector<FitsCol> cols = {{"J", "1J"}, {"I", "1I"}, {"E", "1E"}, {"D", "1D"},
                                       {"L", "1L"}, {"A", "6A"}, {"S", "1J"}, {"V", "2J"}};
    const FitsCards cards = {"TNULL1  =                   -7", "TNULL2  =                   99",
                             "TSCAL7  =                  2.0"};
    constexpr int kWidth = 4 + 2 + 4 + 8 + 1 + 6 + 4 + 8;
    // Stored rows, big-endian as in the file.
    const std::vector<std::vector<uint8_t>> rows = {
        {0, 0, 0, 5, 0, 3, 0x3F, 0x80, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 'T', 'a', 'b', ' ', ' ', ' ', ' ', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
        {0xFF, 0xFF, 0xFF, 0xF9, 0, 99, 0x7F, 0xC0, 0, 0, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0, 'F', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 5},
        {0x80, 0, 0, 0, 0x80, 0, 0x7F, 0x80, 0, 0, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'X', 'a', 0, 'c', ' ', 'd', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 'f', 'q', 'w', 'e', 'r', 't', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    make_fits("k.fits", {{cols, cards, static_cast<long>(rows.size())}});
    ASSERT_FALSE(HasFatalFailure());
    {
        fitsfile* f = nullptr;
        int s = 0, t;
        ffdkopn(&f, path("k.fits").c_str(), READWRITE, &s);
        ffmahd(f, 2, &t, &s);
        for (size_t r = 0; r < rows.size(); r++) {
            ASSERT_EQ(rows[r].size(), static_cast<size_t>(kWidth));
            ffptbb(f, static_cast<long long>(r + 1), 1, kWidth, const_cast<uint8_t*>(rows[r].data()), &s);
        }
        ffclos(f, &s);
        ASSERT_EQ(s, 0);
    }
    int u = 0, status = 0, type;
    fsopen(u, path("k.fits"), TBF_READWRITE, status);
    fsmahd(u, 2, type, status);
    fitsfile* f = nullptr;
    int rs = 0, any = 0;
    ffdkopn(&f, path("k.fits").c_str(), READONLY, &rs);
    ffmahd(f, 2, &type, &rs);
    auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            // A write through the layer, then the same reads again.
            int j = 42;
            fspclj(u, 1, 2, 1, 1, &j, status);
            fsflus(u, status);
            ffclos(f, &rs);
            ffdkopn(&f, path("k.fits").c_str(), READONLY, &rs);
            ffmahd(f, 2, &type, &rs);
        }
        for (long long row = 1; row <= static_cast<long long>(rows.size()); row++) {
            SCOPED_TRACE("pass " + std::to_string(pass) + " row " + std::to_string(row));
            for (int col : {1, 7, 8}) {
                int a = 1, b = 2;
                fsgcvj(u, col, row, 1, 1, INDEF_INT, &a, status);
                ffgcvk(f, col, row, 1, 1, INDEF_INT, &b, &any, &rs);
                EXPECT_EQ(a, b) << "column " << col;
            }
            short si = 1, sr = 2;
            fsgcvi(u, 2, row, 1, 1, INDEF_SHORT, &si, status);
            ffgcvi(f, 2, row, 1, 1, INDEF_SHORT, &sr, &any, &rs);
            EXPECT_EQ(si, sr);
            float ea = 1, eb = 2;
            fsgcve(u, 3, row, 1, 1, INDEF_REAL, &ea, status);
            ffgcve(f, 3, row, 1, 1, INDEF_REAL, &eb, &any, &rs);
            EXPECT_TRUE(same_bits(ea, eb)) << ea << " " << eb;
            double da = 1, db = 2;
            fsgcvd(u, 4, row, 1, 1, INDEF_DOUBLE, &da, status);
            ffgcvd(f, 4, row, 1, 1, INDEF_DOUBLE, &db, &any, &rs);
            EXPECT_TRUE(same_bits(da, db)) << da << " " << db;
            int lv = 5, lu = 5;
            char cv = 7, cu = 7;
            fsgcfl(u, 5, row, 1, 1, &lv, &lu, status);
            ffgcfl(f, 5, row, 1, 1, &cv, &cu, &any, &rs);
            EXPECT_EQ(lu, cu != 0 ? 1 : 0);
            if (cu == 0) {
                EXPECT_EQ(lv, cv != 0 ? 1 : 0);
            }
            for (int width : {6, 2}) {
                std::vector<std::string> got;
                fsgcvs(u, 6, row, 1, 1, "NUL", got, width, status);
                char buf[FLEN_VALUE + 1] = "";
                char* bp = buf;
                char nul[] = "NUL";
                ffgcvs(f, 6, row, 1, 1, nul, &bp, &any, &rs);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], std::string(buf).substr(0, static_cast<size_t>(width)));
            }
        }
    }
    ffclos(f, &rs);
    fsclos(u, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rs, 0);
}

}  // namespace
