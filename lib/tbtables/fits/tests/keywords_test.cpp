// FITS tables: keywords that would change what the header says about the
// table, names that do not fit a card, long string values (CONTINUE cards)
// written, read and copied, and the dimensions of string arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class FitsKeywords : public FitsDir {
protected:
    // A new FITS table of one int column, created and open.
    IRAFPointer create(const std::string& name, const char* column = "A") {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(column), X(""), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        return tp;
    }
    // A keyword's text value in a file, through the library.
    std::string gett_in(const std::string& name, const char* keyword) {
        IRAFPointer tp = open(name);
        std::string v = gett(tp, keyword);
        tbtclo(tp);
        return v;
    }
    std::string gett(IRAFPointer tp, const char* keyword) {
        std::vector<XCHAR> buf(1100);
        tbhgtt(tp, X(keyword), buf.data(), 1000);
        return s8(buf.data());
    }
    // in's header copied into a new FITS table `name`, closed; the copy's
    // error, if any.
    Caught copy_header(IRAFPointer in, const std::string& name) {
        IRAFPointer out = create(name, "X");
        Caught e = catch_tb([&] { tbhcal(in, out); });
        tbtclo(out);
        return e;
    }
    // The whole value of a long-string keyword of absolute HDU 2, as
    // CFITSIO reads it; "(none)" when absent.
    std::string long_value(const std::string& name, const char* keyword) {
        fitsfile* f = nullptr;
        int status = 0, type;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, 2, &type, &status);
        char* v = nullptr;
        ffgkls(f, keyword, &v, nullptr, &status);
        std::string out = status == 0 && v != nullptr ? v : "(none)";
        if (v != nullptr) fffree(v, &status);
        int s = 0;
        ffclos(f, &s);
        ffcmsg();
        return out;
    }
};

// The keywords that say what the HDU is and how its columns are laid out
// are refused by every header put; the column calls still change theirs.
TEST_F(FitsKeywords, StructuralKeywordsAreRefused) {
    IRAFPointer tp = create("s.fits");
    tbepti(tp, tbcnum(tp, 1), 2, 42);
    tbhadt(tp, X("KEEP"), X("a value"));
    tbtclo(tp);
    std::vector<std::string> before = cards("s.fits", 2);
    tp = open("s.fits", TMODE_UPDATE);
    // Blanks and tabs around a name are no part of it: CFITSIO writes the
    // name without them.
    const char* refused[] = {"XTENSION", "BITPIX",    "NAXIS",   "NAXIS1",   "naxis2",  "PCOUNT", "GCOUNT",
                             "TFIELDS",  "TFORM1",    "TBCOL1",  "TTYPE1",   "TDIM1",   "TZERO1", "TSCAL1",
                             "TNULL1",   "END",       "SIMPLE",  "EXTEND",   "THEAP",   " NAXIS1", " END",
                             "  naxis2", "\tNAXIS1", " BITPIX", "\t end \t", " TFORM1 ", " XTENSION"};
    for (const char* k : refused) {
        SCOPED_TRACE(k);
        std::vector<Caught> e;
        e.push_back(catch_tb([&] { tbhadt(tp, X(k), X("IMAGE")); }));
        e.push_back(catch_tb([&] { tbhptt(tp, X(k), X("IMAGE")); }));
        e.push_back(catch_tb([&] { tbhadi(tp, X(k), 99); }));
        e.push_back(catch_tb([&] { tbhadd(tp, X(k), 1.5); }));
        e.push_back(catch_tb([&] { tbhadb(tp, X(k), 1); }));
        e.push_back(catch_tb([&] { tbhadr(tp, X(k), 2.5f); }));
        e.push_back(catch_tb([&] { tbhpti(tp, X(k), 99); }));
        e.push_back(catch_tb([&] { tbhptd(tp, X(k), 1.5); }));
        e.push_back(catch_tb([&] { tbhptr(tp, X(k), 2.5f); }));
        e.push_back(catch_tb([&] { tbhptb(tp, X(k), 0); }));
        int parnum = 0;
        e.push_back(catch_tb([&] { tbhanp(tp, X(k), DTYPE_INT, X("99"), parnum); }));
        e.push_back(catch_tb([&] { tbhanp(tp, X(k), DTYPE_CHAR, X("IMAGE"), parnum); }));
        e.push_back(catch_tb([&] { tbhpnp(tp, 1, X(k), DTYPE_CHAR, X("IMAGE")); }));
        e.push_back(catch_tb([&] { tbhpnp(tp, tbpsta(tp, TPAR_NPARAMS), X(k), DTYPE_INT, X("1")); }));
        for (const Caught& c : e) {
            EXPECT_EQ(c.code, TERR_GENERAL);
            EXPECT_NE(c.msg.find("structure"), std::string::npos) << c.msg;
        }
    }
    // A keyword that only starts like a column keyword is the caller's.
    tbhadt(tp, X("TFORMAT"), X("mine"));
    tbtclo(tp);
    std::vector<std::string> after = cards("s.fits", 2);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(after[i], before[i]);
    EXPECT_TRUE(verified("s.fits"));

    tp = open("s.fits", TMODE_UPDATE);
    int v = 0;
    tbegti(tp, tbcnum(tp, 1), 2, v);
    EXPECT_EQ(v, 42);
    tbcnam(tp, tbcnum(tp, 1), X("RENAMED"));
    tbtclo(tp);
    EXPECT_EQ(card("s.fits", 2, "TTYPE1").substr(0, 20), "TTYPE1  = 'RENAMED '");
    EXPECT_TRUE(verified("s.fits"));
}

// CONTINUE and HIERARCH are no keywords of their own (they carry the rest
// of a long string, or a longer name), and the cards of a long string are
// one value: no put or card replacement writes them singly, so another
// keyword's long string stays whole. Commentary names with blanks around
// them are still commentary.
TEST_F(FitsKeywords, NamesThatAreNoKeywordsOfTheirOwn) {
    std::string v150;
    for (int i = 0; i < 150; i++) v150 += static_cast<char>('a' + i % 26);
    IRAFPointer tp = create("c.fits");
    tbhadt(tp, X("LONG"), X(v150.c_str()));
    tbhadt(tp, X("LAST"), X("last"));
    tbtclo(tp);
    std::vector<std::string> before = cards("c.fits", 2);
    tp = open("c.fits", TMODE_UPDATE);
    int first = 0, last = 0;
    tbhfkw(tp, X("LONG"), first);
    tbhfkw(tp, X("LAST"), last);
    ASSERT_GT(first, 0);
    ASSERT_EQ(last, first + 3);  // LONG and two CONTINUE cards
    for (const char* k : {"CONTINUE", "continue", " CONTINUE", "CONTINUE\t", "HIERARCH", " hierarch "}) {
        SCOPED_TRACE(k);
        std::vector<Caught> e;
        e.push_back(catch_tb([&] { tbhadt(tp, X(k), X("x")); }));
        e.push_back(catch_tb([&] { tbhptt(tp, X(k), X("x")); }));
        e.push_back(catch_tb([&] { tbhadi(tp, X(k), 5); }));
        e.push_back(catch_tb([&] { tbhpti(tp, X(k), 5); }));
        e.push_back(catch_tb([&] { tbhadd(tp, X(k), 1.5); }));
        e.push_back(catch_tb([&] { tbhadr(tp, X(k), 1.5f); }));
        e.push_back(catch_tb([&] { tbhadb(tp, X(k), 1); }));
        e.push_back(catch_tb([&] { tbhptb(tp, X(k), 1); }));
        int parnum = 0;
        e.push_back(catch_tb([&] { tbhanp(tp, X(k), DTYPE_CHAR, X("x"), parnum); }));
        e.push_back(catch_tb([&] { tbhanp(tp, X(k), DTYPE_INT, X("5"), parnum); }));
        e.push_back(catch_tb([&] { tbhpnp(tp, last, X(k), DTYPE_INT, X("5")); }));
        for (const Caught& c : e) {
            EXPECT_EQ(c.code, TERR_GENERAL);
            EXPECT_NE(c.msg.find("not a keyword of its own"), std::string::npos) << c.msg;
        }
    }
    // The cards of the long string, replaced one by one under any name.
    for (int n : {first, first + 1, first + 2}) {
        SCOPED_TRACE(n);
        for (const char* k : {"LONG", "OTHER", "HISTORY"}) {
            Caught e = catch_tb([&] { tbhpnp(tp, n, X(k), DTYPE_CHAR, X("short")); });
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_NE(e.msg.find("long string"), std::string::npos) << e.msg;
        }
    }
    // Numbers never go into commentary cards, however the name is padded.
    for (const char* k : {" HISTORY", "\tcomment ", " "}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(catch_tb([&] { tbhadi(tp, X(k), 5); }).code, TERR_NUMERIC_COMMENT);
        EXPECT_EQ(catch_tb([&] { tbhptd(tp, X(k), 1.5); }).code, TERR_NUMERIC_COMMENT);
        EXPECT_EQ(catch_tb([&] { tbhadb(tp, X(k), 1); }).code, TERR_NUMERIC_COMMENT);
    }
    EXPECT_EQ(gett(tp, "LONG"), v150);
    tbtclo(tp);
    EXPECT_EQ(cards("c.fits", 2), before);
    EXPECT_EQ(long_value("c.fits", "LONG"), v150);
    EXPECT_TRUE(verified("c.fits"));

    // Padded names find, read and write the keyword itself.
    tp = open("c.fits", TMODE_UPDATE);
    int at = 0;
    tbhfkw(tp, X("  last "), at);
    EXPECT_EQ(at, last);
    EXPECT_EQ(gett(tp, " LAST"), "last");
    tbhadt(tp, X(" history"), X("padded history"));
    tbhadi(tp, X(" NEW "), 7);
    tbtclo(tp);
    EXPECT_EQ(card("c.fits", 2, "HISTORY"), "HISTORY padded history");
    EXPECT_EQ(card("c.fits", 2, "NEW"), "NEW     =                    7");
    EXPECT_TRUE(verified("c.fits"));
}

// Names that a card cannot hold are refused instead of cut: a column name
// of 69 characters, a keyword of 9.
TEST_F(FitsKeywords, NamesThatDoNotFitAreRefused) {
    std::string fits68(68, 'n'), long69(69, 'n');
    // Before create: the column is not defined and the file is not made.
    IRAFPointer tp = tbtopn(X(path("c.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    Caught e = catch_tb([&] { tbcdef1(tp, cp, X(long69.c_str()), X(""), X(""), DTYPE_INT, 1); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find("68"), std::string::npos) << e.msg;
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 0);
    catch_tb([&] { tbtclo(tp); });
    EXPECT_EQ(hdu_count("c.fits"), -1);

    tp = create("n.fits", fits68.c_str());
    IRAFPointer found = 0;
    tbcfnd1(tp, X(fits68.c_str()), found);
    EXPECT_NE(found, 0);
    // Added to an open table, and renamed.
    e = catch_tb([&] { tbcdef1(tp, cp, X(long69.c_str()), X(""), X(""), DTYPE_INT, 1); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    e = catch_tb([&] { tbcnam(tp, tbcnum(tp, 1), X(long69.c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    std::string quotes(40, '\'');
    e = catch_tb([&] { tbcnam(tp, tbcnum(tp, 1), X(quotes.c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    XCHAR name[100];
    tbcigt(tbcnum(tp, 1), CPAR_NAME, name, 99);
    EXPECT_EQ(s8(name), fits68);
    // Keywords: 8 characters fit, 9 do not, and the refusal writes nothing.
    tbhadt(tp, X("ABCDEFGH"), X("eight"));
    for (const char* k : {"ABCDEFGHIJ", "ABCDEFGHX"}) {
        SCOPED_TRACE(k);
        std::vector<Caught> errs;
        errs.push_back(catch_tb([&] { tbhadt(tp, X(k), X("nine")); }));
        errs.push_back(catch_tb([&] { tbhadi(tp, X(k), 9); }));
        int parnum = 0;
        errs.push_back(catch_tb([&] { tbhanp(tp, X(k), DTYPE_CHAR, X("nine"), parnum); }));
        errs.push_back(catch_tb([&] { gett(tp, k); }));
        for (const Caught& c : errs) {
            EXPECT_EQ(c.code, TERR_GENERAL);
            EXPECT_NE(c.msg.find("8 characters"), std::string::npos) << c.msg;
        }
    }
    tbtclo(tp);
    EXPECT_EQ(card("n.fits", 2, "ABCDEFGH"), "ABCDEFGH= 'eight   '");
    EXPECT_EQ(card("n.fits", 2, "TTYPE1"), "TTYPE1  = '" + fits68 + "'");
    EXPECT_TRUE(verified("n.fits"));
}

// String values longer than a card are written with CONTINUE cards (and
// LONGSTRN), read back whole and copied whole.
TEST_F(FitsKeywords, LongStringValues) {
    std::string v150;
    for (int i = 0; i < 150; i++) v150 += static_cast<char>('a' + i % 26);
    std::string v100(v150.substr(0, 99) + "'");
    IRAFPointer tp = create("l.fits");
    tbhadt(tp, X("LONG"), X(v150.c_str()));
    tbhadt(tp, X("QUOTE"), X(v100.c_str()));
    tbhadt(tp, X("SHORT"), X("short"));
    tbhpcm(tp, X("SHORT"), X("kept"));
    tbhptt(tp, X("SHORT"), X(v100.c_str()));
    XCHAR note[90];
    tbhgcm(tp, X("SHORT"), note, 89);
    EXPECT_EQ(s8(note), "kept");
    // A string of blanks has no last character to tell a continued one.
    tbhadt(tp, X("BLANKS"), X("   "));
    tbhpcm(tp, X("BLANKS"), X("none"));
    tbhgcm(tp, X("BLANKS"), note, 89);
    EXPECT_EQ(s8(note), "none");
    int parnum = 0;
    tbhanp(tp, X("APPENDED"), DTYPE_CHAR, X(v150.c_str()), parnum);
    EXPECT_EQ(gett(tp, "LONG"), v150);
    // Replacing one card cannot make room for CONTINUE cards.
    int at = 0;
    tbhfkw(tp, X("QUOTE"), at);
    Caught e = catch_tb([&] { tbhpnp(tp, at, X("QUOTE"), DTYPE_CHAR, X(v150.c_str())); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    tbhptt(tp, X("LONG"), X("now short"));
    EXPECT_EQ(gett(tp, "LONG"), "now short");
    tbhptt(tp, X("LONG"), X(v150.c_str()));
    tbtclo(tp);

    EXPECT_EQ(long_value("l.fits", "LONG"), v150);
    EXPECT_EQ(long_value("l.fits", "QUOTE"), v100);
    EXPECT_EQ(long_value("l.fits", "SHORT"), v100);
    EXPECT_EQ(long_value("l.fits", "APPENDED"), v150);
    EXPECT_NE(card("l.fits", 2, "LONGSTRN"), "");
    EXPECT_TRUE(verified("l.fits"));
    tp = open("l.fits");
    EXPECT_EQ(gett(tp, "LONG"), v150);
    tbtclo(tp);
}

// A header written by another program with long strings (and without
// LONGSTRN) copies whole; a card that cannot be copied is skipped and the
// keywords after it copied.
TEST_F(FitsKeywords, CopyOfLongStringsAndUncopyableCards) {
    std::string part1(67, 'a'), part2(67, 'b'), part3 = "ccc";
    make_fits("in.fits", {{{{"A", "1J"}},
                           {"FIRST   = 1", "NOTE    = '" + part1 + "&'",
                            "CONTINUE  '" + part2 + "&'", "CONTINUE  '" + part3 + "' / the note",
                            "CONTINUE  'orphan'", "MIDDLE  = 'between'", "NOTE2   = '" + part1 + "&'",
                            "CONTINUE  'end'", "LAST    = 2"},
                           1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer in = open("in.fits");
    EXPECT_EQ(gett(in, "NOTE"), part1 + part2 + part3);
    IRAFPointer out = create("out.fits", "X");
    Caught e = catch_tb([&] { tbhcal(in, out); });
    EXPECT_EQ(e.code, 0) << e.msg;
    tbtclo(in);
    tbtclo(out);
    EXPECT_EQ(long_value("out.fits", "NOTE"), part1 + part2 + part3);
    EXPECT_EQ(long_value("out.fits", "NOTE2"), part1 + "end");
    EXPECT_EQ(long_value("out.fits", "MIDDLE"), "between");
    EXPECT_EQ(card("out.fits", 2, "FIRST"), "FIRST   =                    1");
    EXPECT_EQ(card("out.fits", 2, "LAST"), "LAST    =                    2");
    EXPECT_NE(card("out.fits", 2, "LONGSTRN"), "");
    EXPECT_TRUE(verified("out.fits"));
}

// A keyword the output cannot take is not lost in silence: the copy goes
// on with the others and then fails naming it. Keywords the output makes
// itself (its structure, the primary HDU's) are still left out quietly.
TEST_F(FitsKeywords, CopyReportsTheKeywordsItCouldNotCopy) {
    IRAFPointer bin = tbtopn(X(path("in.tab").c_str()), TMODE_NEW, 0);
    tbtcre(bin);
    tbhadi(bin, X("FIRST"), 1);
    tbhadt(bin, X("DATE.OBS"), X("2020-01-01"));
    tbhadi(bin, X("NAXIS1"), 99);
    tbhadt(bin, X("SIMPLE"), X("T"));
    tbhadi(bin, X("CONTINUE"), 5);
    tbhadi(bin, X("LAST"), 2);
    tbtclo(bin);
    bin = tbtopn(X(path("in.tab").c_str()), TMODE_READ, 0);
    IRAFPointer out = create("out.fits", "X");
    Caught e = catch_tb([&] { tbhcal(bin, out); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_NE(e.msg.find("DATE.OBS"), std::string::npos) << e.msg;
    EXPECT_NE(e.msg.find("CONTINUE"), std::string::npos) << e.msg;
    EXPECT_EQ(e.msg.find("NAXIS1"), std::string::npos) << e.msg;
    EXPECT_EQ(e.msg.find("SIMPLE"), std::string::npos) << e.msg;
    tbtclo(out);
    tbtclo(bin);
    EXPECT_EQ(card("out.fits", 2, "FIRST"), "FIRST   =                    1");
    EXPECT_EQ(card("out.fits", 2, "LAST"), "LAST    =                    2");
    EXPECT_TRUE(verified("out.fits"));

    // Only what the output makes itself: the copy succeeds.
    bin = tbtopn(X(path("ok.tab").c_str()), TMODE_NEW, 0);
    tbtcre(bin);
    tbhadi(bin, X("NAXIS1"), 99);
    tbhadt(bin, X("SIMPLE"), X("T"));
    tbhadi(bin, X("KEPT"), 3);
    tbtclo(bin);
    bin = tbtopn(X(path("ok.tab").c_str()), TMODE_READ, 0);
    out = create("ok.fits", "X");
    e = catch_tb([&] { tbhcal(bin, out); });
    EXPECT_EQ(e.code, 0) << e.msg;
    tbtclo(out);
    tbtclo(bin);
    EXPECT_EQ(card("ok.fits", 2, "KEPT"), "KEPT    =                    3");
}

// A HIERARCH card goes whole into another FITS header; a table of another
// kind cannot hold its name, and the copy says so instead of dropping it.
TEST_F(FitsKeywords, HierarchCardsAreCopiedOrReported) {
    make_fits("in.fits", {{{{"A", "1J"}}, {"FIRST   = 1", "HIERARCH ESO DET CHIP = 'ccd1'", "LAST    = 2"}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer in = open("in.fits");
    Caught e = copy_header(in, "out.fits");
    EXPECT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(card("out.fits", 2, "HIERARCH").substr(0, 30), "HIERARCH ESO DET CHIP = 'ccd1'");
    EXPECT_EQ(card("out.fits", 2, "LAST"), "LAST    =                    2");
    EXPECT_TRUE(verified("out.fits"));
    for (const char* name : {"out.tab", "out.txt"}) {
        SCOPED_TRACE(name);
        IRAFPointer other = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        if (std::string(name) == "out.txt") tbpset(other, TPAR_TABLE_TYPE, TKIND_TEXT);
        tbtcre(other);
        e = catch_tb([&] { tbhcal(in, other); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find("HIERARCH ESO DET CHIP"), std::string::npos) << e.msg;
        XCHAR text[100];
        tbhgtt(other, X("LAST"), text, 99);
        EXPECT_EQ(s8(text), "2");
        tbtclo(other);
    }
    tbtclo(in);
}

// A long string copied into a text table stays whole there (its keyword
// line is long), reopened and copied on into a FITS table again.
TEST_F(FitsKeywords, LongStringsCopyWholeThroughTextTables) {
    std::string v150;
    for (int i = 0; i < 150; i++) v150 += static_cast<char>('a' + i % 26);
    IRAFPointer in = create("in.fits");
    tbhadt(in, X("LONG"), X(v150.c_str()));
    tbhadt(in, X("SHORT"), X("short"));
    tbtclo(in);
    in = open("in.fits");
    int k = 0;
    for (const char* init : {"1\n", "#k OWN = 1\n#k LONG = old\n1\n"}) {
        SCOPED_TRACE(init);
        std::string outname = "out" + std::to_string(++k) + ".fits";
        {
            std::FILE* f = std::fopen(path("t.txt").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(init, f);
            std::fclose(f);
        }
        IRAFPointer text = open("t.txt", TMODE_UPDATE);
        Caught e = catch_tb([&] { tbhcal(in, text); });
        EXPECT_EQ(e.code, 0) << e.msg;
        EXPECT_EQ(gett(text, "LONG"), v150);
        tbtclo(text);
        text = open("t.txt");
        EXPECT_EQ(gett(text, "LONG"), v150);
        EXPECT_EQ(gett(text, "SHORT"), "short");
        IRAFPointer out = create(outname, "X");
        e = catch_tb([&] { tbhcal(text, out); });
        EXPECT_EQ(e.code, 0) << e.msg;
        tbtclo(out);
        tbtclo(text);
        EXPECT_EQ(long_value(outname, "LONG"), v150);
        EXPECT_TRUE(verified(outname));
    }
    tbtclo(in);
}

// A string array column carries TDIMn, so other readers see its elements,
// and its dimensions read back as the library's.
TEST_F(FitsKeywords, StringArraysGetTdim) {
    IRAFPointer tp = tbtopn(X(path("a.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("S"), X(""), X(""), -5, 3);
    tbtcre(tp);
    IRAFPointer added = 0;
    tbcdef1(tp, added, X("T"), X(""), X(""), -4, 2);
    const char* vals = "ab\0\0\0\0cd\0\0\0\0ef\0\0\0";
    std::vector<XCHAR> slots(18, 0);
    for (int i = 0; i < 18; i++) slots[static_cast<size_t>(i)] = static_cast<XCHAR>(vals[i]);
    tbaptt(tp, cp, 1, slots.data(), 5, 1, 3);
    int ndim = 0, axlen[4] = {0, 0, 0, 0};
    tbciga(tp, cp, ndim, axlen, 4);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(axlen[0], 3);
    tbtclo(tp);
    EXPECT_EQ(card("a.fits", 2, "TFORM1").substr(0, 20), "TFORM1  = '15A5    '");
    EXPECT_EQ(card("a.fits", 2, "TDIM1").substr(0, 20), "TDIM1   = '(5,3)   '");
    EXPECT_EQ(card("a.fits", 2, "TDIM2").substr(0, 20), "TDIM2   = '(4,2)   '");
    EXPECT_TRUE(verified("a.fits"));
    tp = open("a.fits");
    tbciga(tp, tbcnum(tp, 1), ndim, axlen, 4);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(axlen[0], 3);
    XCHAR back[18];
    tbagtt(tp, tbcnum(tp, 1), 1, back, 5, 1, 3);
    EXPECT_EQ(s8(back + 12), "ef");
    tbtclo(tp);
}

// A copy never turns a card into another value: a card whose value does not
// read as its type arrives as it was written, a keyword given twice arrives
// twice, an integer no int holds stays an integer, and names that only
// begin like column keywords are user keywords.
TEST_F(FitsKeywords, CopyKeepsCardsThatDoNotReadDuplicatesAndLookalikes) {
    make_fits("in.fits", {{{{"A", "1J"}},
                           {"GAIN    =                2.5.1 / gain", "NCOMB   =                   3x",
                            "FLAG    =                    X", "EXPTIME =! 12.5", "DUP     =                    1",
                            "DUP     =                    2", "NAXISX  =                    5",
                            "TSCALE  =                    1", "TUNITS  = 'm       '", "TFORMAT = 'x       '",
                            "TDIMS   = 'y       '", "UNDEF   =                      / no value",
                            "THIRD   =   0.3333333333333333", "WIDE    =           2147483648",
                            "LONG    = 'first &'", "CONTINUE  'value'", "LONG    = 'second &'",
                            "CONTINUE  'valu&'", "CONTINUE  'e' / given twice",
                            "ODD     =               -3   T / not one value",
                            "NULLINT =          -2147483647 / the null int"},
                           1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer in = open("in.fits");
    Caught e = copy_header(in, "out.fits");
    EXPECT_EQ(e.code, 0) << e.msg;
    std::vector<std::string> all = cards("out.fits", 2);
    for (const char* want : {"GAIN    =                2.5.1 / gain", "NCOMB   =                   3x",
                             "FLAG    =                    X", "EXPTIME =! 12.5", "NAXISX  =                    5",
                             "TSCALE  =                    1", "WIDE    =           2147483648",
                             "ODD     =               -3   T / not one value",
                             "NULLINT =          -2147483647 / the null int"}) {
        SCOPED_TRACE(want);
        EXPECT_NE(std::find(all.begin(), all.end(), std::string(want)), all.end());
    }
    std::vector<std::string> dups;
    for (const auto& c : all)
        if (c.compare(0, 8, "DUP     ") == 0) dups.push_back(c);
    EXPECT_EQ(dups, (std::vector<std::string>{"DUP     =                    1", "DUP     =                    2"}));
    // A long string given again arrives with its CONTINUE cards.
    const auto again = std::find(all.begin(), all.end(), "LONG    = 'second &'");
    ASSERT_LT(again + 2, all.end());
    EXPECT_EQ(again[1], "CONTINUE  'valu&'");
    EXPECT_EQ(again[2], "CONTINUE  'e' / given twice");
    EXPECT_EQ(gett_in("out.fits", "LONG"), "first value");
    EXPECT_EQ(gett_in("out.fits", "TUNITS"), "m");
    EXPECT_EQ(gett_in("out.fits", "TFORMAT"), "x");
    EXPECT_EQ(gett_in("out.fits", "TDIMS"), "y");
    IRAFPointer back = open("out.fits");
    double third = 0;
    third = tbhgtd(back, X("THIRD"));
    EXPECT_EQ(third, 1.0 / 3.0);
    third = tbhgtd(back, X("UNDEF"));
    EXPECT_EQ(third, INDEF_DOUBLE);
    tbtclo(back);
    // fitsverify finds in the copy what it finds in the input: the cards
    // that do not read, the keyword given twice.

    // Into a row-ordered table: the lookalikes arrive, a value that does not
    // read arrives as its text.
    IRAFPointer tab = tbtopn(X(path("out.tab").c_str()), TMODE_NEW, 0);
    tbtcre(tab);
    e = catch_tb([&] { tbhcal(in, tab); });
    EXPECT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(gett(tab, "GAIN"), "2.5.1");
    EXPECT_EQ(gett(tab, "NCOMB"), "3x");
    EXPECT_EQ(gett(tab, "FLAG"), "X");
    EXPECT_EQ(gett(tab, "NAXISX"), "5");
    EXPECT_EQ(gett(tab, "TUNITS"), "m");
    EXPECT_EQ(tbhgtd(tab, X("WIDE")), 2147483648.0);  // no int holds it
    tbtclo(tab);
    tbtclo(in);
}

// A keyword given twice is read, commented and changed as its first card,
// whichever card was read last: CFITSIO looks for a name from the card after
// the last one read, and would find the second.
TEST_F(FitsKeywords, KeywordGivenTwiceIsItsFirstCard) {
    make_fits("d.fits", {{{{"A", "1J"}},
                          {"EXPTIME =                  1.5", "OTHER   =                    7 / between",
                           "EXPTIME =                  2.5 / second", "LAST    =                    8"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("d.fits", TMODE_UPDATE);
    const int n = tbpsta(tp, TPAR_NPARAMS);
    ASSERT_GE(n, 4);
    for (int p = 1; p <= n; p++) {
        SCOPED_TRACE(p);
        XCHAR kw[90], value[90], comment[90];
        int dtype;
        tbhgnp(tp, p, kw, dtype, value);
        EXPECT_EQ(tbhgtd(tp, X("EXPTIME")), 1.5);
        EXPECT_EQ(gett(tp, "EXPTIME"), "1.5");
        tbhgnp(tp, p, kw, dtype, value);
        tbhgcm(tp, X("EXPTIME"), comment, 80);
        EXPECT_EQ(s8(comment), "");
    }
    XCHAR kw[90], value[90];
    int dtype;
    tbhgnp(tp, n, kw, dtype, value);
    tbhptd(tp, X("EXPTIME"), 9.0);
    tbhgnp(tp, n, kw, dtype, value);
    tbhpcm(tp, X("EXPTIME"), X("changed"));
    tbtclo(tp);
    std::vector<std::string> exptime;
    for (const auto& c : cards("d.fits", 2))
        if (c.compare(0, 8, "EXPTIME ") == 0) exptime.push_back(c);
    ASSERT_EQ(exptime.size(), 2u);
    EXPECT_EQ(exptime[0].substr(0, 9), "EXPTIME =");
    EXPECT_NE(exptime[0].find("9"), std::string::npos) << exptime[0];
    EXPECT_NE(exptime[0].find("/ changed"), std::string::npos) << exptime[0];
    EXPECT_EQ(exptime[1], "EXPTIME =                  2.5 / second");

    // A copy gives each card its own comment.
    make_fits("c.fits", {{{{"A", "1J"}},
                          {"EXPTIME =                  1.5", "OTHER   =                    7 / between",
                           "EXPTIME =                  2.5 / second"},
                          1}});
    IRAFPointer in = open("c.fits");
    Caught e = copy_header(in, "copy.fits");
    EXPECT_EQ(e.code, 0) << e.msg;
    tbtclo(in);
    exptime.clear();
    for (const auto& c : cards("copy.fits", 2))
        if (c.compare(0, 8, "EXPTIME ") == 0) exptime.push_back(c);
    ASSERT_EQ(exptime.size(), 2u);
    EXPECT_EQ(exptime[0].find('/'), std::string::npos) << exptime[0];
    EXPECT_EQ(exptime[1], "EXPTIME =                  2.5 / second");
}

// Numbers that a FITS card cannot hold are refused by name; a null is
// written as a keyword without a value and reads back null; a double reads
// back as the value put.
TEST_F(FitsKeywords, NumbersReadBackOrAreRefused) {
    IRAFPointer tp = create("n.fits");
    const double third = 1.0 / 3.0, big = 0.1 + 0.2;
    tbhadd(tp, X("THIRD"), third);
    tbhadd(tp, X("BIG"), 1.0);
    tbhadd(tp, X("BIG"), big);
    tbhadt(tp, X("STR"), X("old"));
    tbhadd(tp, X("STR"), third);
    tbhadd(tp, X("NULLD"), INDEF_DOUBLE);
    tbhadr(tp, X("NULLR"), INDEF_REAL);
    tbhadi(tp, X("NULLI"), INDEF_INT);
    tbhadi(tp, X("NULLI2"), 3);
    tbhadi(tp, X("NULLI2"), INDEF_INT);
    // A comment keeps a keyword without a value a value card: CFITSIO would
    // write the comment where the value indicator stood.
    tbhpcm(tp, X("NULLI"), X("no value"));
    struct Bad {
        const char* kw;
        double v;
    };
    for (const Bad& b : {Bad{"PINF", HUGE_VAL}, Bad{"MINF", -HUGE_VAL}, Bad{"NAN", std::nan("")}}) {
        SCOPED_TRACE(b.kw);
        Caught e = catch_tb([&] { tbhadd(tp, X(b.kw), b.v); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find(b.kw), std::string::npos) << e.msg;
        e = catch_tb([&] { tbhadr(tp, X(b.kw), static_cast<float>(b.v)); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find(b.kw), std::string::npos) << e.msg;
    }
    tbtclo(tp);
    EXPECT_EQ(card("n.fits", 2, "PINF"), "");
    EXPECT_EQ(card("n.fits", 2, "NULLD").substr(0, 10), "NULLD   =");
    EXPECT_EQ(card("n.fits", 2, "NULLI"), "NULLI   =                      / no value");
    tp = open("n.fits");
    double d = 0;
    d = tbhgtd(tp, X("THIRD"));
    EXPECT_EQ(d, third);
    d = tbhgtd(tp, X("BIG"));
    EXPECT_EQ(d, big);
    EXPECT_EQ(std::strtod(gett(tp, "STR").c_str(), nullptr), third);
    d = tbhgtd(tp, X("NULLD"));
    EXPECT_EQ(d, INDEF_DOUBLE);
    float r = 0;
    r = tbhgtr(tp, X("NULLR"));
    EXPECT_EQ(r, INDEF_REAL);
    int i = 0;
    i = tbhgti(tp, X("NULLI"));
    EXPECT_EQ(i, INDEF_INT);
    XCHAR note[90];
    tbhgcm(tp, X("NULLI"), note, 80);
    EXPECT_EQ(s8(note), "no value");
    i = tbhgti(tp, X("NULLI2"));
    EXPECT_EQ(i, INDEF_INT);
    tbtclo(tp);

    // The same values copied from a row-ordered table: the nulls stay null,
    // infinities are reported by name, the others arrive.
    IRAFPointer tab = tbtopn(X(path("in.tab").c_str()), TMODE_NEW, 0);
    tbtcre(tab);
    tbhadd(tab, X("THIRD"), third);
    tbhadd(tab, X("NULLD"), INDEF_DOUBLE);
    tbhadd(tab, X("PINF"), HUGE_VAL);
    tbhadd(tab, X("MINF"), -HUGE_VAL);
    tbhadr(tab, X("RINF"), HUGE_VALF);
    tbhadi(tab, X("LAST"), 7);
    tbtclo(tab);
    tab = tbtopn(X(path("in.tab").c_str()), TMODE_READ, 0);
    IRAFPointer out = create("c.fits");
    Caught e = catch_tb([&] { tbhcal(tab, out); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    for (const char* kw : {"PINF", "MINF", "RINF"}) EXPECT_NE(e.msg.find(kw), std::string::npos) << e.msg;
    tbtclo(out);
    tbtclo(tab);
    tp = open("c.fits");
    d = tbhgtd(tp, X("THIRD"));
    EXPECT_EQ(d, third);
    d = tbhgtd(tp, X("NULLD"));
    EXPECT_EQ(d, INDEF_DOUBLE);
    EXPECT_EQ(gett(tp, "LAST"), "7");
    tbtclo(tp);
    EXPECT_EQ(card("c.fits", 2, "PINF"), "");
}

// Text that a FITS header cannot hold is refused, never changed; an empty
// HISTORY or COMMENT is a card of its own.
TEST_F(FitsKeywords, HeaderTextOutsidePrintableAsciiIsRefused) {
    IRAFPointer tp = create("h.fits");
    tbhadt(tp, X("HISTORY"), X(""));
    tbhadt(tp, X("COMMENT"), X(""));
    struct Case {
        const char* kw;    // keyword
        const char* text;  // value
    };
    const Case cases[] = {{"HISTORY", "\xc3\xa9t\xc3\xa9"}, {"COMMENT", "a\tb"}, {"OBJECT", "\xff\x80"},
                          {"OBJECT", "line\nbreak"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kw);
        Caught e = catch_tb([&] { tbhadt(tp, X(c.kw), X(c.text)); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find(c.kw), std::string::npos) << e.msg;
        int parnum = 0;
        e = catch_tb([&] { tbhanp(tp, X(c.kw), DTYPE_CHAR, X(c.text), parnum); });
        EXPECT_EQ(e.code, TERR_GENERAL);
    }
    tbtclo(tp);
    std::vector<std::string> all = cards("h.fits", 2);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& c) { return c.compare(0, 7, "HISTORY") == 0 ||
                                                              c.compare(0, 7, "COMMENT") == 0; }),
              2);
    EXPECT_EQ(card("h.fits", 2, "OBJECT"), "");
    EXPECT_NE(std::find(all.begin(), all.end(), "HISTORY"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "COMMENT"), all.end());
    EXPECT_TRUE(verified("h.fits"));
}

}  // namespace
