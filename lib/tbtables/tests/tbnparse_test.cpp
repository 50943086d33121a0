/*
 * Checks how a table name is split into file name, extension, HDU number, overwrite flag and row
 * and column selectors. Tables of names go through parse(), which turns the output buffers of
 * tbnparse into one comparable value, while rdselect, nextbk and tbparse are also called directly.
 * Errors raised by the library are captured by catch_tb, so that code and message can be compared.
 * The last test makes real tables in a scratch directory and opens each one again under the name
 * that made it.
 */
#include <gtest/gtest.h>

#include "lib/tbtables/selector/rdselect.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// The numbers start at 0, while a name without EXTVER or HDU number is expected to give -1, so an
// output left unset shows up as a mismatch.
struct Parsed {
    int n = 0;
    std::string fname, extname, brackets, rowsel, colsel;
    int extver = 0, hdu = 0, overwrite = 0;
};

Parsed parse(const char* name) {
    // Each buffer is one element longer than the limit passed for it, 255 or 1023, which leaves
    // room for the terminator.
    XCHAR f[256], x[256], b[256], r[1024], c[1024];
    Parsed p;
    p.n = tbnparse(X(name), f, x, b, 255, p.extver, p.hdu, p.overwrite, r, c, 1023);
    p.fname = s8(f);
    p.extname = s8(x);
    p.brackets = s8(b);
    p.rowsel = s8(r);
    p.colsel = s8(c);
    return p;
}

TEST(TableName, Parses) {
    // In extver and hdu, -1 means not given, since 0 is a valid HDU number. A bare number is the
    // HDU when it comes first, as in [3], but the EXTVER after a name, as in [sci,2]; 1abc is not
    // a number and so becomes a name. HDU number and EXTNAME may stand together when overwrite is
    // given, as in [2,sci,overwrite]; without it Errors expects a refusal.
    struct Case {
        const char* name;
        const char* fname;
        const char* extname;
        int extver, hdu, overwrite;
        const char* brackets;
        const char* rowsel;
        const char* colsel;
    } cases[] = {
        {"t.tab", "t.tab", "", -1, -1, 0, "", "", ""},
        {"f.fits[3]", "f.fits", "", -1, 3, 0, "[3]", "", ""},
        {"f.fits[sci,2]", "f.fits", "sci", 2, -1, 0, "[sci,2]", "", ""},
        {"f.fits[sci][2]", "f.fits", "sci", 2, -1, 0, "[sci][2]", "", ""},
        {"f.fits[sci;2]", "f.fits", "sci", 2, -1, 0, "[sci;2]", "", ""},
        {"f.fits[extname=sci,extver=2]", "f.fits", "sci", 2, -1, 0, "[extname=sci,extver=2]", "", ""},
        {"f.fits[0]", "f.fits", "", -1, 0, 0, "[0]", "", ""},
        {"f.fits[2,sci,overwrite]", "f.fits", "sci", -1, 2, 1, "[2,sci,overwrite]", "", ""},
        {"f.fits[sci,overwrite]", "f.fits", "sci", -1, -1, 1, "[sci,overwrite]", "", ""},
        {"f.fits[sci,overwrite=yes]", "f.fits", "sci", -1, -1, 1, "[sci,overwrite=yes]", "", ""},
        {"f.fits[sci,overwrite=no]", "f.fits", "sci", -1, -1, 0, "[sci,overwrite=no]", "", ""},
        {"f.fits[sci,overwrite,2]", "f.fits", "sci", 2, -1, 1, "[sci,overwrite,2]", "", ""},
        {"f.fits[1abc]", "f.fits", "1abc", -1, -1, 0, "[1abc]", "", ""},
        {"f.fits[extension=4]", "f.fits", "", -1, 4, 0, "[extension=4]", "", ""},
        {"t.tab[row: a>1]", "t.tab", "", -1, -1, 0, "[row: a>1]", " a>1", ""},
        {"a\\[2]", "a", "", -1, 2, 0, "\\[2]", "", ""},
        {"f.fits[\"a,b\"]", "f.fits", "a b", -1, -1, 0, "[\"a,b\"]", "", ""},
        {"t.fits[1][r:row=(1:10)][c:a,b]", "t.fits", "", -1, 1, 0, "[1][r:row=(1:10)][c:a,b]", "row=(1:10)", "a,b"},
        {"  t.tab  ", "  t.tab", "", -1, -1, 0, "  ", "", ""},
        {"f.fits  [sci]", "f.fits", "sci", -1, -1, 0, "[sci]", "", ""},  // blanks before a bracket end the name
        {"t.tab \t[2]", "t.tab", "", -1, 2, 0, "[2]", "", ""},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.name);
        EXPECT_EQ(p.fname, c.fname) << c.name;
        EXPECT_EQ(p.extname, c.extname) << c.name;
        EXPECT_EQ(p.extver, c.extver) << c.name;
        EXPECT_EQ(p.hdu, c.hdu) << c.name;
        EXPECT_EQ(p.overwrite, c.overwrite) << c.name;
        EXPECT_EQ(p.brackets, c.brackets) << c.name;
        EXPECT_EQ(p.rowsel, c.rowsel) << c.name;
        EXPECT_EQ(p.colsel, c.colsel) << c.name;
    }
}

// A blank name is no error: the zero return is what tells the caller, and the numbers still come
// back as not given.
TEST(TableName, BlankNameGivesZero) {
    Parsed p = parse(" \t ");
    EXPECT_EQ(p.n, 0);
    EXPECT_EQ(p.hdu, -1);
    EXPECT_EQ(p.extver, -1);
    // The result is not simply the length of the name: these four characters give 3.
    EXPECT_EQ(parse("ab c").n, 3);
}

TEST(TableName, Errors) {
    // Messages are compared whole, including their double blanks, so rewording one in the library
    // means changing it here. Note that [extension=0] is refused although the bare [0] in Parses
    // is accepted.
    struct Case {
        const char* name;
        const char* msg;
    } cases[] = {
        {"[3]", "tbnparse:  no file name specified"},
        {"f.fits[a[b]]", "tbnparse:  nested brackets not allowed"},
        {"f.fits]", "tbnparse:  unmatched ] in file name"},
        {"f.fits[ext=2]", "`ext=2' is ambiguous"},
        {"f.fits[extension=0]", "extension number must be positive"},
        {"f.fits[2,sci]", "can't give extension number and EXTNAME or EXTVER"},
        {"f.fits[3,extension=4]", "can't specify extension number twice"},
        {"f.fits[sci,2,3]", ""},
        {"f.fits[extname=]", "tbnparse:  missing EXTNAME string"},
        {"f.fits[extver=x]", "tbnparse:  invalid EXTVER number"},
        {"f.fits[extension 2]", "table name syntax:  [extension=<n>]"},
        {"f.fits[+]", "syntax error:  `[+]'"},
        {"f.fits[\"abc]", "tbnparse:  unmatched quote in table name"},
        {"f.fits[2.5]", "tbnparse:  can't read HDU number"},
        {"t.tab[r:a][r:b]", "Unrecognized selector (t.tab[r:a][r:b])"},
        {"t.tab[r:a", "No closing bracket (t.tab[r:a)"},
    };
    for (const auto& c : cases) {
        Caught e = catch_tb([&] { parse(c.name); });
        // An empty msg marks a name that is run without checking its outcome.
        if (c.msg[0] == '\0') continue;
        EXPECT_EQ(e.code, TERR_GENERAL) << c.name;
        EXPECT_EQ(e.msg, c.msg) << c.name;
    }
}

TEST(TableName, SelectorSplit) {
    // Only groups with a row or column prefix leave the root; others, such as [sci,2] or [x:y],
    // stay in it, wherever they stand. Splitting ends at text after a selector, so the x in the
    // fourth case hides [c:a]. Brackets inside a selector are matched in pairs, which keeps
    // a=[1:3] whole.
    struct Case {
        const char* name;
        const char* root;
        const char* rowsel;
        const char* colsel;
    } cases[] = {
        {"t.tab", "t.tab", "", ""},
        {"t.fits[1][r:row=(1:10)][c:a,b]", "t.fits[1]", "row=(1:10)", "a,b"},
        {"t.fits[c:a][sci,2]", "t.fits[sci,2]", "", "a"},
        {"t.tab[row:flux>1]x[c:a]", "t.tab", "flux>1", ""},
        {"a\\[1].tab", "a\\[1].tab", "", ""},
        {"t.tab[r:a=[1:3]]", "t.tab", "a=[1:3]", ""},
        {"t.tab[x:y]", "t.tab[x:y]", "", ""},
        {"t.tab[column:a][row:b]", "t.tab", "b", "a"},
    };
    for (const auto& c : cases) {
        XCHAR root[256], r[256], col[256];
        rdselect(X(c.name), root, r, col, 255);
        EXPECT_EQ(s8(root), c.root) << c.name;
        EXPECT_EQ(s8(r), c.rowsel) << c.name;
        EXPECT_EQ(s8(col), c.colsel) << c.name;
    }
    // Positions count from 1: the bracket of t[abc] is at 2, and pos ends at 7, just past the
    // closing one at 6. Starting on the t finds no group and empties text.
    int pos = 2;
    XCHAR text[8];
    EXPECT_EQ(nextbk(X("t[abc]"), pos, text, 7), 1);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(s8(text), "abc");
    pos = 1;
    EXPECT_EQ(nextbk(X("t[abc]"), pos, text, 7), 0);
    EXPECT_EQ(s8(text), "");
}

}  // namespace

namespace {

TEST(TableName, SelectorsAreReadWholeOrRefused) {
    // Past the old 255-character group buffer, and with the blanks that
    // mean nothing to a selector around it.
    std::string padded = "flux = 1.5," + std::string(240, ' ') + "n = 2";
    // padded is 11 + 240 + 5 = 256 characters, one more than 255 but well inside the 1023 allowed
    // for a selector.
    Parsed p = parse(("t.tab[r:" + padded + "][c:a," + std::string(300, ' ') + "b]").c_str());
    EXPECT_EQ(p.fname, "t.tab");
    EXPECT_EQ(p.rowsel, padded);
    EXPECT_EQ(p.colsel, "a," + std::string(300, ' ') + "b");
    // With 20000 blanks the selector fits only once its outer blanks are dropped, the trailing one
    // included.
    p = parse(("t.tab[r:" + std::string(20000, ' ') + "x = 1 ]").c_str());
    EXPECT_EQ(p.rowsel, "x = 1");
    p = parse("t.tab[r: x = 1]");  // blanks that fit are kept
    EXPECT_EQ(p.rowsel, " x = 1");

    // Longer than the caller's buffer: refused, never cut.
    for (const std::string& name : {"t.tab[r:" + std::string(1024, 'a') + "]", "t.tab[c:" + std::string(1500, 'a') + "]"}) {
        // The row selector of 1024 letters is just one over the limit of 1023, so this pins the
        // boundary.
        Caught e = catch_tb([&] { parse(name.c_str()); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_EQ(e.msg.substr(0, 10), "tbnparse: ");
        EXPECT_NE(e.msg.find("selector is too long"), std::string::npos) << e.msg;
    }
    // tbparse does not want the selectors, so their length does not matter.
    XCHAR f[256], b[256];
    int hdu = 0;
    std::string name = "t.fits[2][r:" + std::string(3000, 'a') + "]";
    // The result covers the whole name, 12 + 3000 + 1 = 3013 characters, selector included.
    EXPECT_EQ(tbparse(X(name.c_str()), f, b, 255, hdu), static_cast<int>(name.size()));
    EXPECT_EQ(s8(f), "t.fits");
    EXPECT_EQ(hdu, 2);

    // The split itself refuses what its buffers cannot hold.
    XCHAR root[16], r[16], c[16];
    // With a limit of 15, the first name overflows the row selector with 17 letters, the second
    // the root with its file name, and the third the root with a group that is kept in it.
    for (const char* bad : {"t.tab[r:abcdefghijklmnopq]", "abcdefghijklmnopq.tab", "t.tab[1][abcdefghijklmnop]"}) {
        Caught e = catch_tb([&] { rdselect(X(bad), root, r, c, 15); });
        EXPECT_EQ(e.msg.substr(0, 36), "Table name or selector is too long (") << bad;
    }
    int pos = 2;
    XCHAR text[4];
    // Four letters against a limit of 3 raise an error instead of returning "abc".
    EXPECT_EQ(catch_tb([&] { nextbk(X("t[abcd]"), pos, text, 3); }).code, TERR_GENERAL);
}

}  // namespace

namespace {

class NewTableName : public TbScratchDir {};

// A name that makes a new table without an error opens that table again:
// blanks and bracket groups mean the same on both.
TEST_F(NewTableName, OpensAgainUnderTheSameName) {
    // The first literal is split after \xe7 because a hex escape takes in every hex digit that
    // follows, and the 1 would become part of it.
    const char* names[] = {
        "new        [NEW]W[\xfe\xff\xff\xe7" "1]",
        "a   [x]y",
        "b  [x]y[2]",
        "c [1]",
        "d\t[e]f.tab",
        "g.tab   ",
    };
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const std::string name = path(n);
        Caught made = catch_tb([&] {
            // The value 42 in row 1 is the witness: reading it back shows that the second open
            // reached this table and not some other file.
            IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_NEW, 0);
            IRAFPointer cp = 0;
            tbcdef1(tp, cp, X("n"), X(""), X(""), DTYPE_INT, 1);
            tbtcre(tp);
            tbepti(tp, cp, 1, 42);
            tbtclo(tp);
        });
        if (made.code != 0) continue;  // refused: nothing to open
        Caught again = catch_tb([&] {
            IRAFPointer tp = tbtopn(X(name.c_str()), TMODE_READ, 0);
            int v = 0;
            tbegti(tp, tbcnum(tp, 1), 1, v);
            EXPECT_EQ(v, 42);
            tbtclo(tp);
        });
        // Comparing the message rather than the code prints the reason when the second open fails.
        EXPECT_EQ(again.msg, "");
    }
}

}  // namespace
