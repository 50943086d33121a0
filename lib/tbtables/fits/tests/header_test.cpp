// FITS tables: header parameters as cards: the cards the library builds,
// reading them back, typed gets and puts, comments and the copy of all
// keywords from one table to another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Each test works in two stages: it drives the library on an open table, then closes it and reads
// the cards back through CFITSIO. The helpers below turn the library's output arguments into
// return values, so that a call can stand inside an expectation.
class FitsHeader : public FitsDir {
protected:
    // A new FITS table of one column, created and open.
    IRAFPointer create(const std::string& name) {
        // The caller owns the returned table and has to close it with tbtclo before looking at the
        // file with card, cards or verified.
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        // A column is defined before tbtcre creates the table. The table becomes HDU 2, behind the
        // primary HDU, which is why the tests ask for cards of HDU 2.
        tbcdef1(tp, cp, X("A"), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        return tp;
    }
    struct Param {
        std::string keyword;  // keyword
        int dtype;            // DTYPE_ of the value
        std::string value;    // value text
    };
    // Looks a parameter up by its number, counted from 1 over all header cards, structural ones
    // included. Number 0 yields an empty keyword and type 0, not an error.
    Param param(IRAFPointer tp, int parnum) {
        XCHAR kw[90], value[90];
        int dtype;
        tbhgnp(tp, parnum, kw, dtype, value);
        return {s8(kw), dtype, s8(value)};
    }
    // Gives the parameter number, or 0 when the keyword is absent. Case does not matter, but the
    // whole name has to match.
    int find(IRAFPointer tp, const char* keyword) {
        int parnum;
        tbhfkw(tp, X(keyword), parnum);
        return parnum;
    }
    // A missing keyword raises an error here, while a present one without a comment gives an empty
    // string. The limit of 89 leaves one element of the buffer for the terminator.
    std::string comment(IRAFPointer tp, const char* keyword) {
        XCHAR buf[90];
        tbhgcm(tp, X(keyword), buf, 89);
        return s8(buf);
    }
};

TEST_F(FitsHeader, AppendedCards) {
    IRAFPointer tp = create("t.fits");
    // The apostrophe sits at index 66 on purpose. Doubled, it would fill columns 78 and 79 and
    // leave no room for both the & and the closing quote, so the first card has to stop after 66
    // letters and carry the pair over to the next.
    std::string quoted(100, 'x');
    quoted[66] = '\'';
    struct Case {
        const char* keyword;  // keyword given
        int dtype;            // type given
        std::string text;     // value and comment given
        std::string card;     // card written, trailing blanks dropped
        // Can differ from the type given, since a card does not record it: SMALL goes in as
        // DTYPE_REAL and comes back as DTYPE_DOUBLE.
        int get_type;         // type read back
        std::string value;    // value read back
    };
    // Numbers and logicals end in column 30, and strings are padded to 8 characters inside the
    // quotes. An unquoted value ends at the first blank, a quoted one at its closing quote, and
    // the rest becomes the comment. When appending, "yes" and "01" count as true but "y" does not.
    // HISTORY and the blank keyword keep their text whole, with no value or comment part.
    const Case cases[] = {
        {"object", DTYPE_CHAR, "M31", "OBJECT  = 'M31     '           /", DTYPE_CHAR, "M31"},
        {"EXPTIME", DTYPE_DOUBLE, "1200.5 exposure", "EXPTIME =               1200.5 / exposure", DTYPE_DOUBLE,
         "1200.5"},
        {"FLAG", DTYPE_BOOL, "yes", "FLAG    =                    T /", DTYPE_BOOL, "T"},
        {"FLAG1", DTYPE_BOOL, "01", "FLAG1   =                    T /", DTYPE_BOOL, "T"},
        {"FLAG2", DTYPE_BOOL, "y", "FLAG2   =                    F /", DTYPE_BOOL, "F"},
        {"NAME", DTYPE_CHAR, "O'Brien", "NAME    = 'O''Brien'           /", DTYPE_CHAR, "O'Brien"},
        {"QUOTED", DTYPE_CHAR, "\"two words\" and a note", "QUOTED  = 'two words'          / and a note",
         DTYPE_CHAR, "two words"},
        {"LONG", DTYPE_CHAR, quoted, "LONG    = '" + std::string(66, 'x') + "&'", DTYPE_CHAR,
         quoted.substr(0, 80)},
        {"COUNT", DTYPE_INT, "42", "COUNT   =                   42 /", DTYPE_INT, "42"},
        {"BIG", DTYPE_DOUBLE, "1.5e3", "BIG     =                1.5E3 /", DTYPE_DOUBLE, "1.5E3"},
        {"SMALL", DTYPE_REAL, "-2.5d-3 tiny", "SMALL   =              -2.5D-3 / tiny", DTYPE_DOUBLE, "-2.5D-3"},
        {"PI", DTYPE_DOUBLE, "3.14159265358979323846", "PI      =   3.1415926535897931 /", DTYPE_DOUBLE,
         "3.1415926535897931"},
        {"HISTORY", DTYPE_CHAR, "made by a test", "HISTORY made by a test", DTYPE_CHAR, "made by a test"},
        {"", DTYPE_CHAR, "blank text", "          blank text", DTYPE_CHAR, "  blank text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        int parnum = 0;
        Caught e = catch_tb([&] { tbhanp(tp, X(c.keyword), c.dtype, X(c.text.c_str()), parnum); });
        ASSERT_EQ(e.code, 0) << e.msg;
        // A long string's number is that of its first card; one CONTINUE
        // card follows it.
        EXPECT_EQ(parnum, tbpsta(tp, TPAR_NPARAMS) - (c.text.size() > 68 ? 1 : 0));
        Param p = param(tp, parnum);
        EXPECT_EQ(p.dtype, c.get_type);
        EXPECT_EQ(p.value, c.value);
    }
    EXPECT_EQ(comment(tp, "EXPTIME"), "exposure");
    EXPECT_EQ(comment(tp, "HISTORY"), "");
    // A longer name must not match on its first letters, and the lower case spelling must find the
    // same card.
    EXPECT_EQ(find(tp, "EXPTIMEX"), 0);
    EXPECT_EQ(find(tp, "exptime"), find(tp, "EXPTIME"));
    EXPECT_GT(find(tp, "EXPTIME"), find(tp, "OBJECT"));
    tbtclo(tp);
    for (const Case& c : cases) {
        std::string kw = c.keyword[0] == 0 ? std::string(8, ' ') : c.keyword;
        // The card helper compares case exactly, while the file holds "object" as OBJECT.
        for (char& ch : kw) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (c.keyword[0] == 0) {
            EXPECT_NE(std::find(cards("t.fits", 2).begin(), cards("t.fits", 2).end(), c.card),
                      cards("t.fits", 2).end());
            continue;
        }
        EXPECT_EQ(card("t.fits", 2, kw), c.card) << kw;
    }
    EXPECT_TRUE(verified("t.fits"));
}

// A card with a non-number under a numeric type would be a damaged header.
TEST_F(FitsHeader, NumbersMustBeNumbers) {
    IRAFPointer tp = create("t.fits");
    int before = tbpsta(tp, TPAR_NPARAMS);
    // Covers trailing letters, a doubled sign, an exponent without digits, empty text, and 1E400,
    // which is beyond the range of a double. INDEF is refused too, as a numeric card has no form
    // for it.
    for (const char* text : {"abc", "1.5x", "1E400", "", "INDEF", "--1", "1e"}) {
        int parnum = 0;
        Caught e = catch_tb([&] { tbhanp(tp, X("BAD"), DTYPE_INT, X(text), parnum); });
        EXPECT_EQ(e.code, TERR_GENERAL) << text;
        EXPECT_EQ(e.msg, std::string("tbhanp:  value `") + text + "' of keyword BAD is not a number");
    }
    // An unchanged count shows that a refused value leaves no half-made card behind.
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), before);
    // Replacing by number applies the same check as appending; the last existing card is the
    // target.
    Caught e = catch_tb([&] { tbhpnp(tp, before, X("NAXIS"), DTYPE_DOUBLE, X("two")); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    tbtclo(tp);
    EXPECT_EQ(card("t.fits", 2, "BAD"), "");
    EXPECT_TRUE(verified("t.fits"));
}

TEST_F(FitsHeader, ReplacedCards) {
    IRAFPointer tp = create("t.fits");
    int n = 0;
    tbhanp(tp, X("EXPTIME"), DTYPE_DOUBLE, X("5 seconds"), n);
    // The new text has no comment, so the old "seconds" stays, and the blanks around 7.5 are
    // dropped.
    tbhpnp(tp, n, X("EXPTIME"), DTYPE_DOUBLE, X(" 7.5 "));
    EXPECT_EQ(comment(tp, "EXPTIME"), "seconds");
    int m = 0;
    tbhanp(tp, X("OLD"), DTYPE_INT, X("1 goes away"), m);
    // Giving another keyword replaces the whole card: OLD is gone, and its comment does not pass
    // to NEW.
    tbhpnp(tp, m, X("NEW"), DTYPE_CHAR, X("abc"));
    int b = 0;
    tbhanp(tp, X("FLAG"), DTYPE_BOOL, X("y"), b);
    EXPECT_EQ(param(tp, b).value, "F");
    // The same text "y" is false when appended but true when it replaces a value, so the two calls
    // do not share one rule for logicals.
    tbhpnp(tp, b, X("FLAG"), DTYPE_BOOL, X("y"));
    EXPECT_EQ(param(tp, b).value, "T");
    int s = 0;
    tbhanp(tp, X("S"), DTYPE_CHAR, X("x"), s);
    tbhpnp(tp, s, X("S"), DTYPE_CHAR, X("a much longer value"));
    int s2 = 0;
    tbhanp(tp, X("S2"), DTYPE_CHAR, X("x"), s2);
    tbhpnp(tp, s2, X("S2"), DTYPE_CHAR, X("medium'sz"));
    int d = 0;
    tbhanp(tp, X("D"), DTYPE_DOUBLE, X("1"), d);
    // The text has too many digits for the 20 column number field. It is the decimal expansion of
    // the double nearest to 0.1, so it can be written as 0.1 without loss.
    tbhpnp(tp, d, X("D"), DTYPE_DOUBLE, X("0.1000000000000000055511151231257827"));
    int h = 0;
    tbhanp(tp, X("HISTORY"), DTYPE_CHAR, X("first"), h);
    tbhpnp(tp, h, X("HISTORY"), DTYPE_CHAR, X("second"));
    tbtclo(tp);
    EXPECT_EQ(card("t.fits", 2, "EXPTIME"), "EXPTIME =                  7.5 / seconds");
    EXPECT_EQ(card("t.fits", 2, "OLD"), "");
    EXPECT_EQ(card("t.fits", 2, "NEW"), "NEW     = 'abc     '            /");
    EXPECT_EQ(card("t.fits", 2, "FLAG"), "FLAG    =                    T /");
    EXPECT_EQ(card("t.fits", 2, "S"), "S       = 'a much longer value' /");
    EXPECT_EQ(card("t.fits", 2, "S2"), "S2      = 'medium''sz'         /");
    EXPECT_EQ(card("t.fits", 2, "D"), "D       =                  0.1 /");
    // A replaced HISTORY card has two blanks before its text, where an appended one has a single
    // blank.
    EXPECT_EQ(card("t.fits", 2, "HISTORY"), "HISTORY  second");
    EXPECT_TRUE(verified("t.fits"));
}

TEST_F(FitsHeader, TypedGets) {
    // These cards are written by CFITSIO, so the gets are tested on a header the library did not
    // make.
    make_fits("g.fits", {{{{"A", "1J"}},
                          {"I25     =                  2.5", "IM25    =                 -2.5",
                           "LT      =                    T", "SYES    = 'yes'", "STRUE   = 'TRUE'",
                           "D04     =                  0.4", "D06     =                  0.6",
                           "S12     = '12' / old comment", "DEXP    =                1.5D3",
                           "SABC    = 'abc'", "HISTORY the first history", "HISTORY the second"},
                          1}});
    // A failed ASSERT inside make_fits returns from that function alone, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("g.fits");
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(tbhgti(tp, X("I25")), 3);
    EXPECT_EQ(tbhgti(tp, X("im25")), -3);
    EXPECT_EQ(tbhgti(tp, X("LT")), 1);
    // Text that is no number yields INDEF, whereas a missing keyword raises an error, as checked
    // further down.
    EXPECT_EQ(tbhgti(tp, X("SABC")), INDEF_INT);
    // Among strings, 'TRUE' reads as true but 'yes' does not. Numbers are rounded first, so 0.4 is
    // false and 0.6 is true.
    EXPECT_EQ(tbhgtb(tp, X("SYES")), 0);
    EXPECT_EQ(tbhgtb(tp, X("STRUE")), 1);
    EXPECT_EQ(tbhgtb(tp, X("D04")), 0);
    EXPECT_EQ(tbhgtb(tp, X("D06")), 1);
    EXPECT_EQ(tbhgtb(tp, X("LT")), 1);
    EXPECT_EQ(tbhgtd(tp, X("DEXP")), 1500.0);
    EXPECT_EQ(tbhgtd(tp, X("S12")), 12.0);
    EXPECT_EQ(tbhgtd(tp, X("SABC")), INDEF_DOUBLE);
    EXPECT_EQ(tbhgtr(tp, X("I25")), 2.5f);
    XCHAR text[300];
    tbhgtt(tp, X("S12"), text, 299);
    EXPECT_EQ(s8(text), "12");
    // With several HISTORY cards, a lookup by name returns the first.
    tbhgtt(tp, X("HISTORY"), text, 299);
    EXPECT_EQ(s8(text), "the first history");
    // A limit of 3 characters cuts "1.5D3" to "1.5".
    tbhgtt(tp, X("DEXP"), text, 3);
    EXPECT_EQ(s8(text), "1.5");
    EXPECT_EQ(comment(tp, "S12"), "old comment");
    // 202 is CFITSIO's status for a keyword that does not exist, passed on as the error code.
    Caught e = catch_tb([&] { tbhgtd(tp, X("NOSUCH")); });
    EXPECT_EQ(e.code, 202);
    EXPECT_FALSE(e.msg.empty());
    e = catch_tb([&] { comment(tp, "NOSUCH"); });
    EXPECT_EQ(e.code, 202);
    // XTENSION, BITPIX and NAXIS are parameters 1 to 3. The value is 4 because the single 1J
    // column takes four bytes per row.
    Param p = param(tp, 4);  // NAXIS1
    EXPECT_EQ(p.keyword, "NAXIS1");
    EXPECT_EQ(p.dtype, DTYPE_INT);
    EXPECT_EQ(p.value, "4");
    p = param(tp, find(tp, "DEXP"));
    EXPECT_EQ(p.dtype, DTYPE_DOUBLE);
    p = param(tp, find(tp, "SABC"));
    EXPECT_EQ(p.dtype, DTYPE_CHAR);
    EXPECT_EQ(p.value, "abc");
    p = param(tp, 0);
    EXPECT_EQ(p.keyword, "");
    EXPECT_EQ(p.dtype, 0);
    tbtclo(tp);
}

TEST_F(FitsHeader, TypedPuts) {
    make_fits("p.fits", {{{{"A", "1J"}},
                          {"S12     = '12' / old comment", "LT      =                    T / logical",
                           "N       =                    5 / number"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("p.fits", TMODE_UPDATE);
    int before = tbpsta(tp, TPAR_NPARAMS);
    // The existing card decides the form: S12 stays a quoted string and LT stays a logical, so 0
    // becomes F. The integer N does turn into 0.25 rather than losing its fraction. All three keep
    // their comments.
    tbhptd(tp, X("S12"), 3.5);
    tbhadi(tp, X("LT"), 0);
    tbhadd(tp, X("N"), 0.25);
    tbhadd(tp, X("NEWD"), 1.0 / 3.0);
    // Written with the precision of a float, giving 0.1 and not the digits that widening to double
    // would show.
    tbhadr(tp, X("NEWR"), 0.1f);
    tbhadi(tp, X("NEWI"), -7);
    tbhadb(tp, X("NEWB"), 1);
    tbhadt(tp, X("NEWT"), X("text value"));
    tbhptt(tp, X("NEWT"), X("changed"));
    tbhpcm(tp, X("NEWT"), X("a comment"));
    // Adding HISTORY appends a card each time, where adding an ordinary keyword that exists
    // updates it.
    tbhadt(tp, X("HISTORY"), X("one"));
    tbhadt(tp, X("HISTORY"), X("two"));
    tbhadt(tp, X("COMMENT"), X("a comment card"));
    // A byte no header holds is refused, never written as a blank.
    Caught bad = catch_tb([&] { tbhadt(tp, X("CTRL"), X("tab\there\x01 and \xe9")); });
    EXPECT_EQ(bad.code, TERR_GENERAL);
    EXPECT_NE(bad.msg.find("CTRL"), std::string::npos) << bad.msg;
    // The eight new cards are NEWD, NEWR, NEWI, NEWB, NEWT, two HISTORY and one COMMENT. Updates
    // and the refused CTRL add none.
    EXPECT_EQ(tbpsta(tp, TPAR_NPARAMS), before + 8);
    // A commentary card has no value field, so a number cannot be stored under HISTORY.
    Caught e = catch_tb([&] { tbhadd(tp, X("HISTORY"), 1.0); });
    EXPECT_EQ(e.code, TERR_NUMERIC_COMMENT);
    tbtclo(tp);
    EXPECT_EQ(card("p.fits", 2, "S12"), "S12     = '3.5                      ' / old comment");
    EXPECT_EQ(card("p.fits", 2, "LT"), "LT      =                    F / logical");
    EXPECT_EQ(card("p.fits", 2, "N"), "N       =                 0.25 / number");
    EXPECT_EQ(card("p.fits", 2, "NEWD"), "NEWD    =   0.3333333333333333");
    EXPECT_EQ(card("p.fits", 2, "NEWR"), "NEWR    =                  0.1");
    EXPECT_EQ(card("p.fits", 2, "NEWI"), "NEWI    =                   -7");
    EXPECT_EQ(card("p.fits", 2, "NEWB"), "NEWB    =                    T");
    EXPECT_EQ(card("p.fits", 2, "NEWT"), "NEWT    = 'changed '           / a comment");
    EXPECT_EQ(card("p.fits", 2, "COMMENT"), "COMMENT a comment card");
    EXPECT_EQ(card("p.fits", 2, "CTRL"), "");
    EXPECT_TRUE(verified("p.fits"));
}

TEST_F(FitsHeader, CopyAllKeywords) {
    // The table header mixes ordinary keywords with ones tied to its own layout, and the primary
    // header adds some that make sense only there or only for its own bytes.
    make_fits("in.fits",
              {{{{"A", "1J"}, {"B", "1E"}, {"C", "2D"}},
                {"EXTNAME = 'IN'", "TDIM3   = '(2)'", "KEYA    = 'from the table' / a comment", "KEYB    = 7",
                 "HISTORY table history"},
                1}},
              {"BLOCKED =                    T", "OBJECT  = 'M31' / the object", "EXPTIME =               1200.5",
               "FLAG    =                    F / a flag", "CHECKSUM= 'hcHjjc9ghcEghc9g'", "DATASUM = '0'",
               "HISTORY primary history"});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer out = tbtopn(X(path("out.fits[OUT]").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(out, cp, X("X"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(out);
    IRAFPointer in = open("in.fits");
    // Two copies go into the same output, first from the table HDU and then from the primary, so
    // the second must not disturb what the first left.
    tbhcal(in, out);
    tbtclo(in);
    in = open("in.fits[0]");
    tbhcal(in, out);
    tbtclo(in);
    tbtclo(out);
    EXPECT_TRUE(verified("out.fits"));
    auto c = cards("out.fits", 2);
    // Counts whole keyword matches, which shows duplicates that card would hide by returning the
    // first match.
    auto count = [&](const std::string& key) {
        int n = 0;
        for (const auto& s : c)
            if (s.compare(0, key.size(), key) == 0 &&
                (s.size() == key.size() || s[key.size()] == ' ' || s[key.size()] == '='))
                n++;
        return n;
    };
    // The output keeps its own structural cards exactly once. SIMPLE belongs to a primary header
    // and must not appear in an extension.
    for (const char* k : {"XTENSION", "NAXIS1", "NAXIS2", "TFIELDS", "TTYPE1", "EXTNAME", "SIMPLE", "BITPIX"})
        EXPECT_EQ(count(k), k == std::string("SIMPLE") ? 0 : 1) << k;
    // TDIM3, TFORM3 and TTYPE3 would describe a third column, but the output has one. Copied
    // checksums would not fit the new HDU's contents.
    for (const char* k : {"TDIM3", "TFORM3", "TTYPE3", "BLOCKED", "CHECKSUM", "DATASUM", "EXTEND"})
        EXPECT_EQ(count(k), 0) << k;
    // The output's own name wins over the 'IN' of the source table.
    EXPECT_EQ(card("out.fits", 2, "EXTNAME").substr(0, 20), "EXTNAME = 'OUT     '");
    EXPECT_EQ(card("out.fits", 2, "KEYA"), "KEYA    = 'from the table'     / a comment");
    EXPECT_EQ(card("out.fits", 2, "KEYB"), "KEYB    =                    7");
    EXPECT_EQ(card("out.fits", 2, "OBJECT"), "OBJECT  = 'M31     '           / the object");
    EXPECT_EQ(card("out.fits", 2, "EXPTIME"), "EXPTIME =               1200.5");
    EXPECT_EQ(card("out.fits", 2, "FLAG"), "FLAG    =                    F / a flag");
    // History accumulates: one card from each source HDU.
    EXPECT_EQ(count("HISTORY"), 2);

    // Into a binary table.
    IRAFPointer bin = tbtopn(X(path("bin").c_str()), TMODE_NEW, 0);
    tbcdef1(bin, cp, X("X"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(bin);
    in = open("in.fits[0]");
    tbhcal(in, bin);
    tbtclo(in);
    // The copied value and comment are read with the same calls as for a FITS table.
    EXPECT_EQ(tbhgtd(bin, X("EXPTIME")), 1200.5);
    EXPECT_EQ(comment(bin, "OBJECT"), "the object");
    tbtclo(bin);
}

}  // namespace
