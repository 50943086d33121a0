// Text tables written and read back: every line the writer writes is read
// back whole, control characters and leading blanks survive, doubles come
// back exactly and stay doubles, CR LF ends lines, formats that do not fit
// a column's type lose nothing, and killed rewrites leave no temporaries.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_replace.h"
#include "lib/hostrt/tests/hrt_leftover.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/text.h"
#include "lib/tbtables/text/tests/text_fixture.h"

namespace {

using TextRoundTrip = TextTable;

TEST_F(TextRoundTrip, LongLinesTheWriterWritesReadBack) {
    // Six 1000-character string columns: a line of more than 6000
    // characters.
    IRAFPointer tp = open("w.txt", TMODE_NEW);
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
    IRAFPointer cp[6];
    for (int j = 0; j < 6; j++) tbcdef1(tp, cp[j], X(("s" + std::to_string(j)).c_str()), X(""), X(""), -1000, 1);
    tbtcre(tp);
    for (int j = 0; j < 6; j++) tbeptt(tp, cp[j], 1, X(std::string(1000, static_cast<char>('a' + j)).c_str()));
    tbtclo(tp);
    tp = open("w.txt");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
    for (int j = 0; j < 6; j++) EXPECT_EQ(gett(tp, tbcnum(tp, j + 1), 1), std::string(1000, static_cast<char>('a' + j)));
    tbtclo(tp);

    // A plain line of 4001 characters grows when its columns are padded to
    // their widths, and still reads back.
    std::string line;
    for (int i = 0; i < 2000; i++) line += (i ? " " : "") + std::to_string(i % 10);
    line += " 7";
    ASSERT_GE(line.size(), 4001u);
    write("p.txt", line + "\n");
    tp = open("p.txt", TMODE_UPDATE);
    int ncols = tbpsta(tp, TPAR_NCOLS);
    tbepti(tp, tbcnum(tp, 1), 2, 5);
    tbtclo(tp);
    EXPECT_GT(text("p.txt").size(), 2 * line.size());
    tp = open("p.txt");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), ncols);
    EXPECT_EQ(geti(tp, tbcnum(tp, ncols), 1), 7);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2), 5);
    tbtclo(tp);
}

TEST_F(TextRoundTrip, LineTooLongToReadBackIsRefusedBeforeTheFileIsReplaced) {
    // Int columns written 1022 characters wide: a row longer than the
    // reader takes.
    const int ncols = TBZ_LINE_MAX / 1023 + 2;
    std::string file, row;
    for (int j = 0; j < ncols; j++) {
        file += "#c i" + std::to_string(j) + " i %1022d\n";
        row += "1 ";
    }
    file += row + "\n";
    write("t.txt", file);
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 1, 2);
    // The rewrite that close makes, refused before the file is touched.
    Caught e = catch_tb([&] { tbzwrt(tbtptr(tp, "test")); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find("the most a text table can read back"), std::string::npos) << e.msg;
    EXPECT_TRUE(text("t.txt") == file);
    EXPECT_EQ(entries(), 1u);
    // Narrower, the same table is written and read back.
    for (int j = 1; j <= ncols; j++) tbcfmt(tp, tbcnum(tp, j), X("%1000d"));
    tbtclo(tp);
    tp = open("t.txt");
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 1), 2);
    EXPECT_EQ(geti(tp, tbcnum(tp, ncols), 1), 1);
    tbtclo(tp);
}

TEST_F(TextRoundTrip, ControlCharactersInKeywordsAreRefusedInCellsEscaped) {
    write("t.txt", "#c s ch*20\n#c n i\n\"x\" 1\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    for (const char* bad : {"first\n42", "first\n#c b d", "a\rb", "a\x01"}) {
        Caught e = catch_tb([&] { tbhadt(tp, X("NOTE"), X(bad)); });
        EXPECT_EQ(e.code, TERR_GENERAL) << bad;
        EXPECT_EQ(e.msg, "text table keyword may not hold a newline or other control character");
    }
    tbhadt(tp, X("NOTE"), X("with\ttab"));
    const char* cells[] = {"a\nb", "a\n42 7", "\t lead", "x\r", "c\x01d", " "};
    for (int r = 0; r < 6; r++) {
        tbeptt(tp, tbcnum(tp, 1), r + 1, X(cells[r]));
        tbepti(tp, tbcnum(tp, 2), r + 1, r);
    }
    tbtclo(tp);
    tp = open("t.txt");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 6);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 2);
    for (int r = 0; r < 5; r++) EXPECT_EQ(gett(tp, tbcnum(tp, 1), r + 1), cells[r]) << r;
    for (int r = 0; r < 6; r++) EXPECT_EQ(geti(tp, tbcnum(tp, 2), r + 1), r);
    XCHAR note[80];
    tbhgtt(tp, X("NOTE"), note, 79);
    EXPECT_EQ(s8(note), "with\ttab");
    tbtclo(tp);
}

TEST_F(TextRoundTrip, DoublesComeBackExactlyAndStayDoubles) {
    const double values[] = {1.7976931348623157e308, 1.0000000000000002, 0.12345678901234567, 0.1, -2.5e-300,
                             2.2250738585072014e-308, 123456789012345678.0, 1.0 / 3.0, -0.0, 4.9e-324,
                             -4.9e-324, -1.7976931348623157e308};
    for (const char* fmt : {"", "%8.3f", "%-12.4g", "%5d", "%10.2e"}) {
        SCOPED_TRACE(fmt);
        write("d.txt", "1.5 2\n");
        IRAFPointer tp = open("d.txt", TMODE_UPDATE);
        if (fmt[0] != 0) tbcfmt(tp, tbcnum(tp, 1), X(fmt));
        int r = 1;
        for (double v : values) tbeptd(tp, tbcnum(tp, 1), r++, v);
        tbtclo(tp);
        tp = open("d.txt");
        EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_DOUBLE);
        r = 1;
        for (double v : values) {
            double back = getd(tp, tbcnum(tp, 1), r++);
            EXPECT_EQ(back, v) << text("d.txt");
            EXPECT_EQ(std::signbit(back), std::signbit(v)) << v << "\n" << text("d.txt");
        }
        tbtclo(tp);
    }
    // Values the format writes exactly keep their layout.
    write("d.txt", "#c a d %6.2f\n1.25\n");
    IRAFPointer tp = open("d.txt", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 1), 2, 0.5);
    tbeptd(tp, tbcnum(tp, 1), 3, 0.123);
    tbtclo(tp);
    EXPECT_EQ(text("d.txt"), "#c a d %6.2f \n  1.25\n  0.50\n 0.123\n");

    // A plain double column written all as integers comes back as doubles.
    write("p.txt", "1.5 x\n");
    tp = open("p.txt", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 1), 1, 1.0000000000000002);
    tbeptd(tp, tbcnum(tp, 1), 2, 3);
    tbeptt(tp, tbcnum(tp, 2), 2, X("y"));
    tbtclo(tp);
    tp = open("p.txt");
    EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_DOUBLE);
    EXPECT_EQ(getd(tp, tbcnum(tp, 1), 1), 1.0000000000000002);
    tbtclo(tp);
    write("p.txt", "1.5 x\n");
    tp = open("p.txt", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 1), 1, 2);
    tbtclo(tp);
    tp = open("p.txt");
    EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_DOUBLE) << text("p.txt");
    EXPECT_EQ(getd(tp, tbcnum(tp, 1), 1), 2.0);
    tbtclo(tp);
}

// Infinities are written as inf and -inf and read back as those doubles,
// in a column defined as double or inferred from its words (whichever row
// holds them, the first included); NaN is written as the null. A negative
// zero keeps its sign as a double, as the text of a double cell and put
// into a string column.
TEST_F(TextRoundTrip, InfinitiesAndNegativeZeroReadBack) {
    const double inf = HUGE_VAL;
    const double values[] = {inf, 1.5, -inf, -0.0, 2.0, std::nan("")};
    for (const char* init : {"1.5 x\n", "#c a d\n#c b ch*3\n1.5 x\n"}) {
        for (const char* fmt : {"", "%8.3f", "%-12.4g", "%5d", "%10.2e"}) {
            for (int first = 0; first < 2; first++) {
                SCOPED_TRACE(std::string(init) + fmt + (first ? " from row 1" : " from row 2"));
                write("i.txt", init);
                IRAFPointer tp = open("i.txt", TMODE_UPDATE);
                if (fmt[0] != 0) tbcfmt(tp, tbcnum(tp, 1), X(fmt));
                int r = 1 + (first ? 0 : 1);
                for (double v : values) {
                    tbeptd(tp, tbcnum(tp, 1), r, v);
                    tbeptt(tp, tbcnum(tp, 2), r++, X("y"));
                }
                tbtclo(tp);
                tp = open("i.txt");
                EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_DOUBLE) << text("i.txt");
                r = 1 + (first ? 0 : 1);
                for (double v : values) {
                    double back = getd(tp, tbcnum(tp, 1), r++);
                    if (std::isnan(v)) {
                        EXPECT_EQ(back, INDEF_DOUBLE) << text("i.txt");
                        continue;
                    }
                    EXPECT_EQ(back, v) << text("i.txt");
                    EXPECT_EQ(std::signbit(back), std::signbit(v)) << v << "\n" << text("i.txt");
                }
                tbtclo(tp);
            }
        }
    }
    // A plain double column of whole numbers and a negative zero.
    for (double v : {-0.0, inf, -inf}) {
        SCOPED_TRACE(v);
        write("w.txt", "1.5 x\n");
        IRAFPointer tp = open("w.txt", TMODE_UPDATE);
        tbeptd(tp, tbcnum(tp, 1), 1, 2.0);
        tbeptd(tp, tbcnum(tp, 1), 2, v);
        tbeptt(tp, tbcnum(tp, 2), 2, X("y"));
        tbtclo(tp);
        tp = open("w.txt");
        EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_DOUBLE) << text("w.txt");
        EXPECT_EQ(getd(tp, tbcnum(tp, 1), 2), v) << text("w.txt");
        EXPECT_EQ(std::signbit(getd(tp, tbcnum(tp, 1), 2)), std::signbit(v)) << text("w.txt");
        tbtclo(tp);
    }
    // The text of a double cell, and a double put into a string column.
    write("z.txt", "#c a d\n#c s ch*10\n1 x\n");
    IRAFPointer tp = open("z.txt", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 1), 1, -0.0);
    tbeptd(tp, tbcnum(tp, 2), 1, -0.0);
    std::string cell = gett(tp, tbcnum(tp, 1), 1);
    EXPECT_EQ(cell.substr(cell.find_first_not_of(' ')), "-0");
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), "-0");
    tbeptt(tp, tbcnum(tp, 2), 2, X("-inf"));
    tbeptt(tp, tbcnum(tp, 1), 2, X("-inf"));
    EXPECT_EQ(getd(tp, tbcnum(tp, 1), 2), -inf);
    tbtclo(tp);
}

// A text table's keyword lines may be long: a parameter value longer than
// a parameter record reads back whole, added, put over, reopened and copied
// into another text table (empty or with parameters of its own).
TEST_F(TextRoundTrip, LongParameterValuesStayWhole) {
    std::string v150, v300;
    for (int i = 0; i < 150; i++) v150 += static_cast<char>('a' + i % 26);
    for (int i = 0; i < 300; i++) v300 += static_cast<char>('A' + i % 26);
    auto get = [](IRAFPointer tp, const char* kw) {
        std::vector<XCHAR> buf(1001);
        tbhgtt(tp, X(kw), buf.data(), 1000);
        return s8(buf.data());
    };
    write("k.txt", "#k SHORT = x\n1 2\n");
    IRAFPointer tp = open("k.txt", TMODE_UPDATE);
    tbhadt(tp, X("LONG"), X(v150.c_str()));
    tbhadt(tp, X("SHORT"), X(v300.c_str()));
    tbhadt(tp, X("QUOTED"), X(("'" + v150 + "'").c_str()));
    EXPECT_EQ(get(tp, "LONG"), v150);
    EXPECT_EQ(get(tp, "SHORT"), v300);
    tbhptt(tp, X("LONG"), X(v300.c_str()));
    EXPECT_EQ(get(tp, "LONG"), v300);
    tbtclo(tp);
    tp = open("k.txt");
    EXPECT_EQ(get(tp, "LONG"), v300);
    EXPECT_EQ(get(tp, "SHORT"), v300);
    EXPECT_EQ(get(tp, "QUOTED"), v150);  // the quotes enclose the value
    for (const char* init : {"1\n", "#k OWN = 1\n#k LONG = y\n1\n"}) {
        SCOPED_TRACE(init);
        write("out.txt", init);
        IRAFPointer out = open("out.txt", TMODE_UPDATE);
        tbhcal(tp, out);
        EXPECT_EQ(get(out, "LONG"), v300);
        tbtclo(out);
        out = open("out.txt");
        EXPECT_EQ(get(out, "LONG"), v300);
        EXPECT_EQ(get(out, "SHORT"), v300);
        tbtclo(out);
    }
    tbtclo(tp);
}

TEST_F(TextRoundTrip, CarriageReturnLineFeedEndsLines) {
    IRAFPointer tp = open_text("#k A = 5\r\n#c a i\r\n#c b ch*5\r\n1 xy\r\n2 \"z \"\r\n3 w \\\r\n\r\n");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    EXPECT_EQ(ctype(tbcnum(tp, 1)), DTYPE_INT);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2), 2);
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), "xy");
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 3), "w");
    EXPECT_EQ(tbhgti(tp, X("A")), 5);
    tbtclo(tp);
    tp = open_text("1 2\r\n3 4\r\n");
    EXPECT_EQ(ctype(tbcnum(tp, 2)), DTYPE_INT);
    EXPECT_EQ(geti(tp, tbcnum(tp, 2), 2), 4);
    tbtclo(tp);
    // The last line's CR, with no newline after it, ends the line too: the
    // parameter reads the same before and after the table is written anew.
    for (int pass = 0; pass < 2; pass++) {
        tp = pass == 0 ? open_text("#k A = x\r\n#k B = 1#y ro#\r", nullptr, TMODE_UPDATE) : open("t.txt");
        XCHAR v[80];
        tbhgtt(tp, X("B"), v, 79);
        EXPECT_EQ(s8(v), "1#y ro#") << pass;
        if (pass == 0) tbhadt(tp, X("C"), X("z"));  // written anew at close
        tbtclo(tp);
    }
}

TEST_F(TextRoundTrip, LeadingBlankOfAStringIsKept) {
    write("t.txt", "#c s ch*10\nx\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbeptt(tp, tbcnum(tp, 1), 1, X("  lead"));
    tbeptt(tp, tbcnum(tp, 1), 2, X("\tt"));
    tbtclo(tp);
    tp = open("t.txt");
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 1), "  lead");
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 2), "\tt");
    tbtclo(tp);
}

TEST_F(TextRoundTrip, FormatsThatDoNotFitTheTypeLoseNothing) {
    const struct {
        const char* text;
        int rows;
        double second;
    } cases[] = {
        {"#c a d %c\n#c b i\n1.5 1\n66 2\n3 3\n", 3, 66},
        {"#c a i %3b\n#c b i\n1 1\n2 2\n0 3\n", 3, 2},
        {"#c a d %5s\n1.25\n2.5\n", 2, 2.5},
        {"#c a i %x\n10\n255\n", 2, 255},
        {"#c a i %o\n10\n8\n", 2, 8},
        {"#c a d %b\n1\n0.5\n", 2, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IRAFPointer tp = open_text(c.text, nullptr, TMODE_UPDATE);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), c.rows);
        EXPECT_EQ(getd(tp, tbcnum(tp, 1), 2), c.second);
        std::string cell = gett(tp, tbcnum(tp, 1), 2);
        EXPECT_EQ(std::stod(cell), c.second) << cell;
        tbeptd(tp, tbcnum(tp, 1), c.rows + 1, 7);
        tbtclo(tp);
        tp = open("t.txt");
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), c.rows + 1) << text("t.txt");
        EXPECT_EQ(getd(tp, tbcnum(tp, 1), 2), c.second) << text("t.txt");
        EXPECT_EQ(getd(tp, tbcnum(tp, 1), c.rows + 1), 7);
        tbtclo(tp);
    }
}

TEST_F(TextRoundTrip, StaleTemporariesOfKilledRewritesAreRemoved) {
    // A child that made its temporary and died before the rename.
    const std::string stale = hrt_left_by_killed({path("t.txt"), "texttbl", "", HRT_REPLACE_FILE, ""});
    ASSERT_FALSE(stale.empty());
    std::string mine = hrt_replace_temp_name("texttbl", getpid(), "");
    std::string other = "texttblAb3dE9";  // not of this kind: no process named
    for (const std::string& n : {mine, other}) write(n, "x");
    ASSERT_TRUE(std::filesystem::exists(path(stale)));

    write("t.txt", "1 2\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 1, 3);
    tbtclo(tp);
    EXPECT_FALSE(std::filesystem::exists(path(stale)));
    EXPECT_TRUE(std::filesystem::exists(path(mine)));
    EXPECT_TRUE(std::filesystem::exists(path(other)));
    EXPECT_EQ(entries(), 3u);  // the table and the two kept files
}

// A column keeps its type and format through a write and a read whatever
// its name: columns named as a plain table names them (c1, c2, ...), without
// units, come back as they were written, each cell's text with them.
TEST_F(TextRoundTrip, TypesAndFormatsComeBackWhateverTheNames) {
    const struct {
        int type;
        const char* format;
        std::vector<std::string> cells;  // put as text
    } cases[] = {
        {-8, "", {"007", "+5"}},
        {-8, "", {"1e5", "12:30"}},
        {-8, "%-8s", {"ab", "c"}},
        {-10, "", {"1.50", "INDEF"}},
        {DTYPE_DOUBLE, "", {"1", "2"}},
        {DTYPE_DOUBLE, "%8.3f", {"1.5", "-2.25"}},
        {DTYPE_DOUBLE, "%12.3h", {"12:30:00.000", ""}},
        {DTYPE_INT, "%5d", {"1", "22"}},
        {DTYPE_INT, "", {"", ""}},
        {DTYPE_INT, "%12.4e", {"31031", "123456"}},
        {DTYPE_INT, "%8.2f", {"7", "-3"}},
        {-4, "", {}},
    };
    for (const auto& c : cases) {
        for (const char* other : {"", "x"}) {
            SCOPED_TRACE(std::to_string(c.type) + " " + c.format + (other[0] ? " with a string column" : ""));
            std::filesystem::remove(path("n.txt"));
            IRAFPointer tp = open("n.txt", TMODE_NEW);
            tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
            IRAFPointer cp = 0, cx = 0;
            tbcdef1(tp, cp, X("c1"), X(""), X(c.format), c.type, 1);
            if (other[0] != 0) tbcdef1(tp, cx, X("c2"), X(""), X(""), -3, 1);
            tbtcre(tp);
            std::vector<std::string> want;
            std::vector<double> values;
            for (size_t r = 0; r < c.cells.size(); r++) {
                int row = static_cast<int>(r) + 1;
                tbeptt(tp, cp, row, X(c.cells[r].c_str()));
                if (other[0] != 0) tbeptt(tp, cx, row, X(other));
                want.push_back(gett(tp, cp, row));
                values.push_back(getd(tp, cp, row));
            }
            std::string format = cformat(cp);
            tbtclo(tp);
            tp = open("n.txt");
            ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), other[0] ? 2 : 1) << text("n.txt");
            cp = tbcnum(tp, 1);
            EXPECT_EQ(ctype(cp), c.type) << text("n.txt");
            EXPECT_EQ(cformat(cp), format) << text("n.txt");
            int nrows = tbpsta(tp, TPAR_NROWS);
            EXPECT_EQ(nrows, static_cast<int>(c.cells.size())) << text("n.txt");
            for (int r = 1; r <= nrows && r <= static_cast<int>(want.size()); r++) {
                EXPECT_EQ(gett(tp, cp, r), want[static_cast<size_t>(r - 1)]) << r << "\n" << text("n.txt");
                EXPECT_EQ(getd(tp, cp, r), values[static_cast<size_t>(r - 1)]) << r << "\n" << text("n.txt");
            }
            tbtclo(tp);
        }
    }
}

// Values of a table without "#c" lines are kept as they are written: a
// column guessed as a string holds every word as written, whatever the
// words before it; a number is never cut; a rewrite writes back what was
// read.
TEST_F(TextRoundTrip, GuessedColumnsKeepTheWordsAsWritten) {
    const struct {
        const char* text;
        bool string;                     // column 1 is a string column, else a double one
        std::vector<std::string> cells;  // column 1 as text, trimmed
    } cases[] = {
        {"007 a\n012 b\nA12 c\n", true, {"007", "012", "A12"}},
        {"1234567890123456789 a\n1234567890123456788 b\nnone c\n", true,
         {"1234567890123456789", "1234567890123456788", "none"}},
        {"+5 a\nINDEF b\n1.50 c\nx d\n", true, {"+5", "INDEF", "1.50", "x"}},
        {"1.25 a\n7 b\n1e3 c\n12:30 d\nhello e\n", true, {"1.25", "7", "1e3", "12:30", "hello"}},
        {"-123:45.5 a\n", false, {"-123:45.5"}},
        {"1:30.5 a\n-123:45.5 b\n", false, {"1:30.5", "-123:45.5"}},
        {"1:02:03 a\n-123:04:05.25 b\n", false, {"1:02:03.00", "-123:04:05.25"}},
    };
    auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(' ');
        size_t b = s.find_last_not_of(' ');
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IRAFPointer tp = open_text(c.text, nullptr, TMODE_UPDATE);
        for (int pass = 0; pass < 2; pass++) {
            IRAFPointer cp = tbcnum(tp, 1);
            EXPECT_EQ(ctype(cp) < 0, c.string) << pass;
            if (!c.string) {
                EXPECT_EQ(ctype(cp), DTYPE_DOUBLE);
            }
            ASSERT_EQ(tbpsta(tp, TPAR_NROWS), static_cast<int>(c.cells.size()));
            for (size_t r = 0; r < c.cells.size(); r++)
                EXPECT_EQ(trim(gett(tp, cp, static_cast<int>(r) + 1)), c.cells[r]) << pass << " " << text("t.txt");
            if (pass == 0) tbeptt(tp, tbcnum(tp, 2), 1, X("z"));  // the table is written anew at close
            tbtclo(tp);
            if (pass == 0) tp = open("t.txt");
        }
    }
}

// A string cell's trailing blanks and tabs are kept, as its leading ones,
// in a table with "#c" lines and in one without.
TEST_F(TextRoundTrip, TrailingBlanksOfAStringAreKept) {
    const char* cells[] = {"two ", "x\t", " both  ", "a b\t ", "\t", "  "};
    for (const char* init : {"#c s ch*8 %-8s\n#c n i\nx 0\n", "x 0\n"}) {
        SCOPED_TRACE(init);
        write("t.txt", init);
        IRAFPointer tp = open("t.txt", TMODE_UPDATE);
        IRAFPointer added = 0;
        if (init[0] != '#') tbcdef1(tp, added, X("pad"), X(""), X(""), -8, 1);
        int col = init[0] == '#' ? 1 : 3;
        for (int r = 0; r < 6; r++) {
            tbeptt(tp, tbcnum(tp, col), r + 1, X(cells[r]));
            tbepti(tp, tbcnum(tp, 2), r + 1, r);
        }
        tbtclo(tp);
        tp = open("t.txt");
        for (int r = 0; r < 6; r++) EXPECT_EQ(gett(tp, tbcnum(tp, col), r + 1), cells[r]) << r << "\n" << text("t.txt");
        tbtclo(tp);
    }
}

// A string as long as a cell may hold, with quotes and backslashes that the
// writer escapes, is read back from a table without "#c" lines: its length
// is that of the value, not of the escaped word.
TEST_F(TextRoundTrip, LongStringsWithEscapesReadBack) {
    std::string v;
    while (v.size() < 1022) v += v.size() % 3 == 0 ? "\\" : v.size() % 3 == 1 ? "\"" : "a";
    write("t.txt", "x 1\n");
    IRAFPointer tp = open("t.txt", TMODE_UPDATE);
    IRAFPointer added = 0;
    tbcdef1(tp, added, X("c3"), X(""), X(""), -1022, 1);
    tbeptt(tp, tbcnum(tp, 3), 1, X(v.c_str()));
    tbeptt(tp, tbcnum(tp, 3), 2, X("a\\b"));
    tbtclo(tp);
    Caught e;
    tp = open_text(text("t.txt"), &e);
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 1), v);
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 2), "a\\b");
    tbtclo(tp);
}

// Comment lines that end in a backslash, wherever they stand, are written
// back so that they continue over no row: no row is lost, and the comment
// reads back as it was read (a blank after its backslash).
TEST_F(TextRoundTrip, CommentsEndingInABackslashContinueOverNoRow) {
    const struct {
        const char* text;
        const char* comment;  // the kept comment text
    } cases[] = {
        {"1 a\n2 b\n# two\\\\\n", "# two\\"},  // the last backslash continued by the end of the file
        {"1 a\n2 b\n# two\\\\", "# two\\\\"},    // no newline: nothing continues
        {"1 a\n2 b\n# one\\\n", "# one"},
        {"#c n i\n#c s ch*1\n1 a\n2 b\n# end\\\\\n", "# end\\"},
        {"# first\\\n# joined\n1 a\n2 b\n", "# first  joined\n"},
    };
    auto trimmed = [](const std::string& s) { return s.substr(0, s.find_last_not_of(" \n") + 1); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("t.txt", c.text);
        for (int rows = 2; rows <= 4; rows++) {
            IRAFPointer tp = open("t.txt", TMODE_UPDATE);
            ASSERT_EQ(tbpsta(tp, TPAR_NROWS), rows) << text("t.txt");
            EXPECT_EQ(geti(tp, tbcnum(tp, 1), 1), 1) << text("t.txt");
            EXPECT_EQ(trimmed(s8(tbtptr(tp, "test")->comment_buf.data())), trimmed(c.comment));
            tbepti(tp, tbcnum(tp, 1), rows + 1, rows + 1);
            tbtclo(tp);
        }
    }
}

// Seeded random tables of plain column names (the kind whose "#c" lines a
// writer may leave out): every column's type and format, and every cell,
// read back as written, after a new table's write and after a rewrite.
TEST_F(TextRoundTrip, RandomTablesReadBackAsWritten) {
    std::mt19937 rng(20261217);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* pieces[] = {"0", "7", "007", "+5", "-", "1.50", "e", "E3", ":", "12:30", " ", "\t", "\"", "'", "\\",
                            "#", ",", "INDEF", "yes", "x", "A12", "none", "1e5", "-0"};
    const char* int_formats[] = {"", "%5d", "%-7d", "%12.4e", "%8.2f", "%g", "%3d"};
    const char* double_formats[] = {"", "%8.3f", "%-12.4g", "%10.2e", "%12.2h", "%9.1m", "%5d"};
    const char* string_formats[] = {"", "%-12s", "%12s", "%-3s"};
    for (int table = 0; table < 60; table++) {
        SCOPED_TRACE(table);
        std::filesystem::remove(path("r.txt"));
        IRAFPointer tp = open("r.txt", TMODE_NEW);
        tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
        int ncols = 1 + pick(4), nrows = pick(5);
        std::vector<IRAFPointer> cols(static_cast<size_t>(ncols));
        for (int j = 0; j < ncols; j++) {
            int kind = pick(3);
            int type = kind == 0 ? DTYPE_INT : kind == 1 ? DTYPE_DOUBLE : -(1 + pick(12));
            const char* fmt = kind == 0 ? int_formats[pick(7)] : kind == 1 ? double_formats[pick(7)] : string_formats[pick(4)];
            tbcdef1(tp, cols[static_cast<size_t>(j)], X(("c" + std::to_string(j + 1)).c_str()), X(""), X(fmt), type, 1);
        }
        tbtcre(tp);
        for (int r = 1; r <= nrows; r++) {
            for (int j = 0; j < ncols; j++) {
                IRAFPointer cp = cols[static_cast<size_t>(j)];
                int type = ctype(cp);
                if (type == DTYPE_INT) {
                    const int ints[] = {0, 7, -1, 31031, 123456, 2147483647, -2147483647, INDEF_INT};
                    tbepti(tp, cp, r, ints[pick(8)]);
                } else if (type == DTYPE_DOUBLE) {
                    const double ds[] = {0.0, 1.5, -2.25, 1e300, 1.0 / 3, 12.5, -123.7583, 5.0, INDEF_DOUBLE};
                    tbeptd(tp, cp, r, ds[pick(9)]);
                } else {
                    std::string v;
                    for (int k = pick(4); k >= 0; k--) v += pieces[pick(24)];
                    tbeptt(tp, cp, r, X(v.c_str()));
                }
            }
        }
        struct Col {
            int type;
            std::string format;
            std::vector<double> d;
            std::vector<std::string> t;
        };
        std::vector<Col> want;
        for (int j = 0; j < ncols; j++) {
            IRAFPointer cp = cols[static_cast<size_t>(j)];
            Col c{ctype(cp), cformat(cp), {}, {}};
            for (int r = 1; r <= nrows; r++) {
                if (c.type < 0)
                    c.t.push_back(gett(tp, cp, r));
                else
                    c.d.push_back(getd(tp, cp, r));
            }
            want.push_back(c);
        }
        tbtclo(tp);
        for (int pass = 0; pass < 2; pass++) {
            tp = open("r.txt", pass == 0 ? TMODE_UPDATE : TMODE_READ);
            ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), ncols) << text("r.txt");
            ASSERT_EQ(tbpsta(tp, TPAR_NROWS), nrows) << text("r.txt");
            for (int j = 0; j < ncols; j++) {
                IRAFPointer cp = tbcnum(tp, j + 1);
                const Col& c = want[static_cast<size_t>(j)];
                EXPECT_EQ(ctype(cp), c.type) << j << "\n" << text("r.txt");
                EXPECT_EQ(cformat(cp), c.format) << j << "\n" << text("r.txt");
                for (int r = 1; r <= nrows; r++) {
                    if (c.type < 0)
                        EXPECT_EQ(gett(tp, cp, r), c.t[static_cast<size_t>(r - 1)]) << j << " " << r << "\n" << text("r.txt");
                    else
                        EXPECT_EQ(getd(tp, cp, r), c.d[static_cast<size_t>(r - 1)]) << j << " " << r << "\n" << text("r.txt");
                }
            }
            // Written anew: a change to a cell is changed back.
            if (pass == 0 && nrows > 0) {
                IRAFPointer cp = tbcnum(tp, 1);
                if (want[0].type < 0) {
                    tbeptt(tp, cp, 1, X(want[0].t[0].c_str()));
                } else {
                    tbeptd(tp, cp, 1, want[0].d[0]);
                }
            }
            tbtclo(tp);
        }
    }
}

}  // namespace

// A text parameter of a text table reads back as text and whole, whatever
// its first word looks like: added, put over an existing one, copied into
// another text table, and after the file is written and read again. Blanks
// around a value are dropped as in every table.
TEST_F(TextRoundTrip, TextParametersStayWholeText) {
    struct Case {
        const char* given;
        const char* back;
    };
    const Case cases[] = {
        {"1e5 rest", "1e5 rest"},
        {"1e5 /k+5z,12:30  bi\\,...", "1e5 /k+5z,12:30  bi\\,..."},
        {"12", "12"},
        {"-0", "-0"},
        {"12:30:15.5", "12:30:15.5"},
        {"INDEF", "INDEF"},
        {"INDEFI", "INDEFI"},
        {"+.5 x", "+.5 x"},
        {" lead", "lead"},
        {"trail ", "trail"},
        {"  \"ok abc", "\"ok abc"},    // blanks before a quote too
        {" 'it is", "'it is"},
        {"a / b", "a / b"},
        {"quote\"d", "quote\"d"},
        {"it's", "it's"},
        {"back\\slash", "back\\slash"},
        {"a # b", "a # b"},
        {"yes", "yes"},
        {"NGC 1234", "NGC 1234"},
        {"", ""},
    };
    auto get = [](IRAFPointer tp, const char* kw, int& dtype) {
        int parnum;
        tbhfkw(tp, X(kw), parnum);
        std::vector<XCHAR> v = tbh_whole_value(tp, parnum, dtype);
        std::vector<XCHAR> buf(1001);
        tbhgtt(tp, X(kw), buf.data(), 1000);
        EXPECT_EQ(s8(buf.data()), s8(v.data()));
        return s8(buf.data());
    };
    auto check = [&](IRAFPointer tp, const char* kw, const Case& c, const std::string& where,
                     const char* file = "p.txt") {
        int dtype = 0;
        EXPECT_EQ(get(tp, kw, dtype), c.back) << where << "\n" << text(file);
        EXPECT_EQ(dtype, DTYPE_CHAR) << where << "\n" << text(file);
    };
    std::string longer(80, 'x');
    for (const std::string& tail : {std::string(), " " + longer}) {
        for (const Case& c0 : cases) {
            std::string given = c0.given + (c0.given[0] != 0 ? tail : std::string());
            std::string back = c0.back + (c0.given[0] != 0 ? tail : std::string());
            if (!tail.empty() && back != given) continue;  // blanks at the end are not the end any more
            Case c{given.c_str(), back.c_str()};
            SCOPED_TRACE("value [" + given + "]");
            write("p.txt", "#k PUT = x\n1 2\n");
            IRAFPointer tp = open("p.txt", TMODE_UPDATE);
            tbhadt(tp, X("ADDED"), X(c.given));
            tbhptt(tp, X("PUT"), X(c.given));
            check(tp, "ADDED", c, "added");
            check(tp, "PUT", c, "put");
            tbtclo(tp);
            tp = open("p.txt");
            check(tp, "ADDED", c, "added, read again");
            check(tp, "PUT", c, "put, read again");
            for (const char* init : {"1\n", "#k OWN = 1\n#k PUT = y\n1\n"}) {
                write("out.txt", init);
                IRAFPointer out = open("out.txt", TMODE_UPDATE);
                tbhcal(tp, out);
                tbtclo(out);
                out = open("out.txt");
                check(out, "ADDED", c, std::string("copied into ") + init, "out.txt");
                check(out, "PUT", c, std::string("copied into ") + init, "out.txt");
                tbtclo(out);
            }
            tbtclo(tp);
        }
    }
}

// A real or double parameter of a negative zero keeps its sign and its
// type through the file: added, put over an existing one and read again.
TEST_F(TextRoundTrip, NegativeZeroParametersKeepTheirSign) {
    write("z.txt", "#k PUTD = 1.5\n#k PUTR = 1.5\n1 2\n");
    IRAFPointer tp = open("z.txt", TMODE_UPDATE);
    tbhadd(tp, X("ADDD"), -0.0);
    tbhadr(tp, X("ADDR"), -0.0f);
    tbhptd(tp, X("PUTD"), -0.0);
    tbhptr(tp, X("PUTR"), -0.0f);
    tbtclo(tp);
    tp = open("z.txt");
    for (const char* kw : {"ADDD", "ADDR", "PUTD", "PUTR"}) {
        SCOPED_TRACE(kw);
        int parnum, dtype;
        tbhfkw(tp, X(kw), parnum);
        tbh_whole_value(tp, parnum, dtype);
        EXPECT_EQ(dtype, DTYPE_DOUBLE) << text("z.txt");
        EXPECT_TRUE(std::signbit(tbhgtd(tp, X(kw)))) << text("z.txt");
        EXPECT_TRUE(std::signbit(tbhgtr(tp, X(kw)))) << text("z.txt");
    }
    tbtclo(tp);
}
