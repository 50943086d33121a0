// FITS tables: cells read and written in every caller type, nulls, scaled
// columns, runs of array elements, new rows of undefined cells, and
// CFITSIO's conversions with the processor's floating-point traps on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lib/hostrt/hrt_except.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class FitsCell : public FitsDir {
protected:
    int geti(IRAFPointer tp, int col, int row) {
        int i;
        tbegti(tp, tbcnum(tp, col), row, i);
        return i;
    }
    int getb(IRAFPointer tp, int col, int row) {
        int b;
        tbegtb(tp, tbcnum(tp, col), row, b);
        return b;
    }
    // Raw bytes of one row of absolute HDU 2.
    std::vector<uint8_t> raw_row(const std::string& name, long row) {
        fitsfile* f = nullptr;
        int status = 0, type;
        long width = 0;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, 2, &type, &status);
        ffgkyj(f, "NAXIS1", &width, nullptr, &status);
        std::vector<uint8_t> b(static_cast<size_t>(width));
        ffgtbb(f, row, 1, width, b.data(), &status);
        int s = 0;
        ffclos(f, &s);
        EXPECT_EQ(status, 0);
        return b;
    }
    // Columns I (int), S (short), R (real), D (double), B (Boolean), T (12
    // characters), created; the caller closes the table.
    IRAFPointer typed_table(const std::string& name) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        const std::pair<const char*, int> cols[] = {{"I", DTYPE_INT},     {"S", DTYPE_SHORT}, {"R", DTYPE_REAL},
                                                    {"D", DTYPE_DOUBLE}, {"B", DTYPE_BOOL},  {"T", -12}};
        for (const auto& c : cols) {
            IRAFPointer cp = 0;
            tbcdef1(tp, cp, X(c.first), X(""), X(""), c.second, 1);
        }
        tbtcre(tp);
        return tp;
    }
};

enum { CI = 1, CS, CR, CD, CB, CT };

TEST_F(FitsCell, UndefinedCellsInEveryType) {
    IRAFPointer tp = typed_table("t.fits");
    tbepti(tp, tbcnum(tp, CI), 3, 5);  // rows 1 and 2 are made undefined
    tbtclo(tp);
    tp = open("t.fits");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    for (int col : {CI, CS, CR, CD, CB}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(getd(tp, col, 1), INDEF_DOUBLE);
        EXPECT_EQ(geti(tp, col, 2), INDEF_INT);
        short s;
        tbegts(tp, tbcnum(tp, col), 1, s);
        EXPECT_EQ(s, INDEF_SHORT);
        float r;
        tbegtr(tp, tbcnum(tp, col), 1, r);
        EXPECT_EQ(r, INDEF_REAL);
        EXPECT_EQ(getb(tp, col, 1), 0);
    }
    EXPECT_EQ(text(tp, CI, 1), "      INDEF");
    EXPECT_EQ(text(tp, CD, 1), "                    INDEF");
    EXPECT_EQ(text(tp, CB, 1), "INDEF");
    EXPECT_EQ(text(tp, CT, 1), "");
    EXPECT_EQ(getd(tp, CT, 1), INDEF_DOUBLE);
    EXPECT_EQ(geti(tp, CI, 3), 5);
    Caught e = catch_tb([&] { geti(tp, CI, 4); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));
}

TEST_F(FitsCell, ConversionsOnWriteAndRead) {
    IRAFPointer tp = typed_table("t.fits");
    auto cp = [&](int c) { return tbcnum(tp, c); };
    tbeptd(tp, cp(CB), 1, 0.3);           // not exactly 0: true
    tbeptd(tp, cp(CB), 2, INDEF_DOUBLE);  // undefined
    tbeptd(tp, cp(CT), 1, 12.5);
    tbepti(tp, cp(CT), 2, 7);
    tbeptt(tp, cp(CT), 3, X("3.7"));
    tbeptt(tp, cp(CT), 4, X("yes"));
    tbeptt(tp, cp(CD), 1, X("1.5"));
    tbeptt(tp, cp(CD), 2, X("x"));
    tbeptt(tp, cp(CD), 3, X("INDEF"));
    tbeptd(tp, cp(CD), 4, std::numeric_limits<double>::quiet_NaN());
    tbeptt(tp, cp(CI), 1, X("3.7"));
    tbeptt(tp, cp(CS), 1, X("12"));
    tbeptt(tp, cp(CR), 1, X("2.5"));
    tbeptt(tp, cp(CB), 3, X("yes"));
    tbeptt(tp, cp(CB), 4, X("true"));  // neither y nor n: undefined
    tbepti(tp, cp(CI), 2, INDEF_INT);
    tbepti(tp, cp(CD), 5, INDEF_INT);
    tbeptr(tp, cp(CR), 2, 1.25f);
    tbepts(tp, cp(CS), 2, 300);
    tbeptb(tp, cp(CI), 3, 1);
    tbeptb(tp, cp(CT), 5, 0);
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));

    tp = open("t.fits");
    EXPECT_EQ(getb(tp, CB, 1), 1);
    EXPECT_EQ(geti(tp, CB, 2), INDEF_INT);
    EXPECT_EQ(getb(tp, CB, 3), 1);
    EXPECT_EQ(geti(tp, CB, 4), INDEF_INT);
    EXPECT_EQ(text(tp, CT, 1), "12.5");
    EXPECT_EQ(text(tp, CT, 2), "7");
    EXPECT_EQ(geti(tp, CT, 3), 3);  // integers are scanned from the text directly
    EXPECT_EQ(getd(tp, CT, 3), 3.7);
    EXPECT_EQ(getb(tp, CT, 4), 1);
    EXPECT_EQ(getb(tp, CT, 3), 0);
    EXPECT_EQ(text(tp, CT, 5), "no");
    EXPECT_EQ(getd(tp, CD, 1), 1.5);
    EXPECT_EQ(getd(tp, CD, 2), INDEF_DOUBLE);
    EXPECT_EQ(getd(tp, CD, 3), INDEF_DOUBLE);  // INDEF written as its value
    EXPECT_EQ(getd(tp, CD, 4), INDEF_DOUBLE);  // a NaN is undefined
    EXPECT_EQ(getd(tp, CD, 5), INDEF_DOUBLE);
    EXPECT_EQ(geti(tp, CI, 1), 3);
    EXPECT_EQ(geti(tp, CI, 2), INDEF_INT);
    EXPECT_EQ(geti(tp, CI, 3), 1);
    EXPECT_EQ(geti(tp, CS, 1), 12);
    EXPECT_EQ(geti(tp, CS, 2), 300);
    EXPECT_EQ(getd(tp, CR, 1), 2.5);
    EXPECT_EQ(text(tp, CR, 2), "           1.25");
    EXPECT_EQ(getb(tp, CD, 1), 1);
    EXPECT_EQ(getb(tp, CD, 2), 0);
    tbtclo(tp);
    // The string written for 12.5 is "%-25.16g": the number padded with blanks.
    auto row = raw_row("t.fits", 1);
    std::string t(row.end() - 12, row.end());
    EXPECT_EQ(t, "12.5        ");
}

// New rows are undefined cells: the first through CFITSIO, with TNULLn
// added to integer columns that lack one; later rows copy its bytes.
TEST_F(FitsCell, NewRowsOfUndefinedCells) {
    make_fits("n.fits", {{{{"J", "1J"}, {"I", "1I"}, {"E", "1E"}, {"A", "8A"}, {"L", "1L"}, {"D", "2D"}}, {}, 0}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("n.fits", TMODE_UPDATE);
    tbeptt(tp, tbcnum(tp, 4), 3, X("abc"));
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    tbepti(tp, tbcnum(tp, 1), 5, 9);
    tbtclo(tp);
    EXPECT_TRUE(verified("n.fits"));
    EXPECT_EQ(card("n.fits", 2, "TNULL1"), "TNULL1  =          -2147483647 / undefined value for column");
    EXPECT_EQ(card("n.fits", 2, "TNULL2"), "TNULL2  =               -32767 / undefined value for column");
    EXPECT_EQ(card("n.fits", 2, "TNULL3"), "");
    EXPECT_EQ(card("n.fits", 2, "NAXIS2").substr(0, 30), "NAXIS2  =                    5");
    auto r1 = raw_row("n.fits", 1);
    EXPECT_EQ(raw_row("n.fits", 2), r1);
    EXPECT_EQ(raw_row("n.fits", 4), r1);
    EXPECT_EQ(std::vector<uint8_t>(r1.begin(), r1.begin() + 4), (std::vector<uint8_t>{0x80, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(r1.begin() + 4, r1.begin() + 6), (std::vector<uint8_t>{0x80, 1}));
    tp = open("n.fits");
    EXPECT_EQ(geti(tp, 1, 4), INDEF_INT);
    EXPECT_EQ(geti(tp, 1, 5), 9);
    EXPECT_EQ(text(tp, 4, 3), "abc");
    EXPECT_EQ(getd(tp, 6, 2), INDEF_DOUBLE);
    tbtclo(tp);

    // A stored byte column takes no TNULL: a row cannot be undefined.
    make_fits("b.fits", {{{{"B", "1B"}}, {}, 0}});
    tp = open("b.fits", TMODE_UPDATE);
    Caught e = catch_tb([&] { tbepti(tp, tbcnum(tp, 1), 1, 3); });
    EXPECT_EQ(e.code, 314);
    EXPECT_FALSE(e.msg.empty());
    tbtclo(tp);
    EXPECT_TRUE(verified("b.fits"));
}

TEST_F(FitsCell, StringsHoldPrintableAscii) {
    IRAFPointer tp = typed_table("t.fits");
    tbeptt(tp, tbcnum(tp, CT), 1, X("a b~c d"));
    Caught e = catch_tb([&] { tbeptt(tp, tbcnum(tp, CT), 1, X("a\x01" "b\tc\xe9" "d\x7f")); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));
    tp = open("t.fits");
    EXPECT_EQ(text(tp, CT, 1), "a b~c d");
    tbtclo(tp);
}

TEST_F(FitsCell, ScaledColumns) {
    make_fits("s.fits", {{{{"S", "1J"}, {"H", "1I"}}, {"TSCAL1  = 0.5", "TZERO1  = 10.0", "TZERO2  = 32768"}, 0}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("s.fits", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 1), 1, 12.0);
    tbeptd(tp, tbcnum(tp, 2), 1, 65535.0);
    Caught e = catch_tb([&] { tbeptd(tp, tbcnum(tp, 1), 2, 1e20); });
    EXPECT_EQ(e.code, 412);
    tbtclo(tp);
    auto row = raw_row("s.fits", 1);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 4}));
    tp = open("s.fits");
    EXPECT_EQ(getd(tp, 1, 1), 12.0);
    EXPECT_EQ(text(tp, 1, 1), "                       12");
    EXPECT_EQ(getd(tp, 2, 1), 65535.0);
    tbtclo(tp);
    EXPECT_TRUE(verified("s.fits"));
}

TEST_F(FitsCell, RunsOfArrayElements) {
    make_fits("a.fits", {{{{"D", "6D"}, {"S", "24A8"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("a.fits", TMODE_UPDATE);
    TbTable* t = tbtptr(tp, "test");
    TbColumn* d = tbcptr(tbcnum(tp, 1), "test");
    TbColumn* s = tbcptr(tbcnum(tp, 2), "test");
    const double in[6] = {1, 2, 3, 4, 5, 6};
    tbfapd(t, d, 1, in, 1, 6);
    double out[6] = {};
    EXPECT_EQ(tbfagd(t, d, 1, out, 3, 5), 4);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[3], 6.0);
    EXPECT_EQ(tbfagd(t, d, 1, out, 7, 1), 0);
    const double with_null[2] = {INDEF_DOUBLE, 9};
    tbfapd(t, d, 1, with_null, 2, 2);
    int ints[6];
    EXPECT_EQ(tbfagi(t, d, 1, ints, 1, 6), 6);
    EXPECT_EQ(ints[1], INDEF_INT);
    EXPECT_EQ(ints[2], 9);
    XCHAR strs[3 * 9];
    for (int i = 0; i < 3; i++) tbstrfrom8(strs + 9 * i, std::string(1, static_cast<char>('p' + i)).c_str(), 8);
    tbfapt(t, s, 1, strs, 8, 1, 3);
    XCHAR back[3 * 9];
    std::fill(back, back + 27, XCHAR{'#'});
    EXPECT_EQ(tbfagt(t, s, 1, back, 8, 1, 3), 3);
    EXPECT_EQ(s8(back), "p");
    EXPECT_EQ(s8(back + 9), "q");
    EXPECT_EQ(s8(back + 18), "r");
    tbtclo(tp);
    EXPECT_TRUE(verified("a.fits"));
}

// CFITSIO compares and converts NaNs and huge values read from a file: with
// the traps on, none of that may end the process.
TEST_F(FitsCell, FloatingPointTrapsOn) {
    make_fits("f.fits", {{{{"E", "1E"}, {"D", "1D"}, {"J", "1J"}}, {"TNULL3  = -2147483647"}, 0}});
    ASSERT_FALSE(HasFatalFailure());
    {
        fitsfile* f = nullptr;
        int status = 0, type;
        ffdkopn(&f, path("f.fits").c_str(), READWRITE, &status);
        ffmahd(f, 2, &type, &status);
        float nan = std::numeric_limits<float>::quiet_NaN();
        double huge = 1e300;
        ffpcle(f, 1, 1, 1, 1, &nan, &status);
        ffpcld(f, 2, 1, 1, 1, &huge, &status);
        // Signalling NaNs, which a file may hold: row 2.
        float snanf = std::numeric_limits<float>::signaling_NaN();
        double snan = std::numeric_limits<double>::signaling_NaN();
        ffpcle(f, 1, 2, 1, 1, &snanf, &status);
        ffpcld(f, 2, 2, 1, 1, &snan, &status);
        ffclos(f, &status);
        ASSERT_EQ(status, 0);
    }
    TbTraps traps;
    IRAFPointer tp = open("f.fits", TMODE_UPDATE);
    EXPECT_EQ(getd(tp, 1, 1), INDEF_DOUBLE);
    EXPECT_EQ(geti(tp, 1, 1), INDEF_INT);
    EXPECT_EQ(text(tp, 1, 1), "          INDEF");
    EXPECT_EQ(getb(tp, 1, 1), 0);
    EXPECT_EQ(getd(tp, 2, 1), 1e300);
    Caught e = catch_tb([&] { geti(tp, 2, 1); });
    EXPECT_EQ(e.code, 412);
    float r;
    tbegtr(tp, tbcnum(tp, 2), 1, r);  // beyond a float: its null, never an infinity
    EXPECT_EQ(r, INDEF_REAL);
    EXPECT_EQ(text(tp, 2, 1), "                   1e+300");
    tbegtr(tp, tbcnum(tp, 1), 2, r);
    EXPECT_EQ(r, INDEF_REAL);
    EXPECT_EQ(getd(tp, 2, 2), INDEF_DOUBLE);
    tbeptd(tp, tbcnum(tp, 3), 1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(geti(tp, 3, 1), INDEF_INT);
    e = catch_tb([&] { tbeptd(tp, tbcnum(tp, 3), 1, 1e300); });
    EXPECT_EQ(e.code, 412);
    tbepti(tp, tbcnum(tp, 3), 2, 5);  // a new row
    tbhadd(tp, X("BIG"), 1e300);
    EXPECT_EQ(tbhgti(tp, X("BIG")), INDEF_INT);
    EXPECT_EQ(tbhgtr(tp, X("BIG")), INDEF_REAL);
    tbtclo(tp);
    EXPECT_TRUE(hrt_fptraps_on());
}

// A byte a FITS string cannot hold is refused, in a put and in a copy into
// FITS; the cell keeps what it held.
TEST_F(FitsCell, StringBytesOutsidePrintableAsciiAreRefused) {
    IRAFPointer tp = tbtopn(X(path("s.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("S"), X(""), X(""), -8, 2);
    tbtcre(tp);
    tbeptt(tp, cp, 1, X("kept"));
    for (const char* bad : {"\xff\x80", "\xc3\xa9t\xc3\xa9", "a\tb", "\x01"}) {
        SCOPED_TRACE(bad);
        Caught e = catch_tb([&] { tbeptt(tp, cp, 1, X(bad)); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("S"), std::string::npos) << e.msg;
        EXPECT_EQ(text(tp, 1, 1), "kept");
        XCHAR two[18] = {'o', 'k', 0};
        for (int i = 0; bad[i] != 0; i++) two[9 + i] = static_cast<XCHAR>(static_cast<signed char>(bad[i]));
        e = catch_tb([&] { tbaptt(tp, cp, 2, two, 8, 1, 2); });
        EXPECT_EQ(e.code, TERR_GENERAL);
    }
    tbtclo(tp);
    EXPECT_TRUE(verified("s.fits"));

    IRAFPointer tab = tbtopn(X(path("in.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer tc = 0;
    tbcdef1(tab, tc, X("name"), X(""), X(""), -8, 1);
    tbtcre(tab);
    tbeptt(tab, tc, 1, X("\xc3\xa9t\xc3\xa9"));
    tbtclo(tab);
    Caught e = catch_tb([&] { tbtcpy(X(path("in.tab").c_str()), X(path("out.fits").c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find("name"), std::string::npos) << e.msg;
}

// A run of a string column, put and read whole: a byte a FITS string
// cannot hold is refused before any row is written, the values read back
// without trailing blanks as a cell read gives them, and what the caller's
// buffer held before the read does not matter.
TEST_F(FitsCell, StringColumnRunsReadAsCellsAndRefuseBadBytes) {
    IRAFPointer tp = tbtopn(X(path("r.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("S"), X(""), X(""), -12, 1);
    tbtcre(tp);
    const int len = 12;
    std::vector<XCHAR> in(3 * (len + 1), 0);
    const char* rows[] = {"ab   ", "", "c d"};
    for (int r = 0; r < 3; r++)
        for (int i = 0; rows[r][i] != 0; i++) in[static_cast<size_t>(r * (len + 1) + i)] = rows[r][i];
    tbcptt(tp, cp, in.data(), len, 1, 3);
    std::vector<XCHAR> bad = in;
    bad[2 * (len + 1)] = static_cast<XCHAR>(static_cast<signed char>('\xe9'));
    Caught e = catch_tb([&] { tbcptt(tp, cp, bad.data(), len, 1, 3); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(text(tp, 1, 3), "c d");
    std::vector<XCHAR> out(3 * (len + 1), static_cast<XCHAR>(static_cast<signed char>('\x80')));
    std::vector<int> nulls(3, 7);
    tbcgtt(tp, cp, out.data(), nulls.data(), len, 1, 3);
    for (int r = 0; r < 3; r++) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(s8(out.data() + r * (len + 1)), text(tp, 1, r + 1));
        EXPECT_EQ(nulls[static_cast<size_t>(r)], r == 1 ? 1 : 0);
    }
    EXPECT_EQ(s8(out.data()), "ab");
    tbtclo(tp);
}

// A string cell whose TDIMn cuts it into strings of another width (here
// one that does not divide the cell, which the library reads as one
// string) reads whole as cell by cell: a column read never runs on into
// the next rows' bytes.
TEST_F(FitsCell, StringColumnCutByItsTdimReadsWholeAsCells) {
    FitsTable t;
    t.cols = {{"s", "12A"}};
    t.cards = {"TDIM1   = '(5,3)'"};
    t.rows = 3;
    make_fits("d.fits", {t});
    ASSERT_FALSE(HasFatalFailure());
    {
        fitsfile* f = nullptr;
        int status = 0, type;
        ffdkopn(&f, path("d.fits").c_str(), READWRITE, &status);
        ffmahd(f, 2, &type, &status);
        std::string rows[] = {"abcdefghijkl", std::string(12, '\0'), "mnopqrstuvwx"};
        for (long r = 0; r < 3; r++)
            ffptbb(f, r + 1, 1, 12, reinterpret_cast<unsigned char*>(rows[r].data()), &status);
        ffclos(f, &status);
        ASSERT_EQ(status, 0);
    }
    IRAFPointer tp = open("d.fits");
    IRAFPointer cp = tbcnum(tp, 1);
    const int len = 12;
    std::vector<XCHAR> out(3 * (len + 1), 0);
    std::vector<int> nulls(3);
    tbcgtt(tp, cp, out.data(), nulls.data(), len, 1, 3);
    for (int r = 1; r <= 3; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(s8(out.data() + (r - 1) * (len + 1)), text(tp, 1, r));
    }
    tbtclo(tp);
}

// An ASCII table holds one value a cell: an array column is refused before
// its header changes, and the table opens again as it was.
TEST_F(FitsCell, ArrayColumnRefusedInAnAsciiTable) {
    FitsTable t;
    t.cols = {{"n", "I6"}};
    t.rows = 2;
    t.ascii = true;
    make_fits("a.fits", {t});
    ASSERT_FALSE(HasFatalFailure());
    for (int type : {static_cast<int>(DTYPE_INT), -8}) {
        SCOPED_TRACE(type);
        IRAFPointer tp = open("a.fits", TMODE_UPDATE);
        IRAFPointer cp = 0;
        Caught e = catch_tb([&] { tbcdef1(tp, cp, X("arr"), X(""), X(""), type, 3); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("doesn't support arrays"), std::string::npos) << e.msg;
        tbtclo(tp);
        tp = open("a.fits");
        EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 1);
        tbtclo(tp);
    }
    EXPECT_TRUE(verified("a.fits"));
}

// A logical column's display format survives a copy through FITS.
TEST_F(FitsCell, LogicalDisplayFormatSurvivesACopy) {
    IRAFPointer tab = tbtopn(X(path("in.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer a = 0, b = 0;
    tbcdef1(tab, a, X("a"), X(""), X(""), DTYPE_BOOL, 1);
    tbcdef1(tab, b, X("b"), X(""), X("%-4b"), DTYPE_BOOL, 1);
    tbtcre(tab);
    tbeptb(tab, a, 1, 1);
    tbtclo(tab);
    tbtcpy(X(path("in.tab").c_str()), X(path("out.fits").c_str()));
    tbtcpy(X(path("out.fits").c_str()), X(path("back.tab").c_str()));
    for (const char* name : {"out.fits", "back.tab"}) {
        SCOPED_TRACE(name);
        IRAFPointer tp = open(name);
        XCHAR fmt[80];
        tbcigt(tbcnum(tp, 1), CPAR_FORMAT, fmt, 79);
        EXPECT_EQ(s8(fmt), "%6b");
        tbtclo(tp);
    }
}

}  // namespace
