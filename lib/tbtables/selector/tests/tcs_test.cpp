// Column selectors: names, patterns, negation, list files and array
// sections against a small table, and through open.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lib/tbtables/selector/tcs.h"
#include "lib/tbtables/selector/tests/selfixture.h"

namespace {

// Keeps the ten-row table of the base fixture open for reading during a test. The helpers compile
// a column selector into descriptors, then close them; a descriptor is turned back into its column
// by tcscolumn.
class ColSel : public SelTable {
protected:
    void SetUp() override {
        SelTable::SetUp();
        tp_ = open();
    }
    void TearDown() override {
        tbtclo(tp_);
        SelTable::TearDown();
    }
    // The selected column names, joined by blanks.
    std::string cols(const std::string& sel, int maxcols = 10) {
        // The array has ten places, so maxcols must not be above 10.
        int descrip[10] = {};
        int n = -1;
        tcsopen(tp_, X(sel.c_str()), descrip, n, maxcols);
        std::string out;
        for (int i = 0; i < n; i++) {
            XCHAR name[80];
            tbcigt(tcscolumn(descrip[i]), CPAR_NAME, name, 79);
            out += (i ? " " : "") + s8(name);
        }
        tcsclose(descrip, n);
        return out;
    }
    // Returns the error raised by opening the selector; a selector that is accepted has its
    // descriptors closed again and gives code 0.
    Caught fails(const std::string& sel) {
        return catch_tb([&] {
            int descrip[10] = {};
            int n = 0;
            tcsopen(tp_, X(sel.c_str()), descrip, n, 10);
            tcsclose(descrip, n);
        });
    }
    IRAFPointer tp_ = 0;
};

// The expected text also fixes the order: columns come in the order of the selector, and a pattern
// adds its matches in table order, leaving out those already chosen, so x,* gives x first and then
// the other four. A ! negates only at the very front, where it covers the whole list; in
// flux,!name it changes nothing. Case is ignored, and quotes or a backslash take the special
// meaning from a star.
TEST_F(ColSel, SelectsColumns) {
    struct Case {
        const char* sel;
        const char* cols;
    } cases[] = {
        {"", "flux name mask x sky"},
        {"!", ""},
        {"~", ""},
        {"!flux,name", "mask x sky"},
        {"! flux name", "mask x sky"},
        {"flux,!name", "flux name"},
        {"x flux", "x flux"},
        {"X,FLUX", "x flux"},
        {"x,x,x", "x"},
        {"nosuch", ""},
        {"nosuch,x", "x"},
        {"*a*", "name mask"},
        {"m*", "mask"},
        {"?", "x"},
        {"[fx]*", "flux x"},
        {"{F}*", "flux"},
        {"x,*", "x flux name mask sky"},
        {"!*a*", "flux x sky"},
        {"'x'", "x"},
        {"'*'", ""},
        {"fl\\ux", "flux"},
        {"\\*", ""},
        {"flux(1), sky(1:10:2)", "flux sky"},
        {"#x", ""},
        {"  ,, x ,,", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        EXPECT_EQ(cols(c.sel), c.cols);
    }
}

// The bound cuts the selection short without an error, unlike tcsaddcol, which fails on a full
// array.
TEST_F(ColSel, MaxColsBoundsTheSelection) {
    EXPECT_EQ(cols("", 2), "flux name");
    EXPECT_EQ(cols("*", 3), "flux name mask");
    EXPECT_EQ(cols("!x", 2), "flux name");
}

TEST_F(ColSel, QuotedNamesAreLiteral) {
    IRAFPointer tp = tbtopn(X(path("q.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer a = 0, b = 0, c = 0;
    tbcdef1(tp, a, X("my col"), X(""), X(""), DTYPE_INT, 1);
    tbcdef1(tp, b, X("f(x)"), X(""), X(""), DTYPE_INT, 1);
    tbcdef1(tp, c, X("a*"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbtclo(tp);
    tp = tbtopn(X(path("q.tab").c_str()), TMODE_READ, 0);
    struct Case {
        const char* sel;
        int want;  // column number
    } cases[] = {{"'my col'", 1}, {"\"My Col\"", 1}, {"'f(x)'", 2}, {"'a*'", 3}, {"a\\*", 3}};
    // Quoting keeps blanks, parentheses and stars as part of the name but still ignores case, so
    // "My Col" finds my col.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sel);
        int d[3] = {};
        int n = 0;
        tcsopen(tp, X(k.sel), d, n, 3);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(tcscolumn(d[0]), tbcnum(tp, k.want));
        tcsclose(d, n);
    }
    tbtclo(tp);
}

TEST_F(ColSel, ListFiles) {
    {
        std::ofstream(path("list")) << "# chosen columns\nx   # the x column\n\nflux,mask\n";
        // This file names itself, so reading it ends only at the nesting limit.
        std::ofstream(path("loop")) << "@" << path("loop") << "\n";
        std::ofstream(path("outer")) << "name\n@" << path("list") << "\n#sky\n";
    }
    EXPECT_EQ(cols("@" + path("list")), cols("x flux mask"));
    EXPECT_EQ(cols("@" + path("outer") + ",sky"), "name x flux mask sky");
    // The leading ! applies to the names read from the file, x, flux and mask, which leaves the
    // other two columns.
    EXPECT_EQ(cols("!@" + path("list")), "name sky");
    Caught e = fails("@" + path("loop"));
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "Column list has too many nested files");
    e = fails("@" + path("missing"));
    EXPECT_NE(e.code, 0);
}

// A scalar column has dimension 0, yet axis 1 still answers with the single element 1:1:1. For the
// 20-element sky a star or a left-out section runs to 20, and sky(5) is first = last = 5.
TEST_F(ColSel, Sections) {
    struct Case {
        const char* sel;
        int ndim, first, last, inc;
    } cases[] = {
        {"sky", 1, 1, 20, 1},
        {"sky(1:10:2)", 1, 1, 10, 2},
        {"sky(*)", 1, 1, 20, 1},
        {"sky(5)", 1, 5, 5, 1},
        {"sky(3:*)", 1, 3, 20, 1},
        {"flux", 0, 1, 1, 1},
        {"flux(1)", 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        int d[2] = {};
        int n = 0;
        tcsopen(tp_, X(c.sel), d, n, 2);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(tcsndim(d[0]), c.ndim);
        int first = 0, last = 0, inc = 0;
        EXPECT_TRUE(tcsaxis(d[0], 1, first, last, inc));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(inc, c.inc);
        EXPECT_FALSE(tcsaxis(d[0], 2, first, last, inc));
        tcsclose(d, n);
    }
}

TEST_F(ColSel, BadSelectorsFail) {
    struct Case {
        const char* sel;
        const char* msg;
    } cases[] = {
        {"sky(1:2,3)", "Dimension of section does not match column"},
        {"sky()", "Syntax error in array section"},
        {"sky(1:2:3:4)", "Syntax error in array section"},
        {"sky(5:2)", "Syntax error in array section"},
        {"sky(a)", "Syntax error in array section"},
        {"sky(1.5)", "Syntax error in array section"},
        {"sky(0:3)", "Syntax error in array section"},
        {"sky(1:3:0)", "Syntax error in array section"},
        {"sky(1:3", "Syntax error in array section"},
        {"sky( 1 : 10 )", "Syntax error in array section"},  // a blank ends the token
        {"x,sky(", "Syntax error in array section"},
        {"[ab", "Syntax error in wildcard pattern (^[ab$)"},
        {"{a*", "Syntax error in wildcard pattern (^{a?*$)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        Caught e = fails(c.sel);
        EXPECT_EQ(e.code, TERR_GENERAL);
        // The pattern errors quote the pattern in its translated form: anchored by ^ and $, and
        // with a star written as ?*, so {a* appears as ^{a?*$.
        EXPECT_EQ(e.msg, c.msg);
    }
    // A section is checked only when its column is added.
    EXPECT_EQ(cols("nosuch(5:2)"), "");
}

TEST_F(ColSel, LongTokensAreKeptWhole) {
    std::string sel = std::string(2000, 'a') + ",x";
    EXPECT_EQ(cols(sel), "x");
    std::string star(3000, '*');
    EXPECT_EQ(cols(star), "flux name mask x sky");
    // A name longer than any column name, cut, would name another column.
    // A text table keeps a name of the longest length whole.
    std::string name(TB_COLTEXT_CHARS, 'n');
    std::ofstream(path("n.txt")) << "#c " << name << " i\n#c b i\n1 2\n";
    IRAFPointer tp = tbtopn(X(path("n.txt").c_str()), TMODE_READ, 0);
    for (const std::string& sel2 : {name, name + "x", "'" + name + "x'", "'" + name + "'", name + "x*"}) {
        int d[2] = {};
        int n = 0;
        tcsopen(tp, X(sel2.c_str()), d, n, 2);
        // The column name is all n, so an x in the selector marks it as longer than the name and
        // it must match nothing; the plain and the quoted name match once.
        EXPECT_EQ(n, sel2.find('x') == std::string::npos ? 1 : 0) << sel2.size();
        tcsclose(d, n);
    }
    tbtclo(tp);
}

TEST_F(ColSel, ManyStarsMatchInLinearTime) {
    // Every split at every star was once tried: 28 stars took half a minute
    // on a name of ten letters.
    IRAFPointer tp = tbtopn(X(path("w.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("abcdefghijklmnop"), X(""), X(""), DTYPE_INT, 1);
    tbcdef1(tp, cp, X("abq"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbtclo(tp);
    tp = tbtopn(X(path("w.tab").c_str()), TMODE_READ, 0);
    std::string stars(100, '*');
    const struct {
        std::string sel;
        int n;
    } cases[] = {{"a" + stars + "q", 1}, {"a" + stars + "p", 1}, {stars + "b" + stars + "x" + stars, 0},
                 {stars + "z", 0}, {"[a-c]" + stars + "[p-q]", 2}};
    // Of the two columns only abq ends in q and only the long one in p, while the bracketed case
    // takes both; neither name has an x or a z.
    for (const auto& c : cases) {
        int d[2] = {};
        int n = 0;
        tcsopen(tp, X(c.sel.c_str()), d, n, 2);
        EXPECT_EQ(n, c.n) << c.sel;
        tcsclose(d, n);
    }
    tbtclo(tp);
}

TEST_F(ColSel, CommentLinesOfListFilesWhereverTheyStand) {
    {
        std::ofstream(path("first")) << "# flux is not wanted here\nx\n";
        std::ofstream(path("only")) << "#flux name\n";
        // A # starts a comment after leading blanks and after a name too, so mask and flux are not
        // selected.
        std::ofstream(path("mid")) << "x\n  # mask\nname # flux\n";
        std::ofstream(path("nested")) << "# flux\n@" << path("first") << "\n# mask\n";
    }
    EXPECT_EQ(cols("@" + path("first")), "x");
    EXPECT_EQ(cols("@" + path("only")), "flux name mask x sky");  // no name at all: every column
    EXPECT_EQ(cols("@" + path("mid")), "x name");
    EXPECT_EQ(cols("@" + path("nested")), "x");
    EXPECT_EQ(cols("sky,@" + path("first")), "sky x");
}

// Descriptors from a selector and from tcsaddcol share one array and one count, here with room for
// two. The third add fails although flux is already in the array, so a repeated column is not
// skipped here as it is in a selector.
TEST_F(ColSel, AddedColumnsJoinAndOverflow) {
    int d[2] = {};
    int n = 0;
    tcsopen(tp_, X("x"), d, n, 2);
    IRAFPointer cp = 0;
    tbcfnd1(tp_, X("flux"), cp);
    tcsaddcol(tp_, cp, d, n, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(tcscolumn(d[1]), cp);
    EXPECT_EQ(catch_tb([&] { tcsaddcol(tp_, cp, d, n, 2); }).msg, "Overflow in descriptor array");
    tcsclose(d, n);
    // Closing clears the descriptors, so the old entry leads to no column.
    EXPECT_EQ(tcscolumn(d[0]), 0);
}

TEST_F(ColSel, OpenWithColumnSelector) {
    // Update mode is needed because a column is defined in this table further down.
    IRAFPointer tp = tbtopn(X((path("t.tab") + "[c:mask,flux]").c_str()), TMODE_UPDATE, 0);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 2);
    IRAFPointer c1 = tbcnum(tp, 1), c2 = tbcnum(tp, 2);
    XCHAR name[80];
    tbcigt(c1, CPAR_NAME, name, 79);
    EXPECT_EQ(s8(name), "mask");
    tbcigt(c2, CPAR_NAME, name, 79);
    EXPECT_EQ(s8(name), "flux");
    // Column numbers count the selection only, so number 3 gives 0 although the table has five
    // columns.
    EXPECT_EQ(tbcnum(tp, 3), 0);
    EXPECT_NE(tbcdes(tp, c1), 0);
    EXPECT_EQ(tcscolumn(tbcdes(tp, c1)), c1);
    IRAFPointer x = 0;
    tbcfnd1(tp, X("x"), x);
    EXPECT_NE(x, 0);  // lookup by name sees every column
    EXPECT_EQ(tbcdes(tp, x), 0);
    // A column defined now joins the selection as its last column.
    IRAFPointer added = 0;
    tbcdef1(tp, added, X("new"), X(""), X(""), DTYPE_INT, 1);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 3);
    EXPECT_EQ(tbcnum(tp, 3), added);
    tbtclo(tp);

    tp = tbtopn(X((path("t.tab") + "[r:x = 2][c:name]").c_str()), TMODE_READ, 0);
    // x is 2 in rows 1 to 5; row and column selectors can be given together.
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 5);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 1);
    EXPECT_EQ(tbcdes(tp, 0), 0);
    tbtclo(tp);

    // Sections are checked while the table is opened, so the failure comes from tbtopn itself.
    Caught e = catch_tb([&] { tbtopn(X((path("t.tab") + "[c:sky(1,2)]").c_str()), TMODE_READ, 0); });
    EXPECT_EQ(e.msg, "Dimension of section does not match column");
}

TEST_F(ColSel, WithoutSelectorNoDescriptor) {
    // Descriptors belong to a column selector; a table opened without one still numbers its
    // columns but has none to give.
    IRAFPointer cp = tbcnum(tp_, 1);
    EXPECT_NE(cp, 0);
    EXPECT_EQ(tbcdes(tp_, cp), 0);
}

}  // namespace
