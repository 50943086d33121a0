// Opening text tables: columns inferred from the data or taken from "#c"
// lines, values, keyword and comment lines, and the files that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/text/tests/text_fixture.h"
#include "lib/tbtables/text/text.h"

namespace {

using TextRead = TextTable;

// With no "#c" line, each word of the row founds a column named by position. An int or a double
// gets one character more than its word, as room for a sign: "5" gives width 2 and "1.5" gives
// width 4. A string gets just its length, and its type is that length negated, so "abc" is -3.
TEST_F(TextRead, PlainColumnsAreInferred) {
    IRAFPointer tp = open_text("5 1.5 abc\n");
    EXPECT_EQ(tbpsta(tp, TPAR_TABLE_TYPE), TKIND_TEXT);
    EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_TEXT_PLAIN);
    ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), 3);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
    const struct {
        const char* name;
        int type;
        const char* format;
    } want[] = {{"c1", DTYPE_INT, "%2d"}, {"c2", DTYPE_DOUBLE, "%4.2g"}, {"c3", -3, "%-3s"}};
    // Column numbers count from 1, the expected values from 0, hence j - 1 below.
    for (int j = 1; j <= 3; j++) {
        IRAFPointer cp = tbcnum(tp, j);
        EXPECT_EQ(cname(cp), want[j - 1].name);
        EXPECT_EQ(ctype(cp), want[j - 1].type);
        EXPECT_EQ(cformat(cp), want[j - 1].format);
        EXPECT_EQ(cunits(cp), "");
    }
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 1), 5);
    EXPECT_EQ(getd(tp, tbcnum(tp, 2), 1), 1.5);
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 1), "abc");
    // A number read as text passes through the column's format, so the result is padded on the
    // left to the width of "%4.2g".
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), " 1.5");
    // 4 + 2 + 2 units: double, int, string of 3.
    EXPECT_EQ(tbpsta(tp, TPAR_ROWLEN_CHARS), 8);
    EXPECT_EQ(tbpsta(tp, TPAR_USED_ROWLEN_CHARS), 8);
    tbtclo(tp);
}

// The first row only proposes the types; a later word that does not fit changes the whole column,
// from int to double or from a number to a string. Cells already read have to follow: the 1 of row
// 1 must come out as 1.0 once row 2 brings 1.5.
TEST_F(TextRead, LaterRowsWidenColumns) {
    IRAFPointer tp = open_text("1 2 ab\n1.5 x abcdef\n");
    IRAFPointer c1 = tbcnum(tp, 1), c2 = tbcnum(tp, 2), c3 = tbcnum(tp, 3);
    EXPECT_EQ(ctype(c1), DTYPE_DOUBLE);
    EXPECT_EQ(cformat(c1), "%4.2g");
    EXPECT_EQ(getd(tp, c1, 1), 1.0);
    EXPECT_EQ(getd(tp, c1, 2), 1.5);
    // Both words have one character, yet the string is 2 wide: that is the width a one-digit int
    // column has, sign included, before "x" makes it a string.
    EXPECT_EQ(ctype(c2), -2);
    EXPECT_EQ(gett(tp, c2, 1), "2");
    EXPECT_EQ(gett(tp, c2, 2), "x");
    EXPECT_EQ(ctype(c3), -6);
    EXPECT_EQ(cformat(c3), "%-6s");
    EXPECT_EQ(gett(tp, c3, 1), "ab");
    tbtclo(tp);

    // A column of numbers that turns out to hold strings keeps every word
    // as written.
    tp = open_text("1.25\nhello\nINDEF\n");
    c1 = tbcnum(tp, 1);
    EXPECT_EQ(ctype(c1), -5);
    EXPECT_EQ(gett(tp, c1, 1), "1.25");
    EXPECT_EQ(gett(tp, c1, 2), "hello");
    // In a string column INDEF is an ordinary word and comes back as text, not as a null.
    EXPECT_EQ(gett(tp, c1, 3), "INDEF");
    tbtclo(tp);

    // INDEF leaves an int column an int column.
    tp = open_text("1\nINDEF\n22\n");
    c1 = tbcnum(tp, 1);
    EXPECT_EQ(ctype(c1), DTYPE_INT);
    EXPECT_EQ(geti(tp, c1, 2), INDEF_INT);
    // The width comes from the null as well: INDEF has five characters, more than 22 needs with
    // its sign.
    EXPECT_EQ(cformat(c1), "%5d");
    tbtclo(tp);
}

// A first row holding only nulls still has to settle a type. INDEF alone gives a double column and
// INDEFI an int one, and the plain integers of row 2 do not change that choice.
TEST_F(TextRead, NumbersAndNulls) {
    IRAFPointer tp = open_text("12:30:15.5 INDEF INDEFI 1.5\n1 2 3 12:30\n");
    IRAFPointer c1 = tbcnum(tp, 1), c2 = tbcnum(tp, 2), c3 = tbcnum(tp, 3), c4 = tbcnum(tp, 4);
    EXPECT_EQ(ctype(c1), DTYPE_DOUBLE);
    // "12:30:15.5" has ten characters and one decimal; a place for the sign makes 11.1, and the
    // colons choose code h. The bare 1 in the next row leaves the format as it is.
    EXPECT_EQ(cformat(c1), "%11.1h");
    EXPECT_DOUBLE_EQ(getd(tp, c1, 1), 12.5 + 15.5 / 3600);
    EXPECT_EQ(gett(tp, c1, 1), " 12:30:15.5");
    EXPECT_EQ(ctype(c2), DTYPE_DOUBLE);
    EXPECT_EQ(getd(tp, c2, 1), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp, c2, 1), "INDEF");
    EXPECT_EQ(getd(tp, c2, 2), 2.0);
    EXPECT_EQ(ctype(c3), DTYPE_INT);
    EXPECT_EQ(geti(tp, c3, 1), INDEF_INT);
    EXPECT_EQ(geti(tp, c3, 2), 3);
    // A value in minutes joins a general column: code m, fewer digits.
    EXPECT_EQ(ctype(c4), DTYPE_DOUBLE);
    EXPECT_EQ(cformat(c4), "%8.1m");
    // 12:30 is read as 12 + 30/60 = 12.5, although the column began with an ordinary decimal
    // number.
    EXPECT_DOUBLE_EQ(getd(tp, c4, 2), 12.5);
    tbtclo(tp);
}

// An integer above 2147483647 in size makes its column double whether it stands in the first row
// or a later one. The values here are exact as doubles, so they can be compared with plain
// equality.
TEST_F(TextRead, IntegersBeyondAnIntAreDoubles) {
    IRAFPointer tp = open_text("12345678901 7\n");
    IRAFPointer c1 = tbcnum(tp, 1);
    EXPECT_EQ(ctype(c1), DTYPE_DOUBLE);
    EXPECT_EQ(getd(tp, c1, 1), 12345678901.0);
    EXPECT_EQ(gett(tp, c1, 1), " 12345678901");  // room for a sign, as for ints
    // The type is settled column by column: the large number beside it leaves this one an int.
    EXPECT_EQ(ctype(tbcnum(tp, 2)), DTYPE_INT);
    tbtclo(tp);
    tp = open_text("1\n-3000000000\n2147483647\n");
    c1 = tbcnum(tp, 1);
    EXPECT_EQ(ctype(c1), DTYPE_DOUBLE);
    EXPECT_EQ(getd(tp, c1, 1), 1.0);
    EXPECT_EQ(getd(tp, c1, 2), -3000000000.0);
    EXPECT_EQ(getd(tp, c1, 3), 2147483647.0);
    tbtclo(tp);
    // A defined int column cannot hold it: the cell is null, never garbage.
    tp = open_text("#c n i\n12345678901\n42\n");
    // A type given by "#c" is fixed, so the column is not turned into a double as an inferred one
    // would be. Only the cell that does not fit is lost; the 42 in the next row is still read.
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 1), INDEF_INT);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2), 42);
    tbtclo(tp);
}

// Without the C++ escapes, row 2 of the file is "O'Brien" 'O\'Brien' 1 # it's. Quotes join words
// and are dropped, the other kind of quote may stand inside them, and a backslash keeps the same
// kind from closing the string. The apostrophe after # must not open a string, or the line would
// be refused as unfinished.
TEST_F(TextRead, WordsQuotesAndComments) {
    IRAFPointer tp = open_text("a \"x y\" b # remark\n\"O'Brien\" 'O\\'Brien' 1 # it's\n");
    ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), 3);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), "x y");
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 1), "b");
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 2), "O'Brien");
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 2), "O'Brien");
    tbtclo(tp);
    // Stretches of blanks belong to the column after them.
    tp = open_text("   12   345\n");
    EXPECT_EQ(cformat(tbcnum(tp, 1)), "%5d");
    // The three blanks and three digits make six characters, but the width is 5: one blank counts
    // as the gap between the columns. The first column has no such gap, so its three blanks and
    // two digits all count.
    EXPECT_EQ(cformat(tbcnum(tp, 2)), "%5d");
    tbtclo(tp);
    // A backslash at the end of a line joins the next line to it, so the 3 becomes the third
    // column of row 1 and not the start of row 2.
    tp = open_text("1 2 \\\n3\n");
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 3);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
    tbtclo(tp);
}

// The fields after "#c" are name, type, format and units, and those at the end may be left out: a
// name alone gives a double with format "%25.16g" and no units. Fortran formats are turned into C
// ones, A4 into "%-4s" and I5.3 into "%05d". Type b is held as a string of 8, s as an int, and the
// word after the units is ignored.
TEST_F(TextRead, ColumnDefinitions) {
    IRAFPointer tp = open_text(
        "# a table\n#c flux r %8.3f Jy\n#C name\n#c n ch*4 A4\n#c flag b\n#c cnt s I5.3 \"counts per s\" more\n"
        "#c \"my col\" d\n1.5 2.5 abcdef yes 7 8\n");
    EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_TEXT_COLDEFS);
    ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), 6);
    const struct {
        const char* name;
        int type;
        const char* format;
        const char* units;
    } want[] = {{"flux", DTYPE_DOUBLE, "%8.3f", "Jy"}, {"name", DTYPE_DOUBLE, "%25.16g", ""},
                {"n", -4, "%-4s", ""},                {"flag", -8, "%-8s", ""},
                {"cnt", DTYPE_INT, "%05d", "counts per s"}, {"my col", DTYPE_DOUBLE, "%25.16g", ""}};
    for (int j = 1; j <= 6; j++) {
        IRAFPointer cp = tbcnum(tp, j);
        EXPECT_EQ(cname(cp), want[j - 1].name) << j;
        EXPECT_EQ(ctype(cp), want[j - 1].type) << j;
        EXPECT_EQ(cformat(cp), want[j - 1].format) << j;
        EXPECT_EQ(cunits(cp), want[j - 1].units) << j;
    }
    EXPECT_EQ(gett(tp, tbcnum(tp, 1), 1), "   1.500");
    // The defined length of 4 cuts "abcdef" without an error.
    EXPECT_EQ(gett(tp, tbcnum(tp, 3), 1), "abcd");
    EXPECT_EQ(gett(tp, tbcnum(tp, 4), 1), "yes");
    int b;
    // The column holds the word "yes"; reading it as a boolean turns the word into 1.
    tbegtb(tp, tbcnum(tp, 4), 1, b);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(gett(tp, tbcnum(tp, 5), 1), "00007");
    IRAFPointer cp = 0;
    // Column names are found without regard to case.
    tbcfnd1(tp, X("MY COL"), cp);
    EXPECT_EQ(cp, tbcnum(tp, 6));
    tbtclo(tp);
}

// Commas separate values, and nothing between two of them is a null: "1, , x" gives 1, null and
// "x". A lone comma still makes a row, with its cells null. The comma after a number ends it, but
// one that touches a string word stays part of it, as in "ab,".
TEST_F(TextRead, ShortRowsAndCommas) {
    IRAFPointer tp = open_text("#c a i\n#c b d\n#c c ch*5\n1, , x\n,\n4 5.5 ab,\n");
    IRAFPointer a = tbcnum(tp, 1), b = tbcnum(tp, 2), c = tbcnum(tp, 3);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 3);
    EXPECT_EQ(geti(tp, a, 1), 1);
    EXPECT_EQ(getd(tp, b, 1), INDEF_DOUBLE);
    EXPECT_EQ(gett(tp, c, 1), "x");
    EXPECT_EQ(geti(tp, a, 2), INDEF_INT);
    EXPECT_EQ(gett(tp, c, 2), "");
    EXPECT_EQ(getd(tp, b, 3), 5.5);
    EXPECT_EQ(gett(tp, c, 3), "ab,");
    tbtclo(tp);
    // A row shorter than the first is filled up with nulls; a longer one is refused, as
    // RefusedFiles shows.
    tp = open_text("1 2 3\n4\n");
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2), 4);
    EXPECT_EQ(geti(tp, tbcnum(tp, 2), 2), INDEF_INT);
    EXPECT_EQ(geti(tp, tbcnum(tp, 3), 2), INDEF_INT);
    tbtclo(tp);
}

// "#k" lines may stand between data lines: they are numbered in the order of the file and add no
// row. The type of a parameter follows from its value: 1 is an int, a quoted text is char, 12.5 is
// a double.
TEST_F(TextRead, KeywordAndCommentLines) {
    IRAFPointer tp = open_text(
        "# made by hand\n#k A = 1\n#k OBJECT = 'NGC 1234'\n1 2\n#k HISTORY made by hand\n"
        "#k EXPOSURETIME = 12.5 / seconds\n3 4\n");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), 4);
    EXPECT_EQ(tbhgtd(tp, X("A")), 1.0);
    EXPECT_EQ(tbhgti(tp, X("a")), 1);
    // The keyword EXPOSURETIME is cut to its first eight characters, and is found and listed under
    // that shorter name.
    EXPECT_EQ(tbhgtd(tp, X("EXPOSURE")), 12.5);
    XCHAR text[81], kw[81];
    tbhgtt(tp, X("OBJECT"), text, 80);
    EXPECT_EQ(s8(text), "NGC 1234");
    tbhgcm(tp, X("EXPOSURE"), text, 80);
    // The comment of a parameter is returned with its slash.
    EXPECT_EQ(s8(text), "/ seconds");
    int dtype;
    tbhgnp(tp, 1, kw, dtype, text);
    EXPECT_EQ(s8(kw), "A");
    EXPECT_EQ(dtype, DTYPE_INT);
    tbhgnp(tp, 2, kw, dtype, text);
    EXPECT_EQ(dtype, DTYPE_CHAR);
    tbhgnp(tp, 3, kw, dtype, text);
    EXPECT_EQ(s8(kw), "HISTORY");
    EXPECT_EQ(s8(text), "made by hand");
    tbhgnp(tp, 4, kw, dtype, text);
    EXPECT_EQ(s8(kw), "EXPOSURE");
    EXPECT_EQ(dtype, DTYPE_DOUBLE);
    tbtclo(tp);

    // Only comments and keywords: a plain table with no columns and no rows.
    tp = open_text("# hello\n#k A = 1\n\n");
    EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_TEXT_PLAIN);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 0);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 0);
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), 1);
    tbtclo(tp);
    // An empty file opens as a table without columns; it is not an error.
    tp = open_text("");
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 0);
    tbtclo(tp);

    // More keyword lines than maxpar reserved.
    std::string many;
    for (int k = 1; k <= 300; k++) many += "#k K" + std::to_string(k) + " = " + std::to_string(k) + "\n";
    tp = open_text(many + "1\n");
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), 300);
    EXPECT_GE(tbpsta(tp, TPAR_MAXPAR), 300);
    EXPECT_EQ(tbhgti(tp, X("K300")), 300);
    tbtclo(tp);
}

// Enough rows that storage has to hold thousands of them; reading the first and the last shows
// that both ends are kept.
TEST_F(TextRead, ManyRows) {
    std::string text;
    for (int r = 1; r <= 2500; r++) text += std::to_string(r) + " row" + std::to_string(r) + "\n";
    IRAFPointer tp = open_text(text);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2500);
    EXPECT_GE(tbpsta(tp, TPAR_ALLOC_ROWS), 2500);
    EXPECT_EQ(geti(tp, tbcnum(tp, 1), 2500), 2500);
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 2500), "row2500");
    EXPECT_EQ(gett(tp, tbcnum(tp, 2), 1), "row1");
    // The limit is the number of rows, not the number allocated, which may be larger. Reading
    // beyond it is an error and not a null.
    Caught e = catch_tb([&] { geti(tp, tbcnum(tp, 1), 2501); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
    tbtclo(tp);
}

TEST_F(TextRead, RefusedFiles) {
    // One character over the longest string allowed. It is refused even in the "ch*10" column
    // below, where a shorter word would merely be cut.
    const std::string wide(DTYPE_STRING_MAX + 1, 'w');
    const struct {
        std::string text;
        int code;
        std::string msg;
    } cases[] = {
        {"a 'b c\n", TERR_GENERAL, "tbzlin:  newline within string"},
        {"1 2\n#c a d\n", TERR_GENERAL, "tbtopn:  column definitions must precede all data lines"},
        {"#c a d\n1\n#c b d\n", TERR_GENERAL, "tbtopn:  column definitions must precede all data lines"},
        {"SIMPLE  =                    T\n", TERR_GENERAL, "file is an image header, not a table"},
        {"1 2\n3 4 5\n", TERR_GENERAL, "column found in line 2 that was not defined in first row"},
        {"1 , 3\n", TERR_GENERAL, "column found in line 1 that was not defined in first row"},
        {"#c a\n# x\n1 2\n", TERR_GENERAL, "column was found that was not explicitly defined (line 3)"},
        {"#c a ch*10\n" + wide + "\n", TERR_GENERAL,
         "string in line 2 is too long for a table; the maximum is 1022"},
        {"x\n" + wide + "\n", TERR_GENERAL, "string in line 2 is too long for a table; the maximum is 1022"},
        {"#c  \n", TERR_GENERAL, "could not read column name"},
        {"#c a q\n", TERR_BAD_DATATYPE, "tbbtyp:  bad data type"},
        {"#c a ch*1023\n", TERR_BAD_DATATYPE, "char string column can't be that wide"},
        {"#k A = " + std::string(TBZ_LINE_MAX, 'v') + "\n1\n", TERR_GENERAL,
         "Unknown table type, or line too long for text file."},
        {"#c a d " + std::string(TBZ_LINE_MAX, 'v') + "\n1\n", TERR_GENERAL,
         "Unknown table type, or line too long for text file."},
        {"1 " + std::string(TBZ_LINE_MAX / 2, 'v') + " \\\n" + std::string(TBZ_LINE_MAX / 2, 'w') + "\n",
         TERR_GENERAL, "Unknown table type, or line too long for text file."},
    };
    for (const auto& c : cases) {
        Caught e;
        // Update mode is used because only there could a failed open write the file back.
        IRAFPointer tp = open_text(c.text, &e, TMODE_UPDATE);
        EXPECT_EQ(e.code, c.code) << c.text.substr(0, 40);
        EXPECT_EQ(e.msg, c.msg) << c.text.substr(0, 40);
        EXPECT_EQ(tp, 0);
        EXPECT_EQ(text("t.txt"), c.text);  // a failed open never writes
    }
    Caught e = catch_tb([&] { open("missing.txt"); });
    EXPECT_EQ(e.code, TERR_GENERAL);
}

// A word of an int column is read as the number it begins with, rounded
// when it has a fraction or an exponent (as an e or f format writes an int).
TEST_F(TextRead, IntColumnWordsWithFractionsOrExponents) {
    // Halves round away from zero, so -2.5 gives -3. 1e10 is a number but exceeds an int and
    // becomes null, as does "x", which begins with no number. A Fortran d exponent is understood:
    // 1.2d2 is 120.
    const struct {
        const char* word;
        int value;
    } cases[] = {{"3.1031e+04", 31031}, {"7.00", 7},        {"-2.5", -3},         {"12abc", 12},
                 {"1e10", INDEF_INT},   {"4.5E1", 45},      {"2147483647", 2147483647}, {"x", INDEF_INT},
                 {"INDEFI", INDEF_INT}, {"1.2d2", 120}};
    std::string file = "#c n i e12.4\n";
    for (const auto& c : cases) file += std::string(c.word) + "\n";
    IRAFPointer tp = open_text(file);
    // Words that give a null still count as rows, so there are as many rows as cases and r stays
    // in step below.
    ASSERT_EQ(tbpsta(tp, TPAR_NROWS), static_cast<int>(std::size(cases)));
    EXPECT_EQ(cformat(tbcnum(tp, 1)), "%12.4e");
    int r = 1;
    for (const auto& c : cases) EXPECT_EQ(geti(tp, tbcnum(tp, 1), r++), c.value) << c.word;
    tbtclo(tp);
}

// A row is a line of values. Data lines without a word (a lone backslash,
// or one that continues onto an empty line) define no column and make no
// row: written again, such a row would be an empty line, which is none. A
// text table without columns is given no row.
TEST_F(TextRead, LinesWithoutAWordMakeNoRow) {
    // Without the C++ escapes these are two backslashes and an empty line, one backslash, two
    // lines of one backslash each, and the first again after a comment.
    for (const char* text : {"\\\\\n\n", "\\\n", "\\\n\\\n", "# a\n\\\\\n\n"}) {
        SCOPED_TRACE(text);
        IRAFPointer tp = open_text(text, nullptr, TMODE_UPDATE);
        EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 0);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 0);
        // Asking for rows must fail while the table has no column.
        EXPECT_NE(catch_tb([&] { tbtwer(tp, 2); }).code, 0);
        tbtclo(tp);
        // Reading the file again shows that the update and close left no row behind either.
        tp = open("t.txt");
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 0);
        tbtclo(tp);
    }
}

// A text file holds one table and no extensions: a name that chooses an
// extension is refused for every operation, whatever the file is called,
// and the file stays as it was.
TEST_F(TextRead, ExtensionsOfATextFileAreRefused) {
    const std::string rows = "1 2\n3 4\n";
    write("x.fits", rows);
    // Both files hold the same rows, so the outcome depends on the contents and not on the ending
    // of the name.
    write("t.txt", rows);
    for (const char* name : {"x.fits[1]", "x.fits[0]", "x.fits[3]", "x.fits[EVENTS,2]", "x.fits[1,overwrite]",
                             "t.txt[3]", "t.txt[EVENTS]", "x.fits[1][r:c1=1]"}) {
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            IRAFPointer tp = 0;
            Caught e = catch_tb([&] { tp = tbtopn(X(path(name).c_str()), mode, 0); });
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_NE(e.msg.find("holds no extensions"), std::string::npos) << e.msg;
            // Reached only if the open wrongly succeeds; closing then keeps the table from staying
            // open during the next cases.
            if (e.code == 0) tbtclo(tp);
            EXPECT_EQ(text("x.fits"), rows);
            EXPECT_EQ(text("t.txt"), rows);
        }
        // A copy must refuse the input name before it creates the output.
        Caught e = catch_tb([&] { tbtcpy(X(path(name).c_str()), X(path("out.txt").c_str())); });
        EXPECT_NE(e.msg.find("holds no extensions"), std::string::npos) << name << ": " << e.msg;
        EXPECT_FALSE(std::filesystem::exists(path("out.txt"))) << name;
    }
    for (const char* name : {"n.txt[2]", "n.txt[EVENTS]"}) {
        SCOPED_TRACE(name);
        IRAFPointer tp = 0;
        // The refusal may come at any of the three steps, so one catch covers them all, and tp may
        // already hold a table when it does.
        Caught e = catch_tb([&] {
            tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
            tbpset(tp, TPAR_TABLE_TYPE, TKIND_TEXT);
            tbtcre(tp);
        });
        EXPECT_NE(e.msg.find("holds no extensions"), std::string::npos) << e.msg;
        // Closes the table only if the failed creation has left one open.
        if (tb_table_or_null(tp) != nullptr) tbtclo(tp);
        EXPECT_FALSE(std::filesystem::exists(path("n.txt")));
    }
    // Selectors alone choose no extension.
    IRAFPointer tp = open("x.fits[r:c1=3]");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
    tbtclo(tp);
}

}  // namespace
