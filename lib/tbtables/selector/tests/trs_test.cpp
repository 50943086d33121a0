// Row selectors: expressions against a small table, the code they compile
// to, and the errors of malformed or hostile expressions.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/selector/trs.h"
#include "lib/tbtables/selector/tests/selfixture.h"

namespace {

std::string show(const RowSet* s) {
    XCHAR buf[512];
    rstshw(s, buf, 511);
    return s8(buf);
}

// Runs row expressions against the ten-row table, opened without a selector. trsrows evaluates a
// whole expression into a set the caller frees, while trsopen compiles it to a code handle that
// trseval tests row by row; the helpers also read that code to check what was compiled.
class RowSel : public SelTable {
protected:
    void SetUp() override {
        SelTable::SetUp();
        tp_ = open();
    }
    void TearDown() override {
        tbtclo(tp_);
        SelTable::TearDown();
    }
    std::string rows(const std::string& expr) {
        RowSet* s = trsrows(tp_, X(expr.c_str()));
        std::string out = show(s);
        rstfre(s);
        return out;
    }
    Caught fails(const std::string& expr) {
        return catch_tb([&] {
            RowSet* s = trsrows(tp_, X(expr.c_str()));
            rstfre(s);
        });
    }
    // The opcodes of a compiled code, in order, up to SELOP_END.
    std::vector<int> ops(const TrsCode* c) {
        std::vector<int> out;
        // Instructions have a fixed length, so the walk steps from opcode to opcode; the bound
        // stops it should no SELOP_END turn up.
        for (int at = 0; at < TRS_CODE_INTS; at += TRS_INSTR_INTS) {
            out.push_back(c->code_instr[static_cast<size_t>(at + INSTR_OP)]);
            if (out.back() == SELOP_END) break;
        }
        return out;
    }
    std::string text(const TrsCode& c, int slot) {
        // A slot's text comes without a terminator, which s8 needs.
        std::vector<XCHAR> t = trs_slot_text(c, slot);
        t.push_back(0);
        return s8(t.data());
    }
    IRAFPointer tp_ = 0;
};

// Between conditions a comma and a semicolon both mean and; inside a parenthesised value list a
// comma means or, so flux = (INDEF, 1) gives rows 1 and 6. An empty operand sets no condition,
// even under a !, which is why x = 2, !() still gives 1:5. A % test needs all bits of its number:
// for %6 the masks 6, 7, 14, 15 and 22 pass, but 2 and 4 do not. A number as the left side is a
// column number, so 3 = 6:7 tests mask.
TEST_F(RowSel, SelectsRows) {
    struct Case {
        const char* expr;
        const char* rows;
    } cases[] = {
        {"", "1:10"},
        {"!", "1:10"},
        {",", "1:10"},
        {"()", "1:10"},
        {"flux = 1.5", "2,4"},
        {"FLUX = 1.5", "2,4"},
        {"flux = INDEF", "6"},
        {"flux = 1:3; x = 2", "1:4"},
        {"flux = (:1.5, 9:)", "1:2,4,9:10"},  // a null cell compares as nothing
        {"flux = 2:", "3,5,7:10"},
        {"flux = :20", "1:5,7:10"},
        {"flux = 0:1e308", "1:5,7:10"},
        {"flux = !(2:)", "1:2,4,6"},        // "!" turns the null's false into true
        {"!(flux = 1.5)", "1,3,5:10"},
        {"flux = !INDEF", "1:5,7:10"},
        {"flux = (INDEF, 1)", "1,6"},
        {"flux = 'INDEF'", "6"},            // the text of a null, compared as a string
        {"flux = A:Z", ""},
        {"flux = %1", "1:5,7,9"},
        {"flux = !(1:5)", "6:10"},
        {"flux = 5:1", "1:5"},
        {"name = abc", "1,5"},
        {"name = ABC", "2"},
        {"name = 'x y'", "3"},
        {"name = '  x   y '", "3"},
        {"name = a:b", "1,4:5"},
        {"name = :b", "1:2,4:5"},
        {"name = c:", "3,6:10"},
        {"mask = %6", "1:4,10"},
        {"3 = 6:7", "1:2"},
        {"! flux = 1.5, x = 2", "1,3,5"},
        {"!!(flux = 1.5)", "2,4"},
        {"(flux = 1.5) ; (name = b)", "4"},
        {"x = 2, !", "1:5"},
        {"!, x = 2", "1:5"},
        {"!(), x = 2", "1:5"},
        {"x = 2, !()", "1:5"},
        {"x = 2, !(,)", "1:5"},
        {"x = 2, !(!)", "1:5"},
        {"(x = 2,), !(flux = 1.5)", "1,3,5"},
        {"x = 2,, flux = 1.5", "2,4"},
        {"row = (1:3, 7)", "1:3,7"},
        {"row = 8:2", "2:8"},
        {"row = 0", ""},
        {"row = 50", ""},
        {"row = 50:", ""},
        {"row = :0", ""},
        {"row = 0:", "1:10"},
        {"row = 2.7", "2"},
        {"row = 1e300:", ""},
        {"row = -1e300:", "1:10"},
        {"row = !(1:5)", "6:10"},
        {"!(row = 1:5)", "6:10"},
        {"!(row = 1:5, flux = 3)", "1:2,4:10"},
        {"row = 1:5, flux = 1.5, x = 2", "2,4"},
        {"row = 4:, row = :8, x = 0", "6:8"},
        {"row = 3:5; mask = %2", "3:5"},
        // A fractional row number means its whole part, whether the row
        // condition becomes candidate rows or is compared row by row.
        {"row = 2.7, x = 2", "2"},
        {"!(row = 2.7, x = 2)", "1,3:10"},
        {"!(!(row = 2.7), x = 2)", "2,6:10"},
        {"row = 2.7:, x = 2", "2:5"},
        {"!(row = 2.7:, x = 2)", "1,6:10"},
        {"row = :2.7", "1:2"},
        {"!(row = :2.7, x = 2)", "3:10"},
        {"row = 1.5:3.5", "1:3"},
        {"!(row = 1.5:3.5, x = 2)", "4:10"},
        {"!(row = (-0.5:1.2, 9.9), x = 2)", "2:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(rows(c.expr), c.rows);
    }
}

TEST_F(RowSel, RowNumberWithoutExtractionComparesRowByRow) {
    // Under a NOT that also covers a column the row number is compared per
    // row, also as text.
    EXPECT_EQ(rows("!(row = 1:5, x = 2)"), "6:10");
}

TEST_F(RowSel, EveryAcceptedNestingEvaluates) {
    // Nine open operands, each true on some rows: the evaluation stack is
    // sized from the code, not fixed at eight values.
    EXPECT_EQ(rows("flux = (1, (2, (3, (4, (5, (6, (7, (8, 9))))))))"), "1,3,5,7:9");
    EXPECT_EQ(rows("flux = (10, (1.5, (3, (5, (7, (8, (9, (1, 2))))))))"), "1:5,7:10");
    std::string deep = "x = 2";
    for (int i = 0; i < 15; i++) deep = "(flux = 1.5; " + deep + ")";
    EXPECT_EQ(rows(deep), "2,4");
    // As deep as the parser allows, every left operand false on row 10.
    std::string expr;
    // Tries one more nested list each time until the expression is refused, and keeps the last
    // accepted one. At depth 2 it is flux = (101, (102, 10)). No flux is above 100, so none of the
    // left operands can end the evaluation early.
    int depth = 0;
    for (;; depth++) {
        std::string next = "flux = ";
        for (int i = 1; i <= depth; i++) next += "(" + std::to_string(100 + i) + ", ";
        next += "10" + std::string(static_cast<size_t>(depth), ')');
        testing::internal::CaptureStderr();
        Caught e = fails(next);
        testing::internal::GetCapturedStderr();
        if (e.code != 0) break;
        expr = next;
    }
    // Ensures that more than eight operands were in fact nested; otherwise the check of row 10
    // would prove little.
    ASSERT_GT(depth, 8);
    EXPECT_EQ(rows(expr), "10");
}

TEST_F(RowSel, BlocksOfRowsSelectAsRowByRow) {
    // Several blocks of rows, candidates in ranges that start and end
    // inside blocks, nulls among the values: a whole selection agrees with
    // the single-row evaluation of every row, in both binary orders.
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        SCOPED_TRACE(type);
        std::string name = path("big" + std::to_string(type) + ".tab");
        IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_NEW, 0);
        // The storage type must be set before tbtcre makes the table.
        tbpset(tp, TPAR_TABLE_TYPE, type);
        IRAFPointer ca = 0, cb = 0, cs = 0;
        tbcdef1(tp, ca, X("a"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbcdef1(tp, cb, X("b"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, cs, X("s"), X(""), X(""), -4, 1);
        tbtcre(tp);
        const int n = 5000;
        for (int r = 1; r <= n; r++) {
            // Rows 97, 194 and so on hold a null. The others take values from 0 to 10 in steps of
            // 0.1: 37 and 101 share no factor, so the formula runs through all 101 values in mixed
            // order before it repeats; row 3 has 111 % 101 = 10, that is 1.0.
            if (r % 97 == 0)
                tbrudf(tp, &ca, 1, r);
            else
                tbeptd(tp, ca, r, (r * 37) % 101 / 10.0);
            tbepti(tp, cb, r, r % 7);
            tbeptt(tp, cs, r, X(r % 3 == 0 ? "x" : "y"));
        }
        tbtclo(tp);
        tp = tbtopn(X(name.c_str()), TMODE_READ, 0);
        for (const char* expr : {"a = 2:5", "a = 2:5, b = (1, 3)", "row = (10:1500, 2000:4100), a = :3",
                                 "b = 2; s = x", "!(a = 3:), row = 1020:1030", "a = (1:2, 7:), !(b = %1)",
                                 "row = 4000:, a = INDEF", "b = 1:5, !(s = 0:), a = 1:8",
                                 "(a = 4: ; b = 0), s = x", "!(a = 1:6) ; b = %2",
                                 // empty operands, whose jumps the straight run of a block
                                 // cannot take, and row numbers compared row by row
                                 "a = 2:5, !", "!, a = 2:5", "(a = 2:5,), !(b = 1)", "a = 2:5, !(!)",
                                 "!(row = 100.5:2000.9, a = 2:)", "row = 3.5:, b = %3",
                                 "a = (INDEF, 0:1), b = !(2:4)", "(a = 1:, (b = 2 ; (a = :3, b = !5))), row = !(7:4020)"}) {
            SCOPED_TRACE(expr);
            // The same expression goes both ways: trsrows selects in one call, and trsopen with
            // trseval asks about one row at a time. The second result is the reference.
            RowSet* s = trsrows(tp, X(expr));
            int code = trsopen(tp, X(expr));
            std::vector<int> want, got;
            for (int r = 1; r <= n; r++)
                if (trseval(tp, r, code)) want.push_back(r);
            trsclose(code);
            for (int k = 1; k <= rstnem(s); k++) got.push_back(rstrom(s, k));
            // Two empty results would also agree, so an expression that selects nothing would test
            // nothing.
            EXPECT_FALSE(want.empty());
            EXPECT_EQ(got, want);
            rstfre(s);
        }
        tbtclo(tp);
    }
}

TEST_F(RowSel, NameOfMoreThanTheLongestColumnNameIsNoColumn) {
    // A text table keeps a name of the longest length whole.
    std::string name(TB_COLTEXT_CHARS, 'n');
    std::ofstream(path("n.txt")) << "#c " << name << " i\n1\n";
    IRAFPointer tp = tbtopn(X(path("n.txt").c_str()), TMODE_READ, 0);
    RowSet* s = trsrows(tp, X((name + " = 1").c_str()));
    EXPECT_EQ(show(s), "1");
    rstfre(s);
    // With one letter more the name must not be cut to the longest length, or it would find the
    // column.
    Caught e = catch_tb([&] {
        RowSet* none = trsrows(tp, X((name + "x = 1").c_str()));
        rstfre(none);
    });
    EXPECT_EQ(e.msg.substr(0, 45), "Error in table row selector, column not found");
    tbtclo(tp);
}

TEST_F(RowSel, MalformedExpressionsFail) {
    // Each of the 41 conditions is valid alone; it is their number that makes the expression too
    // complex.
    std::string many;
    for (int i = 0; i < 41; i++) many += "flux = 1, ";
    struct Case {
        std::string expr;
        std::string msg;
    } cases[] = {
        {"flux = 1, 2", "Error in table row selector, syntax error. Last read: "},
        {"flux = 1:abc", "Error in table row selector, syntax error."},
        {"flux = :", "Error in table row selector, syntax error."},
        {"flux", "Error in table row selector, syntax error."},
        {"= 3", "Error in table row selector, syntax error."},
        {"flux = 1 )", "Error in table row selector, syntax error."},
        {"(flux = 1", "Error in table row selector, syntax error."},
        {"flux = %abc", "Error in table row selector, syntax error."},
        {"flux = ()", "Error in table row selector, syntax error."},
        {"flux = (1; 2)", "Error in table row selector, syntax error."},
        {"nosuch = 1", "Error in table row selector, column not found. Last read: nosuch = 1"},
        {"9 = 1", "Error in table row selector, column not found."},
        {"name = 'abc", "Error in table row selector, trailing quote not found."},
        {"@", "Error in table row selector, bad file name."},
        {"@ 12", "Error in table row selector, bad file name."},
        {"@/nonexistent/dir/sel", "Error in table row selector, bad file name."},
        {"name = '" + std::string(2400, 'a') + "'", "Error in table row selector, expression too complex."},
        {"name = " + std::string(1100, 'a'), "Error in table row selector, expression too complex."},
        {std::string(200, '('), "Error in table row selector, syntax error."},
        {"flux = " + std::string(200, '('), "Error in table row selector, syntax error."},
        {many, "Table row selection expression too complex"},
        {"row = %4", "Error in table row selector, the row number takes only numbers and number ranges."},
        {"row = abc", "Error in table row selector, the row number takes only numbers and number ranges."},
        {"row = row", "Error in table row selector, the row number takes only numbers and number ranges."},
        {"row = (1, !'3')", "Error in table row selector, the row number takes only numbers and number ranges."},
        {"!(row = '3', x = 2)", "Error in table row selector, the row number takes only numbers and number ranges."},
        {"x = 2, row = a:b", "Error in table row selector, the row number takes only numbers and number ranges."},
        {std::string(300, 'f') + " = 1", "Error in table row selector, column not found."},
        {"flux" + std::string(76, 'x') + " = 1", "Error in table row selector, column not found."},
        {std::string(1100, '(') + "flux = 1" + std::string(1100, ')'),
         "Error in table row selector, nesting too deep"},
        {"flux = " + std::string(1100, '!') + "1", "Error in table row selector, nesting too deep"},
        {std::string(1000, '!') + "flux = 1", "Table row selection expression too complex"},
    };
    // 1000 leading ! get past the nesting check and fail as too complex, while 1100 parentheses or
    // value negations fail as nested too deep.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr.substr(0, 80));
        testing::internal::CaptureStderr();
        Caught e = fails(c.expr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.code, TERR_GENERAL);
        // Compares only as much as the case gives, since a message can go on with the text last
        // read.
        EXPECT_EQ(e.msg.substr(0, c.msg.size()), c.msg);
    }
}

// The library prints nothing: what went wrong is in the error alone.
TEST_F(RowSel, ErrorsPrintNothing) {
    for (const std::string& expr : {std::string("flux = 1, 2"), std::string(70, '(') + "flux = (1",
                                    std::string(2000, '!'), std::string("nosuch = 1"), std::string("name = 'a")}) {
        SCOPED_TRACE(expr.substr(0, 40));
        testing::internal::CaptureStderr();
        Caught e = fails(expr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(e.code, TERR_GENERAL);
    }
}

// Any nesting a selector of the longest table name can hold is parsed;
// deeper nesting (from expression files) is refused as such.
TEST_F(RowSel, NestingUpToTheLengthLimitWorks) {
    auto nest = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += open;
        out += inner;
        for (int i = 0; i < n; i++) out += close;
        return out;
    };
    // Negations cancel in pairs, so 70 leave flux = 1.5 as it is and 71 turn it round. The longest
    // case is 505 pairs of parentheses around ten characters, 1020 in all, just under the 1023
    // allowed.
    struct Case {
        std::string expr;
        const char* rows;
    } cases[] = {
        {nest("(", "flux = 1.5", ")", 300), "2,4"},
        {nest("(", "flux = 1.5", ")", 505), "2,4"},
        {"flux = " + nest("(", "1.5", ")", 500), "2,4"},
        {nest("!", "flux = 1.5", "", 70), "2,4"},
        {nest("!", "flux = 1.5", "", 71), "1,3,5:10"},
        {"flux = " + nest("!(", "1.5", ")", 60), "2,4"},
        {nest("(,", "flux = 1.5", ")", 100), "2,4"},
        {nest("(x = 2, ", "flux = 1.5", ")", 30), "2,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr.substr(0, 40) + "... " + std::to_string(c.expr.size()));
        EXPECT_LE(c.expr.size(), 1023u);
        EXPECT_EQ(rows(c.expr), c.rows);
    }
    std::ofstream(path("deep")) << nest("(", "flux = 1.5", ")", 3000) << "\n";
    Caught e = fails("@" + path("deep"));
    EXPECT_EQ(e.msg.substr(0, 46), "Error in table row selector, nesting too deep ");
}

TEST_F(RowSel, LastReadHoldsTheLast31Characters) {
    std::string expr = "name = abcdefghijklmnopqrstuvwxyz0123456789 :: 1";
    testing::internal::CaptureStderr();
    Caught e = fails(expr);
    testing::internal::GetCapturedStderr();
    std::string last = e.msg.substr(e.msg.find("Last read: ") + 11);
    EXPECT_LE(last.size(), 31u);
    // 18 letters, 10 digits, a blank and two colons make 31. Reading stops at the second colon,
    // which cannot follow the first, so the final 1 is not shown.
    EXPECT_EQ(last, "ijklmnopqrstuvwxyz0123456789 ::");
}

TEST_F(RowSel, ExpressionFiles) {
    {
        std::ofstream(path("sel")) << "flux = 1.5\n";
        std::ofstream(path("loop")) << "@" << path("loop") << "\n";
        // A file may hold part of an expression and include another: the line end counts as a
        // blank, and the comma joins x = 2 to what sel holds.
        std::ofstream(path("two")) << "x = 2,\n@" << path("sel") << "\n";
    }
    EXPECT_EQ(rows("@" + path("sel")), "2,4");
    // Text after the file name goes on with the same expression; of rows 2 and 4 only row 4 is
    // named b.
    EXPECT_EQ(rows("@" + path("sel") + ", name = b"), "4");
    EXPECT_EQ(rows("@" + path("two")), "2,4");
    Caught e = fails("@" + path("loop"));
    EXPECT_EQ(e.msg.substr(0, 50), "Error in table row selector, files nested too deep");
}

TEST_F(RowSel, RowConditionsBecomeCandidateRows) {
    // The row condition is taken out of the code and becomes the set of candidates, cut to the ten
    // rows of the table; what is left to run for each candidate is the flux test.
    int code = trsopen(tp_, X("row = 3:200, flux = 0:"));
    TrsCode* c = trs_code(code);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(show(c->code_rows), "3:10");
    EXPECT_EQ(ops(c), (std::vector<int>{SELOP_GE, SELOP_COLUMN, SELOP_END}));
    trsclose(code);
    EXPECT_EQ(code, 0);

    code = trsopen(tp_, X("row = (1:3, 7)"));
    c = trs_code(code);
    EXPECT_EQ(show(c->code_rows), "1:3,7");
    // Nothing but the end is left to evaluate, so the candidate set alone decides: row 2 is in
    // 1:3, row 5 is in neither range.
    EXPECT_EQ(ops(c), (std::vector<int>{SELOP_END}));
    EXPECT_TRUE(trseval(tp_, 2, code));
    EXPECT_FALSE(trseval(tp_, 5, code));
    trsclose(code);

    code = trsopen(tp_, X("!(row = 1:5, flux = 3)"));
    c = trs_code(code);
    // Under a ! the row condition must not narrow the candidates: rows 6 to 10 fail row = 1:5 and
    // so satisfy the whole expression, but would never be looked at.
    EXPECT_EQ(show(c->code_rows), "1:10");
    trsclose(code);
}

TEST_F(RowSel, TreeShapesAndJumps) {
    // By position, instructions 0 and 1 test flux, 2 and 3 test x, 4 joins them, 5 and 6 test
    // name, 7 joins that to the rest and 8 ends. A column's instruction follows its value test.
    int code = trsopen(tp_, X("flux = 1; x = 2, name = c"));
    TrsCode* c = trs_code(code);
    EXPECT_EQ(ops(c), (std::vector<int>{SELOP_EQ, SELOP_COLUMN, SELOP_EQ, SELOP_COLUMN, SELOP_AND, SELOP_EQ_STR,
                                        SELOP_COLUMN, SELOP_AND, SELOP_END}));
    // A false left operand of each conjunction jumps to it.
    EXPECT_EQ(c->code_instr[1 * 6 + INSTR_ON_FALSE], 4 * 6);
    // Jump targets count ints, six to an instruction, so instruction 4 is at 24 and instruction 7
    // at 42.
    EXPECT_EQ(c->code_instr[4 * 6 + INSTR_ON_FALSE], 7 * 6);
    // 0 stands for no jump: a true left operand of an and still needs the right one.
    EXPECT_EQ(c->code_instr[1 * 6 + INSTR_ON_TRUE], 0);
    trsclose(code);

    code = trsopen(tp_, X("flux = (1:5, 9)"));
    c = trs_code(code);
    EXPECT_EQ(ops(c), (std::vector<int>{SELOP_RANGE, SELOP_EQ, SELOP_OR, SELOP_COLUMN, SELOP_END}));
    // For an or it is the true result that jumps: a flux within 1:5 goes straight to the or at 12
    // and skips the comparison with 9.
    EXPECT_EQ(c->code_instr[INSTR_ON_TRUE], 2 * 6);
    trsclose(code);

    // The range's ends are ordered, numbers and strings alike.
    code = trsopen(tp_, X("flux = 5:1, name = z:a"));
    c = trs_code(code);
    // Numbers are looked up by index in code_values, strings through their slot; both cases store
    // the smaller end as the low one.
    EXPECT_EQ(c->code_values[static_cast<size_t>(c->code_instr[INSTR_LO])], 1.0);
    EXPECT_EQ(text(*c, c->code_instr[2 * 6 + INSTR_LO]), "a");
    EXPECT_EQ(text(*c, c->code_instr[2 * 6 + INSTR_HI]), "z");
    trsclose(code);
}

TEST_F(RowSel, ColumnNamedRowWinsOverTheRowNumber) {
    IRAFPointer tp = tbtopn(X(path("r.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("ROW"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    // The values run 4, 3, 2, 1, so row = 1 picks row 4 when it means the column and would pick
    // row 1 as a row number.
    for (int r = 1; r <= 4; r++) tbepti(tp, cp, r, 5 - r);
    tbtclo(tp);
    tp = tbtopn(X(path("r.tab").c_str()), TMODE_READ, 0);
    RowSet* s = trsrows(tp, X("row = 1"));
    EXPECT_EQ(show(s), "4");
    rstfre(s);
    tbtclo(tp);
}

TEST_F(RowSel, EmptyTableHasNoCandidates) {
    IRAFPointer tp = tbtopn(X(path("e.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("a"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbtclo(tp);
    tp = tbtopn(X(path("e.tab").c_str()), TMODE_READ, 0);
    // With no rows in the table the candidate set is empty before any condition is run; the empty
    // expression, which otherwise takes all rows, gives none as well.
    int code = trsopen(tp, X("a = 1"));
    EXPECT_EQ(rstnem(trs_code(code)->code_rows), 0);
    trsclose(code);
    RowSet* s = trsrows(tp, X(""));
    EXPECT_EQ(rstnem(s), 0);
    rstfre(s);
    tbtclo(tp);
}

TEST_F(RowSel, BadCodeHandlesAreRefused) {
    int bad = 12345;
    EXPECT_EQ(catch_tb([&] { trseval(tp_, 1, bad); }).msg, "trseval: not pointer to code");
    EXPECT_EQ(catch_tb([&] { trsclose(bad); }).msg, "trsclose: not pointer to code");
    int code = trsopen(tp_, X("flux = 1"));
    // trsclose zeroes the variable it is given, so a copy keeps the old handle; closing that one
    // must be refused, not free the code twice.
    int copy = code;
    trsclose(code);
    EXPECT_EQ(catch_tb([&] { trsclose(copy); }).msg, "trsclose: not pointer to code");
}

TEST_F(RowSel, TrimCollapsesBlanks) {
    XCHAR t[32];
    tbstrfrom8(t, "  a \t b  c  ", 31);
    // Works in place and returns the new length: outer blanks go, and a run of blanks and tabs
    // becomes one blank.
    EXPECT_EQ(trstrim(t), 5);
    EXPECT_EQ(s8(t), "a b c");
}

TEST_F(RowSel, OpenWithRowSelector) {
    IRAFPointer tp = open("[r:flux = 1.5]");
    // Through the selector the table seems to have only the two matching rows. Selected row 2 is
    // row 4 of the file, so reading mask at row 2 gives 15, the value of row 4.
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    int row = 0;
    tbsirow(tp, 2, row);
    EXPECT_EQ(row, 4);
    IRAFPointer cp = 0;
    tbcfnd1(tp, X("mask"), cp);
    int v = 0;
    tbegti(tp, cp, 2, v);
    EXPECT_EQ(v, 15);
    // Row 3 exists in the table but is past the end of the selection.
    EXPECT_EQ(catch_tb([&] { tbsirow(tp, 3, row); }).msg, "input row is beyond EOF");
    tbtclo(tp);

    // Long selectors are read whole, not cut after 255 characters.
    for (const std::string& sel : {"flux = 1.5," + std::string(250, ' ') + "x = 0",
                                   std::string(20000, ' ') + "flux = 1.5, x = 0"}) {
        // Read whole, the two conditions exclude each other, since flux is 1.5 only where x is 2;
        // cut before x = 0 the selector would give 2 rows.
        tp = open("[r:" + sel + "]");
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 0) << sel.size();
        tbtclo(tp);
    }
    std::string sel;
    // 100 times 12 characters make 1200, which is refused, while the 20000 blanks above were not:
    // blanks in front do not count towards the limit.
    for (int i = 0; i < 100; i++) sel += "flux = 1.5, ";
    Caught e = catch_tb([&] { open("[r:" + sel + "x = 0]"); });
    EXPECT_NE(e.msg.find("row selector is too long"), std::string::npos) << e.msg;

    testing::internal::CaptureStderr();
    e = catch_tb([&] { open("[r:flux = 1, 2]"); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.msg.substr(0, 40), "Error in table row selector, syntax erro");
}

}  // namespace
