// FITS tables: rows shifted down and up, ranges of rows set undefined,
// rows deleted at the end and in the middle, single cells set undefined,
// and columns with and without TNULLn; every file checked with fitsverify
// after it is closed and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

enum { CI = 1, CT, CA, CD };  // int, string of 8, array of 3 strings of 8, double

class FitsRows : public FitsDir {
protected:
    // Rows 1..n hold v in I, "s<v>" in T, "a<v>" in element 2 of A, v + 0.5 in D.
    IRAFPointer make(const std::string& name, int n) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("I"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, cp, X("T"), X(""), X(""), -8, 1);
        tbcdef1(tp, cp, X("A"), X(""), X(""), -8, 3);
        tbcdef1(tp, cp, X("D"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbtcre(tp);
        for (int r = 1; r <= n; r++) {
            tbepti(tp, tbcnum(tp, CI), r, r);
            tbeptt(tp, tbcnum(tp, CT), r, X(("s" + std::to_string(r)).c_str()));
            tbaptt(tp, tbcnum(tp, CA), r, X(("a" + std::to_string(r)).c_str()), 8, 2, 1);
            tbeptd(tp, tbcnum(tp, CD), r, r + 0.5);
        }
        return tp;
    }
    // Each row as its value v when all four cells agree, "-" when all are
    // undefined, otherwise the cells themselves.
    std::string rows(IRAFPointer tp) {
        std::string out;
        for (int r = 1; r <= tbpsta(tp, TPAR_NROWS); r++) {
            int i = 0;
            double d = 0;
            XCHAR t[9], a[9];
            tbegti(tp, tbcnum(tp, CI), r, i);
            tbegtt(tp, tbcnum(tp, CT), r, t, 8);
            tbagtt(tp, tbcnum(tp, CA), r, a, 8, 2, 1);
            tbegtd(tp, tbcnum(tp, CD), r, d);
            std::string v = i == INDEF_INT ? "" : std::to_string(i);
            std::string cell;
            if (i == INDEF_INT && s8(t).empty() && s8(a).empty() && d == INDEF_DOUBLE)
                cell = "-";
            else if (!v.empty() && s8(t) == "s" + v && s8(a) == "a" + v && d == i + 0.5)
                cell = v;
            else
                cell = "(" + (v.empty() ? "-" : v) + "," + s8(t) + "," + s8(a) + "," +
                       (d == INDEF_DOUBLE ? "-" : std::to_string(d)) + ")";
            out += (out.empty() ? "" : " ") + cell;
        }
        return out;
    }
};

TEST_F(FitsRows, ShiftNullAndDelete) {
    const struct {
        const char* label;
        void (*op)(IRAFPointer);
        const char* want;  // the rows once the table is read back
    } cases[] = {
        {"shift 2.. up 2", [](IRAFPointer tp) { tbrsft(tp, 2, -2); }, "1 4 5"},
        {"shift 2.. down 2", [](IRAFPointer tp) { tbrsft(tp, 2, 2); }, "1 2 3 2 3 4 5"},
        {"shift 4.. down past the end", [](IRAFPointer tp) { tbrsft(tp, 4, 3); }, "1 2 3 4 5 - 4 5"},
        {"shift 5.. down 1", [](IRAFPointer tp) { tbrsft(tp, 5, 1); }, "1 2 3 4 5 5"},
        {"shift 4.. up more rows than follow", [](IRAFPointer tp) { tbrsft(tp, 4, -5); }, "1 2 3"},
        {"shift beyond the end", [](IRAFPointer tp) { tbrsft(tp, 6, 1); }, "1 2 3 4 5"},
        {"null 2..3", [](IRAFPointer tp) { tbrnll(tp, 2, 3); }, "1 - - 4 5"},
        {"null 4..9", [](IRAFPointer tp) { tbrnll(tp, 4, 9); }, "1 2 3 - -"},
        {"delete 4..5 at the end", [](IRAFPointer tp) { tbrdel(tp, 4, 5); }, "1 2 3"},
        {"delete 2..3 in the middle", [](IRAFPointer tp) { tbrdel(tp, 2, 3); }, "1 4 5"},
        {"delete 1..5", [](IRAFPointer tp) { tbrdel(tp, 1, 5); }, ""},
        {"delete 4..9", [](IRAFPointer tp) { tbrdel(tp, 4, 9); }, "1 2 3"},
        {"delete 7..9", [](IRAFPointer tp) { tbrdel(tp, 7, 9); }, "1 2 3 4 5"},
        {"shift down, then append", [](IRAFPointer tp) {
             tbrsft(tp, 1, 1);
             tbepti(tp, tbcnum(tp, CI), 8, 8);
         }, "1 1 2 3 4 5 - (8,,,-)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = "r" + std::to_string(++n) + ".fits";
        IRAFPointer tp = make(name, 5);
        Caught e = catch_tb([&] { c.op(tp); });
        EXPECT_EQ(e.code, 0) << e.msg;
        tbtclo(tp);
        EXPECT_TRUE(verified(name));
        tp = open(name);
        EXPECT_EQ(rows(tp), c.want);
        tbtclo(tp);
    }
}

// A shift moves whole rows, also the cells of columns a selector hides.
TEST_F(FitsRows, ShiftUnderAColumnSelectorMovesWholeRows) {
    IRAFPointer tp = make("c.fits", 4);
    tbtclo(tp);
    tp = tbtopn(X((path("c.fits") + "[1][c:I]").c_str()), TMODE_UPDATE, 0);
    ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), 1);
    tbrsft(tp, 2, 1);
    tbrdel(tp, 1, 1);
    tbtclo(tp);
    EXPECT_TRUE(verified("c.fits"));
    tp = open("c.fits");
    EXPECT_EQ(rows(tp), "2 2 3 4");
    tbtclo(tp);
}

// Removing more rows from the end than the table has empties it; none
// changes nothing.
TEST_F(FitsRows, RemovingRowsFromTheEnd) {
    const struct {
        int ndel;
        const char* want;
    } cases[] = {{0, "1 2 3"}, {1, "1 2"}, {3, ""}, {10, ""}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ndel);
        std::string name = "e" + std::to_string(++n) + ".fits";
        IRAFPointer tp = make(name, 3);
        Caught e = catch_tb([&] { tbfchp(tbtptr(tp, "test"), c.ndel); });
        EXPECT_EQ(e.code, 0) << e.msg;
        tbtclo(tp);
        EXPECT_TRUE(verified(name));
        tp = open(name);
        EXPECT_EQ(rows(tp), c.want);
        tbtclo(tp);
    }
}

// Cells of some columns in one row: strings, string arrays and numbers.
TEST_F(FitsRows, UndefinedCells) {
    IRAFPointer tp = make("u.fits", 3);
    const IRAFPointer cols[] = {tbcnum(tp, CT), tbcnum(tp, CA), tbcnum(tp, CD)};
    tbrudf(tp, cols, 3, 2);
    const IRAFPointer one[] = {tbcnum(tp, CI)};
    tbrudf(tp, one, 1, 3);
    tbtclo(tp);
    EXPECT_TRUE(verified("u.fits"));
    tp = open("u.fits");
    EXPECT_EQ(rows(tp), "1 (2,,,-) (-,s3,a3,3.500000)");
    tbtclo(tp);
}

// Nulling writes each column's TNULLn; a column that has none is a CFITSIO
// error, raised with its status, and the rows keep their values.
TEST_F(FitsRows, NullValueOfIntegerColumns) {
    make_fits("n.fits", {{{{"J", "1J"}, {"K", "1J"}}, {"TNULL1  =                  -99"}, 2}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("n.fits", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 2, 7);
    const IRAFPointer first[] = {tbcnum(tp, 1)};
    tbrudf(tp, first, 1, 1);
    Caught e = catch_tb([&] { tbrnll(tp, 2, 2); });
    EXPECT_EQ(e.code, 314);
    EXPECT_FALSE(e.msg.empty());
    tbtclo(tp);
    EXPECT_TRUE(verified("n.fits"));
    tp = open("n.fits");
    int v = 0;
    tbegti(tp, tbcnum(tp, 1), 1, v);
    EXPECT_EQ(v, INDEF_INT);
    tbegti(tp, tbcnum(tp, 2), 2, v);
    EXPECT_EQ(v, 0);
    tbtclo(tp);
    fitsfile* f = nullptr;
    int status = 0, type = 0, raw = 0;
    ffdkopn(&f, path("n.fits").c_str(), READONLY, &status);
    ffmahd(f, 2, &type, &status);
    ffgcvk(f, 1, 1, 1, 1, 0, &raw, nullptr, &status);
    ffclos(f, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(raw, -99);
}

}  // namespace
