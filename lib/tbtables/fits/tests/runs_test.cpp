// FITS tables: whole-column gets and puts served in runs of rows give what
// the cell-by-cell path gives, in every caller type, across chunks, with
// nulls, scaled columns and the floating-point traps on; a run that fails
// part-way leaves the same values and raises the same error as cells do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_except.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

constexpr int kRows = 5000;  // more than one chunk of a run
enum { CI = 1, CS, CR, CD, CB, CT, CJS };

class FitsRuns : public FitsDir {
protected:
    // Columns I, S, R, D, B, T (12 characters) and JS (32-bit, TSCAL 0.5,
    // a TNULL no value written here is stored as: such a put is refused),
    // every value written cell by cell; every 7th row null, NaN and
    // infinities among the reals and doubles.
    void make_table(const std::string& name) {
        make_fits(name, {{{{"I", "1J"}, {"S", "1I"}, {"R", "1E"}, {"D", "1D"}, {"B", "1L"}, {"T", "12A"}, {"JS", "1J"}},
                          {"TSCAL7  =                  0.5", "TNULL7  =               -99999"},
                          0}});
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_UPDATE, 0);
        for (int r = 1; r <= kRows; r++) {
            bool null = r % 7 == 0;
            tbepti(tp, tbcnum(tp, CI), r, null ? INDEF_INT : r * 3 - 5000);
            tbepts(tp, tbcnum(tp, CS), r, null ? INDEF_SHORT : static_cast<short>(r % 20000 - 10000));
            float f = r % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(r) * 0.25f;
            tbeptr(tp, tbcnum(tp, CR), r, null ? INDEF_REAL : f);
            double d = r % 13 == 0 ? std::numeric_limits<double>::infinity() : r * 1.5 - 2.0;
            tbeptd(tp, tbcnum(tp, CD), r, null ? INDEF_DOUBLE : d);
            tbeptb(tp, tbcnum(tp, CB), r, r % 3 == 0);
            std::string t = r % 5 == 0 ? "" : "v" + std::to_string(r) + " ~|";
            tbeptt(tp, tbcnum(tp, CT), r, X(t.c_str()));
            tbeptd(tp, tbcnum(tp, CJS), r, null ? INDEF_DOUBLE : r * 0.5);
        }
        tbtclo(tp);
    }
    // The bytes of every row of absolute HDU 2.
    std::vector<uint8_t> raw(const std::string& name) {
        fitsfile* f = nullptr;
        int status = 0, type;
        long width = 0, rows = 0;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, 2, &type, &status);
        ffgkyj(f, "NAXIS1", &width, nullptr, &status);
        ffgkyj(f, "NAXIS2", &rows, nullptr, &status);
        std::vector<uint8_t> b(static_cast<size_t>(width * rows));
        if (!b.empty()) ffgtbb(f, 1, 1, width * rows, b.data(), &status);
        int s = 0;
        ffclos(f, &s);
        EXPECT_EQ(status, 0);
        return b;
    }
};

template <class T>
bool same(T a, T b) {
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One column read whole in one caller type, against the FITS cell get.
template <class T, class Col, class Cell>
void expect_column_as_cells(IRAFPointer tp, int col, Col column, Cell cell, const char* what) {
    TbTable* t = tbtptr(tp, "test");
    TbColumn* c = tbcptr(t, tbcnum(tp, col), "test");
    std::vector<T> got(kRows);
    std::vector<int> nul(kRows, -1);
    column(tp, tbcnum(tp, col), got.data(), nul.data(), 1, kRows);
    for (int r = 1; r <= kRows; r++) {
        // Every fifth row, and every row around the end of the first chunk.
        if (r % 5 != 0 && (r < 4090 || r > 4100)) continue;
        T want{};
        cell(t, c, r, &want, 1, 1);
        ASSERT_TRUE(same(got[r - 1], want)) << what << " column " << col << " row " << r;
        ASSERT_NE(nul[r - 1], -1) << what << " column " << col << " row " << r;
    }
}

TEST_F(FitsRuns, ColumnGetsGiveWhatCellsGive) {
    make_table("t.fits");
    TbTraps traps;
    IRAFPointer tp = open("t.fits");
    for (int col = CI; col <= CJS; col++) {
        expect_column_as_cells<double>(tp, col, tbcgtd, tbfagd, "double");
        expect_column_as_cells<float>(tp, col, tbcgtr, tbfagr, "real");
        if (col == CD) continue;  // an infinity read as an integer is an error (below)
        expect_column_as_cells<short>(tp, col, tbcgts, tbfags, "short");
        expect_column_as_cells<int>(tp, col, tbcgti, tbfagi, "int");
    }
    // Booleans: read through the int get, null when undefined.
    std::vector<int> b(kRows), nul(kRows);
    tbcgtb(tp, tbcnum(tp, CB), b.data(), nul.data(), 1, kRows);
    for (int r = 1; r <= kRows; r++) {
        ASSERT_EQ(b[r - 1], r % 3 == 0 ? 1 : 0) << r;
        ASSERT_EQ(nul[r - 1], 0) << r;
    }
    tbcgtb(tp, tbcnum(tp, CI), b.data(), nul.data(), 1, kRows);
    for (int r = 1; r <= kRows; r++) {
        ASSERT_EQ(nul[r - 1], r % 7 == 0 ? 1 : 0) << r;
        ASSERT_EQ(b[r - 1], r % 7 != 0 && r * 3 - 5000 == 1 ? 1 : 0) << r;
    }
    // Text: whole strings, cut strings, and numbers as text (cell by cell).
    for (int col : {CT, CI, CR}) {
        for (int lenstr : {20, 4}) {
            std::vector<XCHAR> got(static_cast<size_t>(kRows) * (lenstr + 1));
            std::vector<int> tn(kRows);
            tbcgtt(tp, tbcnum(tp, col), got.data(), tn.data(), lenstr, 1, kRows);
            for (int r = 1; r <= kRows; r += 97) {
                XCHAR want[32];
                tbegtt(tp, tbcnum(tp, col), r, want, lenstr);
                ASSERT_EQ(s8(got.data() + static_cast<size_t>(r - 1) * (lenstr + 1)), s8(want))
                    << "column " << col << " width " << lenstr << " row " << r;
            }
        }
    }
    tbtclo(tp);
}

TEST_F(FitsRuns, ColumnPutsWriteWhatCellsWrite) {
    make_table("cells.fits");
    make_table("runs.fits");
    std::vector<double> d(kRows);
    std::vector<float> f(kRows);
    std::vector<int> i(kRows), b(kRows);
    std::vector<short> s(kRows);
    constexpr int lenstr = 15;
    std::vector<XCHAR> t(static_cast<size_t>(kRows) * (lenstr + 1), 0);
    for (int r = 1; r <= kRows; r++) {
        bool null = r % 5 == 0;
        d[r - 1] = null ? INDEF_DOUBLE : r % 9 == 0 ? std::numeric_limits<double>::quiet_NaN() : r * -0.75;
        f[r - 1] = null ? INDEF_REAL : static_cast<float>(r) / 3.0f;
        i[r - 1] = null ? INDEF_INT : r * 11;
        s[r - 1] = null ? INDEF_SHORT : static_cast<short>(r % 300);
        b[r - 1] = r % 4 == 1 ? 7 : 0;
        std::string text = "w" + std::to_string(r * 13) + (r % 6 == 0 ? "~|" : "") + "-and-more-than-fits";
        for (size_t k = 0; k < text.size() && k < lenstr; k++)
            t[static_cast<size_t>(r - 1) * (lenstr + 1) + k] = static_cast<XCHAR>(text[k]);
    }
    // Each column written once in its own type, once in a converting type
    // (cell by cell inside the run path), and Booleans from numbers.
    auto write_all = [&](IRAFPointer tp, bool whole) {
        auto put = [&](int col, auto column, auto cell, const auto& v) {
            if (whole) {
                column(tp, tbcnum(tp, col), v.data(), 1, kRows);
            } else {
                for (int r = 1; r <= kRows; r++) cell(tp, tbcnum(tp, col), r, v[r - 1]);
            }
        };
        put(CD, tbcptd, tbeptd, d);
        // tbcptr also names the column-pointer routine.
        const auto put_real = static_cast<void (*)(IRAFPointer, IRAFPointer, const float*, int, int)>(tbcptr);
        put(CR, put_real, tbeptr, f);
        put(CI, tbcpti, tbepti, i);
        put(CS, tbcpts, tbepts, s);
        put(CB, tbcptb, tbeptb, b);
        put(CJS, tbcptd, tbeptd, d);
        put(CB, tbcpti, tbepti, i);
        put(CR, tbcptd, tbeptd, d);
        if (whole) {
            tbcptt(tp, tbcnum(tp, CT), t.data(), lenstr, 1, kRows);
        } else {
            for (int r = 1; r <= kRows; r++)
                tbeptt(tp, tbcnum(tp, CT), r, t.data() + static_cast<size_t>(r - 1) * (lenstr + 1));
        }
        // New rows at the end, written whole.
        std::vector<int> more(100, 42);
        if (whole)
            tbcpti(tp, tbcnum(tp, CI), more.data(), kRows + 1, kRows + 100);
        else
            for (int r = kRows + 1; r <= kRows + 100; r++) tbepti(tp, tbcnum(tp, CI), r, 42);
    };
    {
        TbTraps traps;
        IRAFPointer tp = open("cells.fits", TMODE_UPDATE);
        write_all(tp, false);
        tbtclo(tp);
        tp = open("runs.fits", TMODE_UPDATE);
        write_all(tp, true);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), kRows + 100);
        tbtclo(tp);
    }
    EXPECT_EQ(raw("runs.fits"), raw("cells.fits"));
    EXPECT_EQ(cards("runs.fits", 2), cards("cells.fits", 2));
    EXPECT_TRUE(verified("runs.fits"));
}

TEST_F(FitsRuns, RunFailingPartWayLeavesWhatCellsLeave) {
    make_fits("t.fits", {{{{"D", "1D"}}, {}, 0}});
    constexpr int n = 9000;  // row 5000 falls in the second chunk
    IRAFPointer tp = open("t.fits", TMODE_UPDATE);
    for (int r = 1; r <= n; r++) tbeptd(tp, tbcnum(tp, 1), r, r == 5000 ? 1e300 : r);
    // Read as int: the double beyond an int fails at row 5000, in the second chunk.
    std::vector<int> got(n, -5), nul(n, -5);
    Caught e = catch_tb([&] { tbcgti(tp, tbcnum(tp, 1), got.data(), nul.data(), 1, n); });
    EXPECT_EQ(e.code, 412);
    std::vector<int> want(n, -5), wnul(n, -5);
    Caught ce = catch_tb([&] {
        for (int r = 1; r <= n; r++) {
            tbfagi(tbtptr(tp, "test"), tbcptr(tbtptr(tp, "test"), tbcnum(tp, 1), "test"), r, &want[r - 1], 1, 1);
            wnul[r - 1] = 0;
        }
    });
    EXPECT_EQ(ce.code, 412);
    EXPECT_EQ(e.msg, ce.msg);
    for (int r = 1; r < 5000; r++) ASSERT_EQ(got[r - 1], r) << r;
    for (int r = 5001; r <= n; r++) ASSERT_EQ(got[r - 1], -5) << r;
    EXPECT_EQ(nul[5000], -5);
    tbtclo(tp);
}

TEST_F(FitsRuns, NarrowTextOfAWideStringColumn) {
    make_fits("t.fits", {{{{"T", "40A"}}, {}, 0}});
    IRAFPointer tp = open("t.fits", TMODE_UPDATE);
    const char* long_text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    for (int r = 1; r <= 3; r++) tbeptt(tp, tbcnum(tp, 1), r, X(long_text));
    XCHAR one[4];
    tbegtt(tp, tbcnum(tp, 1), 2, one, 3);
    EXPECT_EQ(s8(one), "012");
    std::vector<XCHAR> all(3 * 4);
    std::vector<int> nul(3);
    tbcgtt(tp, tbcnum(tp, 1), all.data(), nul.data(), 3, 1, 3);
    for (int r = 0; r < 3; r++) EXPECT_EQ(s8(all.data() + r * 4), "012");
    tbtclo(tp);
}

}  // namespace
