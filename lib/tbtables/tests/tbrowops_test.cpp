// Whole-row operations on row-ordered tables: copy, column copy with
// arrays, shift, delete and swap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Checks the whole-row routines by building small tables whose first column holds each row's own
// number, so a later read of that column tells which original row now sits where. create() makes
// such a table and lists it in open_tables, and TearDown closes what is listed. Tests that call
// tbtopn themselves also close the handle themselves.
class RowOps : public TbScratchDir {
protected:
    std::vector<IRAFPointer> open_tables;
    // The base class is torn down last, after the handles are closed. catch_tb takes up an error
    // of one close, so the tables after it are still closed.
    void TearDown() override {
        for (IRAFPointer& t : open_tables) catch_tb([&] { tbtclo(t); });
        TbScratchDir::TearDown();
    }
    IRAFPointer create(const std::string& name, std::vector<std::pair<int, int>> cols, int rows) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        int k = 0;
        // Names run c1, c2 and so on by position, because a second column of one name is refused.
        for (auto [type, nelem] : cols) {
            IRAFPointer cp = 0;
            std::string cname = "c" + std::to_string(++k);
            tbcdef1(tp, cp, X(cname.c_str()), X(""), X(""), type, nelem);
        }
        tbtcre(tp);
        // Each put past the end adds the row, and columns other than the first stay null. With
        // rows 0 the table starts empty.
        for (int r = 1; r <= rows; r++) tbepti(tp, tbcnum(tp, 1), r, r);
        open_tables.push_back(tp);
        return tp;
    }
    static int geti(IRAFPointer tp, int row) {
        int v;
        tbegti(tp, tbcnum(tp, 1), row, v);
        return v;
    }
};

// Deleting 3..4 of ten rows moves 5..10 up by two and leaves eight. A range is clipped at the last
// row: 9..20 removes two rows and 12..15 none. The reversed range 5..4 removes none either.
TEST_F(RowOps, DeleteMovesRowsUpAndNullsTheEnd) {
    struct Case {
        int first, last;           // rows deleted
        int nrows;                 // rows left
        std::vector<int> column;   // column 1 of rows 1..10 afterwards (0: null)
    } cases[] = {
        {3, 4, 8, {1, 2, 5, 6, 7, 8, 9, 10}},
        {9, 20, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {12, 15, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {5, 4, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    int n = 0;
    for (auto& c : cases) {
        IRAFPointer tp = create("d" + std::to_string(n++) + ".tab", {{DTYPE_INT, 1}}, 10);
        tbrdel(tp, c.first, c.last);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), c.nrows);
        for (int r = 1; r <= c.nrows; r++) EXPECT_EQ(geti(tp, r), c.column[r - 1]) << c.first << " row " << r;
    }
    // A first row below one raises, where a last row past the end is merely clipped.
    IRAFPointer tp = open_tables[0];
    Caught e = catch_tb([&] { tbrdel(tp, 0, 2); });
    EXPECT_EQ(e.msg, "tbrdel:  Row number less than one is invalid.");
}

TEST_F(RowOps, ShiftDownKeepsTheOpenedRows) {
    IRAFPointer tp = create("s.tab", {{DTYPE_INT, 1}, {-10, 1}}, 5);
    // Rows 2..5 move to 4..7, while rows 2 and 3 keep their old contents instead of turning null.
    tbrsft(tp, 2, 2);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 7);
    std::vector<int> want = {1, 2, 3, 2, 3, 4, 5};
    for (int r = 1; r <= 7; r++) EXPECT_EQ(geti(tp, r), want[r - 1]);
    // Rows 3 and 4 drop out and 5..7 take their place, which undoes the first shift.
    tbrsft(tp, 0 + 3, -2);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 5);
    // A shift up from a row never removes rows before it.
    tbrsft(tp, 4, -10);
    // Only rows 4 and 5 lie at or after row 4, so a shift by ten removes just two.
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    EXPECT_EQ(geti(tp, 3), 3);
    EXPECT_EQ(geti(tp, 1), 1);
}

// A table of no columns holds rows all the same: a shift down and a copy
// past the end extend it as a put would, and the count survives a close.
TEST_F(RowOps, RowsOfATableWithoutColumnsMoveToo) {
    const std::string name = path("empty.tab");
    IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_NEW, 0);
    tbtcre(tp);
    tbtwer(tp, 1);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
    tbrsft(tp, 1, 3);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 4);
    // Copying row 2 to row 6 of a four-row table brings row 5 into being as well.
    tbrcpy(tp, tp, 2, 6);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 6);
    tbtclo(tp);
    tp = tbtopn(X(name.c_str()), TMODE_READ, 0);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 6);
    tbtclo(tp);
}

// Rows of a table without columns take no byte of file, and an open
// accepts at most 2^20 of them: no put makes more, so that every table
// written opens again.
TEST_F(RowOps, ATableWithoutColumnsHoldsNoMoreRowsThanItOpensWith) {
    for (int kind : {static_cast<int>(TKIND_ROW_ORDERED), static_cast<int>(TKIND_COLUMN_ORDERED)}) {
        SCOPED_TRACE(kind);
        const std::string name = path("none" + std::to_string(kind) + ".tab");
        IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_NEW, 0);
        // The kind has to be set before tbtcre, since tbpset refuses it on an open table.
        tbpset(tp, TPAR_TABLE_TYPE, kind);
        tbtcre(tp);
        tbtwer(tp, 1000000);
        Caught e = catch_tb([&] { tbtwer(tp, 3000000); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("at most 1048576 rows"), std::string::npos) << e.msg;
        tbtclo(tp);
        tp = tbtopn(X(name.c_str()), TMODE_READ, 0);
        // The refused put of row 3000000 left the count of the accepted one.
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1000000);
        tbtclo(tp);
    }
}

TEST_F(RowOps, SwapExchangesWholeRows) {
    IRAFPointer tp = create("w.tab", {{DTYPE_INT, 1}, {DTYPE_DOUBLE, 2}}, 5);
    tbeptd(tp, tbcnum(tp, 2), 2, 2.5);
    tbrswp(tp, 2, 5);
    EXPECT_EQ(geti(tp, 2), 5);
    EXPECT_EQ(geti(tp, 5), 2);
    double d;
    tbegtd(tp, tbcnum(tp, 2), 5, d);
    EXPECT_EQ(d, 2.5);
    tbrswp(tp, 3, 3);
    EXPECT_EQ(geti(tp, 3), 3);
    // Row 6 is one past the end: it is added as a null row first, so row 2 receives the null and
    // row 6 the 5.
    tbrswp(tp, 2, 6);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 6);
    EXPECT_EQ(geti(tp, 6), 5);
    EXPECT_EQ(geti(tp, 2), INDEF_INT);
}

TEST_F(RowOps, RawCopyFillsALongerRowFromTheNullRow) {
    IRAFPointer in = create("a.tab", {{DTYPE_INT, 1}}, 2);
    IRAFPointer out = create("b.tab", {{DTYPE_INT, 1}, {DTYPE_DOUBLE, 1}, {DTYPE_INT, 1}}, 0);
    tbrcpy(in, out, 2, 1);
    EXPECT_EQ(tbpsta(out, TPAR_NROWS), 1);
    EXPECT_EQ(geti(out, 1), 2);
    double d;
    tbegtd(out, tbcnum(out, 2), 1, d);
    EXPECT_EQ(d, INDEF_DOUBLE);
    // Only the output table is extended; an input row past the end raises.
    Caught e = catch_tb([&] { tbrcpy(in, out, 3, 1); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
}

TEST_F(RowOps, ColumnCopyConvertsAndPadsArrays) {
    IRAFPointer in = create("a.tab", {{DTYPE_INT, 1}, {DTYPE_DOUBLE, 3}, {-8, 3}, {DTYPE_BOOL, 1}}, 1);
    IRAFPointer out = create("b.tab", {{DTYPE_DOUBLE, 1}, {DTYPE_DOUBLE, 5}, {-8, 4}, {-4, 1}}, 0);
    double three[] = {1, 2, 3};
    tbaptd(in, tbcnum(in, 2), 1, three, 1, 3);
    // Three text slots of eight characters plus a terminator start at 0, 9 and 18.
    std::vector<XCHAR> s(3 * 9, 0);
    s[0] = 'x';
    s[9] = 'y';
    s[18] = 'z';
    tbaptt(in, tbcnum(in, 3), 1, s.data(), 8, 1, 3);
    tbeptb(in, tbcnum(in, 4), 1, 1);
    IRAFPointer icp[] = {tbcnum(in, 1), tbcnum(in, 2), tbcnum(in, 3), tbcnum(in, 4)};
    IRAFPointer ocp[] = {tbcnum(out, 1), tbcnum(out, 2), tbcnum(out, 3), tbcnum(out, 4)};
    // The output has no rows yet, so the copy adds row 1. The pairs differ in type or length, and
    // missing elements become null.
    tbrcsc(in, out, icp, ocp, 1, 1, 4);
    double five[5];
    EXPECT_EQ(tbagtd(out, ocp[1], 1, five, 1, 5), 5);
    EXPECT_EQ(five[2], 3);
    EXPECT_EQ(five[3], INDEF_DOUBLE);
    EXPECT_EQ(five[4], INDEF_DOUBLE);
    std::vector<XCHAR> t(4 * 9);
    tbagtt(out, ocp[2], 1, t.data(), 8, 1, 4);
    EXPECT_EQ(s8(t.data() + 18), "z");
    EXPECT_EQ(s8(t.data() + 27), "");
    XCHAR b[10];
    tbegtt(out, ocp[3], 1, b, 9);
    // The boolean arrives as 1, blank-filled to four characters, not as the yes that a text read
    // of a boolean column gives.
    EXPECT_EQ(s8(b), "1   ");
    // A shorter output array is refused.
    IRAFPointer back[] = {ocp[1]};
    IRAFPointer into[] = {icp[1]};
    Caught e = catch_tb([&] { tbrcsc(out, in, back, into, 1, 1, 1); });
    EXPECT_EQ(e.msg, "tbrcsc:  output array is shorter than input array");
}

}  // namespace
