// Text tables in memory: cell gets and puts through the core with the text
// format's conversions, columns over rows, nulls, row shifts and keyword
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"
#include "lib/tbtables/text/tests/text_fixture.h"

namespace {

// Opens a four-column text table for update and drives its cells, rows and keyword lines through
// the table core. The handles kept in the fixture are filled by table(), so a test calls it before
// using them. The tb* calls take those handles, while the tbz* calls work on the objects that t()
// and col() look up from them. Expected values show how one stored value reads in other types and
// where it turns into the null. The Boolean test at the end builds its own tables and leaves tp_
// at 0.
class TextCells : public TextTable {
protected:
    // Columns d (double), i (int), s (string of 10), s4 (string of 4); one
    // row per line of `rows`.
    IRAFPointer table(const std::string& rows) {
        // The "#c" lines come first because the reader refuses a column definition once a row is
        // stored. They also fix the types, so no type is guessed from the data and `rows` may be
        // empty.
        tp_ = open_text("#c d d %g\n#c i i\n#c s ch*10\n#c s4 ch*4\n" + rows, nullptr, TMODE_UPDATE);
        // Columns are numbered from 1 in the order of their "#c" lines.
        d_ = tbcnum(tp_, 1);
        i_ = tbcnum(tp_, 2);
        s_ = tbcnum(tp_, 3);
        s4_ = tbcnum(tp_, 4);
        return tp_;
    }
    void TearDown() override {
        // A test that never called table() has no table here, so the handle is looked up before it
        // is closed.
        if (tb_table_or_null(tp_) != nullptr) tbtclo(tp_);
        TextTable::TearDown();
    }
    TbTable* t() { return tb_table_or_null(tp_); }
    TbColumn* col(IRAFPointer cp) { return tb_column_or_null(cp); }
    // Column i in memory, also past the table's last row.
    int raw_int(int row) {
        // Starts at 0, so a check against INDEF_INT passes only if tbzget really stored the null.
        // The typed gets can't serve here, since they raise an error past the last row.
        int v = 0;
        tbzget<TB_INT>(t(), col(i_), row, v);
        return v;
    }

    IRAFPointer tp_ = 0, d_ = 0, i_ = 0, s_ = 0, s4_ = 0;
};

TEST_F(TextCells, GetConversions) {
    // Quotes keep "yes it" one word and preserve the blank before 7.5. Each test value needs a row
    // of its own; the x words just fill the columns a row does not test.
    table("2.5 5 12ab x\n-2.5 0 abc x\n40000.0 INDEF \"yes it\" x\n3e9 40000 TRUE x\n0.49 -7 \" 7.5\" x\n"
          "INDEF 1 INDEF x\n1e39 1 40000 x\n-1 1 -32768 x\n1 1 32767 x\n1 1 \"\" x\n"
          "inf 1 x x\n-inf 1 x x\n");
    // One cell and the result each typed get must give for it.
    struct Case {
        int row;
        IRAFPointer* cp;
        int b;          // as Boolean
        double d;       // as double
        float r;        // as real
        int i;          // as int
        short s;        // as short
        const char* t;  // as text
    };
    // Doubles round halves away from zero: 2.5 gives 3 and -2.5 gives -3. A value outside the
    // wanted type gives that type's null: 40000 as short, 3e9 as int, 1e39 as float. Text differs:
    // " 7.5" read as int is 7, not 8, and 12ab gives 12. Text that is a number, such as 40000, is
    // still false as a Boolean. Int cells come out as text 11 characters wide, but their null is a
    // bare INDEF.
    const Case cases[] = {
        {1, &d_, 1, 2.5, 2.5f, 3, 3, "2.5"},
        {2, &d_, 1, -2.5, -2.5f, -3, -3, "-2.5"},
        {3, &d_, 1, 40000.0, 40000.0f, 40000, INDEF_SHORT, "40000"},
        {4, &d_, 1, 3e9, 3e9f, INDEF_INT, INDEF_SHORT, "3e+09"},
        {5, &d_, 0, 0.49, 0.49f, 0, 0, "0.49"},
        {6, &d_, 0, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "INDEF"},
        {7, &d_, 1, 1e39, INDEF_REAL, INDEF_INT, INDEF_SHORT, "1e+39"},
        // An infinity is a float too: a real column (held as double) reads
        // back the infinity put into it, not the null.
        {11, &d_, 1, HUGE_VAL, HUGE_VALF, INDEF_INT, INDEF_SHORT, "inf"},
        {12, &d_, 1, -HUGE_VAL, -HUGE_VALF, INDEF_INT, INDEF_SHORT, "-inf"},
        {1, &i_, 1, 5.0, 5.0f, 5, 5, "          5"},
        {2, &i_, 0, 0.0, 0.0f, 0, 0, "          0"},
        {3, &i_, 1, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "INDEF"},  // the null is true
        {4, &i_, 1, 40000.0, 40000.0f, 40000, INDEF_SHORT, "      40000"},
        {1, &s_, 0, 12.0, 12.0f, 12, 12, "12ab"},
        {2, &s_, 0, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "abc"},
        {3, &s_, 1, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "yes it"},
        {4, &s_, 1, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "TRUE"},
        {5, &s_, 0, 7.5, 7.5f, 7, 7, " 7.5"},
        {6, &s_, 0, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, "INDEF"},
        {7, &s_, 0, 40000.0, 40000.0f, 40000, INDEF_SHORT, "40000"},
        {8, &s_, 0, -32768.0, -32768.0f, -32768, INDEF_SHORT, "-32768"},
        {9, &s_, 0, 32767.0, 32767.0f, 32767, 32767, "32767"},
        {10, &s_, 0, INDEF_DOUBLE, INDEF_REAL, INDEF_INT, INDEF_SHORT, ""},
    };
    for (const auto& c : cases) {
        std::string where = cname(*c.cp) + " row " + std::to_string(c.row);
        // No starting values: each get must write its result, for a null cell too, before the
        // checks read it.
        int b;
        double d;
        float r;
        int i;
        short s;
        tbegtb(tp_, *c.cp, c.row, b);
        tbegtd(tp_, *c.cp, c.row, d);
        tbegtr(tp_, *c.cp, c.row, r);
        tbegti(tp_, *c.cp, c.row, i);
        tbegts(tp_, *c.cp, c.row, s);
        EXPECT_EQ(b, c.b) << where;
        EXPECT_EQ(d, c.d) << where;
        EXPECT_EQ(r, c.r) << where;
        EXPECT_EQ(i, c.i) << where;
        EXPECT_EQ(s, c.s) << where;
        EXPECT_EQ(gett(tp_, *c.cp, c.row), c.t) << where;
    }
    // The last argument limits the characters returned. The int cell is cut after formatting, so
    // four characters of its 11 are all blanks.
    EXPECT_EQ(gett(tp_, s_, 3, 3), "yes");
    EXPECT_EQ(gett(tp_, i_, 1, 4), "    ");
}

TEST_F(TextCells, PutConversions) {
    // Starts without rows; every new row below comes from a put past the end.
    table("");
    tbeptb(tp_, d_, 1, 1);
    tbeptb(tp_, i_, 1, 1);
    tbeptb(tp_, s_, 1, 0);
    // The column holds four characters, so 3.14159 is kept as 3.14.
    tbeptd(tp_, s4_, 1, 3.14159);
    EXPECT_EQ(getd(tp_, d_, 1), 1.0);
    EXPECT_EQ(geti(tp_, i_, 1), 1);
    EXPECT_EQ(gett(tp_, s_, 1), "no");
    EXPECT_EQ(gett(tp_, s4_, 1), "3.14");

    tbeptd(tp_, i_, 2, 2.5);
    tbeptd(tp_, s_, 2, 0.1);
    // A null is translated, not converted as a number: INDEF_REAL must arrive as INDEF_DOUBLE.
    tbeptr(tp_, d_, 2, INDEF_REAL);
    tbeptr(tp_, s4_, 2, 1.5f);
    EXPECT_EQ(geti(tp_, i_, 2), 3);
    EXPECT_EQ(gett(tp_, s_, 2), "0.1");
    EXPECT_EQ(getd(tp_, d_, 2), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp_, s4_, 2), "1.5");

    // 3e9 does not fit a 32-bit int, so the cell becomes null and no error is raised.
    tbeptd(tp_, i_, 3, 3e9);
    // A numeric null put into a string column is stored as the word INDEF, unlike an untouched
    // string cell, which is empty.
    tbeptd(tp_, s_, 3, INDEF_DOUBLE);
    tbepti(tp_, d_, 3, INDEF_INT);
    tbepts(tp_, s4_, 3, 12);
    EXPECT_EQ(geti(tp_, i_, 3), INDEF_INT);
    EXPECT_EQ(gett(tp_, s_, 3), "INDEF");
    EXPECT_EQ(getd(tp_, d_, 3), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp_, s4_, 3), "12");

    tbeptr(tp_, i_, 4, INDEF_REAL);
    tbepts(tp_, d_, 4, INDEF_SHORT);
    tbepts(tp_, i_, 5, 7);
    tbepti(tp_, s_, 4, INDEF_INT);
    EXPECT_EQ(geti(tp_, i_, 4), INDEF_INT);
    EXPECT_EQ(getd(tp_, d_, 4), INDEF_DOUBLE);
    EXPECT_EQ(geti(tp_, i_, 5), 7);
    EXPECT_EQ(gett(tp_, s_, 4), "INDEF");

    // Trailing letters are ignored, and 12:30 is sexagesimal: 12 + 30/60 = 12.5. An int put takes
    // just the leading integer, so 3.5x gives 3, whereas int_value, used when a file is read,
    // would round it to 4.
    const struct {
        const char* text;
        double d;
        int i;
    } texts[] = {{"INDEF", INDEF_DOUBLE, INDEF_INT}, {"abc", INDEF_DOUBLE, INDEF_INT}, {"3.5x", 3.5, 3},
                 {" 42abc", 42.0, 42}, {"", INDEF_DOUBLE, INDEF_INT}, {"12:30", 12.5, 12}};
    // Rows 1 to 5 hold the values put above, so each text adds one new row.
    int row = 6;
    for (const auto& c : texts) {
        tbeptt(tp_, d_, row, X(c.text));
        tbeptt(tp_, i_, row, X(c.text));
        tbeptt(tp_, s4_, row, X(c.text));
        EXPECT_EQ(getd(tp_, d_, row), c.d) << c.text;
        EXPECT_EQ(geti(tp_, i_, row), c.i) << c.text;
        // Leading blanks count toward the four characters: " 42abc" is kept as " 42a".
        EXPECT_EQ(gett(tp_, s4_, row), std::string(c.text).substr(0, 4)) << c.text;
        row++;
    }
}

TEST_F(TextCells, PutsPastTheEndAddNullRows) {
    table("1 1 a b\n");
    // The table has one row, so this adds rows 2 and 3. Every cell but the one put must be null.
    tbeptd(tp_, d_, 3, 9.0);
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);
    EXPECT_EQ(getd(tp_, d_, 2), INDEF_DOUBLE);
    EXPECT_EQ(geti(tp_, i_, 2), INDEF_INT);
    EXPECT_EQ(geti(tp_, i_, 3), INDEF_INT);
    EXPECT_EQ(gett(tp_, s_, 3), "");
    // Forces the value arrays to grow far beyond the first rows; the allocated count may exceed
    // the row count.
    tbeptt(tp_, s_, 1500, X("far"));
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 1500);
    EXPECT_GE(tbpsta(tp_, TPAR_ALLOC_ROWS), 1500);
    EXPECT_EQ(gett(tp_, s_, 1500), "far");
    EXPECT_EQ(getd(tp_, d_, 1499), INDEF_DOUBLE);
    // A get past the last row is an error and, unlike a put, adds nothing.
    Caught e = catch_tb([&] { getd(tp_, d_, 1501); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
    e = catch_tb([&] { tbeptd(tp_, d_, 0, 1.0); });
    EXPECT_EQ(e.msg, "row number less than one is invalid");
    // A read-only table refuses puts.
    tbtclo(tp_);
    // Stored in tp_ so that TearDown closes it. The column handles came from the table just
    // closed, so the put below asks for a new one.
    tp_ = open("t.txt", TMODE_READ);
    e = catch_tb([&] { tbeptd(tp_, tbcnum(tp_, 1), 1, 1.0); });
    EXPECT_EQ(e.code, TERR_READONLY);
}

TEST_F(TextCells, ColumnsOverRows) {
    table("1.5 1 a x\nINDEF INDEF INDEF x\n3 3 \"\" x\n");
    double d[3];
    int flags[3];
    // The last two arguments are the first and last row, both included; a flag of 1 marks a null.
    tbzcget<TB_DOUBLE>(t(), col(d_), d, flags, 1, 3);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], INDEF_DOUBLE);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    short s[3];
    tbzcget<TB_SHORT>(t(), col(i_), s, flags, 1, 3);
    EXPECT_EQ(s[1], INDEF_SHORT);
    EXPECT_EQ(flags[1], 1);
    int b[3];
    tbzcget<TB_BOOL>(t(), col(i_), b, flags, 1, 3);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(flags[1], 0);  // Booleans are never null
    // Each value takes a slot of 5 characters and a terminator, so row 2 starts at text + 6.
    XCHAR text[3 * 6];
    tbzcgt(t(), col(s_), text, flags, 5, 1, 3);
    EXPECT_EQ(s8(text), "a");
    EXPECT_EQ(s8(text + 6), "INDEF");
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    // For strings the empty text counts as null, just as the word INDEF does.
    EXPECT_EQ(flags[2], 1);

    const float r[2] = {2.5f, INDEF_REAL};
    tbzcput<TB_REAL>(t(), col(i_), r, 2, 3);
    EXPECT_EQ(geti(tp_, i_, 2), 3);
    EXPECT_EQ(geti(tp_, i_, 3), INDEF_INT);
    XCHAR in[2 * 4] = {'a', 'b', 'c', 'd', 'x', 0, 0, 0};  // the first value fills its slot
    // Slots are 3 + 1 characters wide. The copy must stop after three, because the first slot
    // holds 'd' where a terminator would stand.
    tbzcpt(t(), col(s4_), in, 3, 1, 2);
    EXPECT_EQ(gett(tp_, s4_, 1), "abc");
    EXPECT_EQ(gett(tp_, s4_, 2), "x");
}

TEST_F(TextCells, NullsAndShifts) {
    table("1 1 a a\n2 2 b b\n3 3 c c\n4 4 d d\n5 5 e e\n");
    TbColumn* some[2] = {col(d_), col(s_)};
    // Nulls row 2 in the two columns passed; column i is left out and keeps its 2.
    tbzudf(t(), some, 2, 2);
    EXPECT_EQ(getd(tp_, d_, 2), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp_, s_, 2), "");
    EXPECT_EQ(geti(tp_, i_, 2), 2);

    // A negative count deletes from the given row on: old row 5 moves to row 3, and 5 - 2 = 3 rows
    // remain.
    tbzsft(t(), 3, -2);  // rows 3 and 4 go
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);
    EXPECT_EQ(geti(tp_, i_, 1), 1);
    EXPECT_EQ(geti(tp_, i_, 2), 2);
    EXPECT_EQ(geti(tp_, i_, 3), 5);
    EXPECT_EQ(gett(tp_, s4_, 3), "e");
    EXPECT_EQ(raw_int(4), INDEF_INT) << "a vacated row is null";

    // Old rows 2 and 3 move to 4 and 5. The opened rows are not cleared, so a caller that wants
    // nulls there must set them.
    tbzsft(t(), 2, 2);  // two rows open at row 2
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 5);
    EXPECT_EQ(geti(tp_, i_, 4), 2);
    EXPECT_EQ(geti(tp_, i_, 5), 5);
    EXPECT_EQ(geti(tp_, i_, 2), 2) << "opened rows keep their old values";

    // The count is cut to the rows that exist, here 4 and 5.
    tbzsft(t(), 4, -10);  // everything from row 4 on goes
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);
    EXPECT_EQ(raw_int(4), INDEF_INT);
    // Room is needed through row 10 + 5 - 1 = 14, but the row count stays 3.
    tbzsft(t(), 10, 5);  // beyond the end: only room
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);
    EXPECT_GE(tbpsta(tp_, TPAR_ALLOC_ROWS), 14);
    tbzsft(t(), 1, 0);
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);

    // The range is clipped to the table: 0 to 2 nulls rows 1 and 2, and the huge end below adds no
    // rows.
    tbznll(t(), 0, 2);
    EXPECT_EQ(geti(tp_, i_, 1), INDEF_INT);
    EXPECT_EQ(gett(tp_, s4_, 2), "");
    EXPECT_EQ(geti(tp_, i_, 3), 5);
    tbznll(t(), 3, 1000000);
    EXPECT_EQ(geti(tp_, i_, 3), INDEF_INT);
    EXPECT_EQ(tbpsta(tp_, TPAR_NROWS), 3);

    // A column without values is refused by name.
    TbColumn bad{};
    TbColumn* cols[1] = {&bad};
    Caught e = catch_tb([&] { tbzudf(t(), cols, 1, 1); });
    EXPECT_EQ(e.code, TERR_BAD_COLUMN_TYPE);
    EXPECT_EQ(e.msg, "tbzudf:  bad data type; table or memory corrupted?");
}

TEST_F(TextCells, KeywordLines) {
    table("1 1 a a\n");
    TbTable* tt = t();
    // Fixes the capacity, so that 128 keywords fill it exactly and the next one must enlarge it.
    tbpset(tp_, TPAR_MAXPAR, 128);
    // Cleared so that the empty line can be seen to leave the table unmarked.
    tt->changed = 0;
    tbzkey(tt, X(""), 0);
    EXPECT_EQ(tbpsta(tp_, TPAR_NPARAMS), 0);
    EXPECT_EQ(tt->changed, 0);
    // Number 0 appends a line; a positive number, as used for K1 below, replaces that one.
    for (int k = 1; k <= 128; k++) tbzkey(tt, X(("#k K" + std::to_string(k) + " = " + std::to_string(k) + "\n").c_str()), 0);
    EXPECT_EQ(tbpsta(tp_, TPAR_NPARAMS), 128);
    EXPECT_EQ(tt->changed, 1);
    EXPECT_EQ(s8(tt->keyword_lines[127].data()), "#k K128 = 128");  // no newline kept
    // The 129th line finds no slot left, and the capacity doubles to 256.
    tbzkey(tt, X("#k LAST = 1"), 0);
    EXPECT_EQ(tbpsta(tp_, TPAR_MAXPAR), 256);
    tbzkey(tt, X("#k K1 = 100"), 1);
    EXPECT_EQ(tbhgti(tp_, X("K1")), 100);
    // With 129 lines kept, number 131 would leave a gap. The refusal must leave the count as it
    // was.
    Caught e = catch_tb([&] { tbzkey(tt, X("#k X = 1"), 131); });
    EXPECT_EQ(e.msg, "tbzkey:  keyword number is out of range");
    EXPECT_EQ(tbpsta(tp_, TPAR_NPARAMS), 129);
}

TEST_F(TextCells, HeaderParameters) {
    table("1 1 a a\n");
    tbhadd(tp_, X("EXPTIME"), 1.5);
    tbhadt(tp_, X("OBJECT"), X("NGC 1234"));
    // Adding HISTORY twice keeps both lines, which is why the count below is 6.
    tbhadt(tp_, X("HISTORY"), X("first"));
    tbhadt(tp_, X("HISTORY"), X("second"));
    tbhadb(tp_, X("FLAG"), 1);
    tbhadi(tp_, X("COUNT"), 7);
    EXPECT_EQ(tbpsta(tp_, TPAR_NPARAMS), 6);
    EXPECT_EQ(tbhgtd(tp_, X("EXPTIME")), 1.5);
    EXPECT_EQ(tbhgtb(tp_, X("FLAG")), 1);
    EXPECT_EQ(tbhgti(tp_, X("COUNT")), 7);
    XCHAR text[81];
    tbhgtt(tp_, X("OBJECT"), text, 80);
    EXPECT_EQ(s8(text), "NGC 1234");
    tbhptd(tp_, X("EXPTIME"), 2.5);  // replaces the line in place
    EXPECT_EQ(tbpsta(tp_, TPAR_NPARAMS), 6);
    EXPECT_EQ(tbhgtd(tp_, X("EXPTIME")), 2.5);
    TbTable* tt = t();
    // Compares just the first 19 characters, up to the blanks after the value.
    EXPECT_EQ(s8(tt->keyword_lines[0].data()).substr(0, 19), "#k EXPTIME  = 2.5  ");
    EXPECT_EQ(s8(tt->keyword_lines[1].data()), "#k OBJECT = NGC 1234");
    EXPECT_EQ(s8(tt->keyword_lines[3].data()), "#k HISTORY = second");
    tbhptt(tp_, X("OBJECT"), X("M 31"));
    tbhgtt(tp_, X("OBJECT"), text, 80);
    EXPECT_EQ(s8(text), "M 31");
    // A replaced line is laid out anew, with the name padded to 8 characters and the text in
    // quotes, unlike the line first added.
    EXPECT_EQ(s8(tt->keyword_lines[1].data()), "#k OBJECT   = 'M 31'");
    // Asking for a missing parameter is an error, not a null.
    Caught e = catch_tb([&] { tbhgtd(tp_, X("NONE")); });
    EXPECT_EQ(e.code, TERR_PARAM_NOT_FOUND);
}

// A Boolean column of a text table holds the words yes and no: read as a
// number they are 1 and 0 (as the other formats give a Boolean), so that
// one selection picks the same rows in every format. Other texts that are
// no number stay null.
TEST_F(TextCells, BooleanWordsReadAsNumbers) {
    IRAFPointer tp = open("b.txt", TMODE_NEW);
    // The kind is chosen before tbtcre creates the table.
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
    IRAFPointer cb = 0, cs = 0;
    tbcdef1(tp, cb, X("b"), X(""), X(""), DTYPE_BOOL, 1);
    // A negative type is a string column of that many characters, here 8.
    tbcdef1(tp, cs, X("s"), X(""), X(""), -8, 1);
    tbtcre(tp);
    const bool flags[] = {true, false, true};
    // Blanks and tabs around a word don't matter, but "yes it" is more than the word alone and so
    // reads as null.
    const char* words[] = {"  yes", "no\t", "yes it"};
    for (int r = 1; r <= 3; r++) {
        tbeptb(tp, cb, r, flags[r - 1] ? 1 : 0);
        tbeptt(tp, cs, r, X(words[r - 1]));
    }
    for (int r = 1; r <= 3; r++) {
        SCOPED_TRACE(r);
        double want = flags[r - 1] ? 1 : 0;
        EXPECT_EQ(getd(tp, cb, r), want);
        EXPECT_EQ(geti(tp, cb, r), static_cast<int>(want));
        float f = 0;
        tbegtr(tp, cb, r, f);
        EXPECT_EQ(f, static_cast<float>(want));
        short sh = 0;
        tbegts(tp, cb, r, sh);
        EXPECT_EQ(sh, static_cast<short>(want));
    }
    EXPECT_EQ(getd(tp, cs, 1), 1.0);
    EXPECT_EQ(getd(tp, cs, 2), 0.0);
    EXPECT_EQ(getd(tp, cs, 3), INDEF_DOUBLE);
    tbtclo(tp);
    // The same table of another format, copied into a text table.
    tp = open("b.tab", TMODE_NEW);
    tbcdef1(tp, cb, X("b"), X(""), X(""), DTYPE_BOOL, 1);
    tbtcre(tp);
    for (int r = 1; r <= 3; r++) tbeptb(tp, cb, r, flags[r - 1] ? 1 : 0);
    tbtclo(tp);
    tbtcpy(X(path("b.tab").c_str()), X(path("c.txt").c_str()));

    const struct {
        // The value may be a number, a range or a Boolean word, and a leading ! inverts the test.
        const char* select;
        std::vector<int> rows;
    } cases[] = {{"b = 1", {1, 3}}, {"b = 0:1", {1, 2, 3}}, {"!b = 1", {2}}, {"b = yes", {1, 3}}, {"b = 0", {2}}};
    for (const auto& c : cases) {
        for (const char* name : {"b.txt", "c.txt", "b.tab"}) {
            SCOPED_TRACE(std::string(name) + " " + c.select);
            tp = open(std::string(name) + "[r:" + c.select + "]");
            std::vector<int> got;
            int n = tbpsta(tp, TPAR_NROWS);
            for (int k = 1; k <= n; k++) {
                // The row count covers the selected rows only; tbsrow turns the k-th of them into
                // its row number in the whole table.
                int row = 0;
                tbsrow(tp, k, row);
                got.push_back(row);
            }
            tbtclo(tp);
            EXPECT_EQ(got, c.rows);
        }
    }
}

}  // namespace
