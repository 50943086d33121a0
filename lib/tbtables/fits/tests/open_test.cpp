// FITS tables: the HDU a name selects, open, create in a new or an existing
// file, replacement of an extension, literal file names and close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class FitsOpen : public FitsDir {
protected:
    // A new table of one int column, created; the caller closes it.
    IRAFPointer create(const std::string& name, const char* column = "X") {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(column), X("m"), X(""), DTYPE_INT, 1);
        tbtcre(tp);
        return tp;
    }
    // Create that is expected to fail: the error, the table closed.
    Caught create_fails(const std::string& name) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X("X"), X(""), X(""), DTYPE_INT, 1);
        Caught e = catch_tb([&] { tbtcre(tp); });
        tbtclo(tp);
        return e;
    }
    // A file with an empty primary header and three named extensions.
    void three_extensions(const std::string& name) {
        make_fits(name, {{{{"A", "1J"}}, {"EXTNAME = 'A'"}, 2},
                         {{{"B", "1E"}}, {"EXTNAME = 'B'"}, 1},
                         {{{"C", "1D"}}, {"EXTNAME = 'C'"}, 3}},
                  {"NEXTEND =                    3"});
    }
};

TEST_F(FitsOpen, NameSelectsTheHdu) {
    make_fits("f.fits", {{{{"E1", "1J"}}, {"EXTNAME = 'EVENTS'", "EXTVER  =                    1"}, 1},
                         {{{"E2", "1J"}}, {"EXTVER  =                    2"}, 1},
                         {{{"E3", "1J"}}, {"EXTNAME = 'events'", "EXTVER  =                    2"}, 1},
                         {{{"E4", "1J"}}, {"EXTNAME = 'GTI'"}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* name;      // bracket part after f.fits
        int hdu;               // HDU opened
        const char* hdu_name;  // hdu_name afterwards
        int extver;            // extver afterwards
        const char* column;    // name of column 1; null for the primary HDU
        const char* tbtnam;    // tbtnam's bracket part
    };
    const Case cases[] = {
        {"", 1, "", 1, "E1", "[1]"},
        {"[0]", 0, "", -1, nullptr, "[0]"},
        {"[2]", 2, "", 2, "E2", "[2]"},
        {"[EVENTS]", 1, "EVENTS", -1, "E1", "[EVENTS]"},
        {"[Events,2]", 3, "events", 2, "E3", "[events,2]"},
        {"[extver=2]", 2, "", 2, "E2", "[2]"},
        {"[gti]", 4, "GTI", -1, "E4", "[GTI]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] { tp = open(std::string("f.fits") + c.name); });
        ASSERT_EQ(e.code, 0) << e.msg;
        TbTable* t = tbtptr(tp, "test");
        EXPECT_EQ(t->hdu, c.hdu);
        EXPECT_EQ(s8(t->hdu_name), c.hdu_name);
        EXPECT_EQ(t->extver, c.extver);
        if (c.column == nullptr) {
            EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_FITS_IMAGE_HDU);
            EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 0);
        } else {
            EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_FITS_BINTABLE);
            XCHAR name[80];
            tbcigt(tbcnum(tp, 1), CPAR_NAME, name, 79);
            EXPECT_EQ(s8(name), c.column);
            EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 1);
        }
        XCHAR full[300];
        tbtnam(tp, full, 299);
        EXPECT_EQ(s8(full), path("f.fits") + c.tbtnam);
        tbtclo(tp);
    }
    EXPECT_FALSE(tbtacc(X(path("f.fits[0]").c_str())));
    EXPECT_TRUE(tbtacc(X(path("f.fits[3]").c_str())));

    // Nothing matches: every extension is tried, the file named.
    for (const char* name : {"f.fits[nosuch]", "f.fits[gti,1]", "f.fits[events,3]"}) {
        Caught e = catch_tb([&] { open(name); });
        EXPECT_EQ(e.code, TERR_GENERAL) << name;
        EXPECT_EQ(e.msg, "table not found in FITS file `" + path("f.fits") + "'");
    }
    // An HDU number past the end is CFITSIO's error.
    Caught e = catch_tb([&] { open("f.fits[9]"); });
    EXPECT_EQ(e.code, 107) << e.msg;
    EXPECT_FALSE(e.msg.empty());
}

TEST_F(FitsOpen, NewFileHasPrimaryHeaderAndOneTable) {
    for (const char* name : {"new.fits", "new0.fits[0]", "new1.fits[1]"}) {
        SCOPED_TRACE(name);
        IRAFPointer tp = create(name);
        tbtclo(tp);
        std::string file = std::string(name).substr(0, std::string(name).find('['));
        EXPECT_TRUE(verified(file));
        std::vector<std::string> keys;
        for (const auto& c : cards(file, 1))
            if (c.compare(0, 7, "COMMENT") != 0) keys.push_back(c.substr(0, 8));
        std::vector<std::string> want = {"SIMPLE  ", "BITPIX  ", "NAXIS   ", "EXTEND  ",
                                         "ORIGIN  ", "FILENAME", "NEXTEND "};
        EXPECT_EQ(keys, want);
        EXPECT_EQ(card(file, 1, "SIMPLE"), "SIMPLE  =                    T / file does conform to FITS standard");
        EXPECT_EQ(card(file, 1, "BITPIX").substr(0, 30), "BITPIX  =                   16");
        EXPECT_EQ(card(file, 1, "FILENAME").substr(0, 12 + file.size()), "FILENAME= '" + file + "'");
        EXPECT_EQ(card(file, 1, "NEXTEND").substr(0, 30), "NEXTEND =                    1");
        EXPECT_EQ(hdu_count(file), 2);
        EXPECT_EQ(card(file, 2, "XTENSION").substr(0, 20), "XTENSION= 'BINTABLE'");
        EXPECT_EQ(card(file, 2, "NAXIS2").substr(0, 30), "NAXIS2  =                    0");
        EXPECT_EQ(card(file, 2, "TFORM1").substr(0, 20), "TFORM1  = '1J      '");
        EXPECT_EQ(card(file, 2, "TUNIT1").substr(0, 20), "TUNIT1  = 'm       '");
    }
    Caught e = create_fails("new2.fits[2]");
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "extension number in new FITS file (" + path("new2.fits") + ") can't be greater than one");
    EXPECT_FALSE(std::filesystem::exists(path("new2.fits")));
}

TEST_F(FitsOpen, NewTableInAnExistingFileIsAppended) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    auto before = bytes("f.fits");
    for (const char* name : {"f.fits[5]", "f.fits[2]"}) {
        Caught e = create_fails(name);
        EXPECT_EQ(e.code, TERR_GENERAL);
        std::string n = std::string(name).substr(7, 1);
        EXPECT_EQ(e.msg, "extension " + n + " was specified, but " + path("f.fits") + " currently has 3 extensions");
        EXPECT_EQ(bytes("f.fits"), before) << name;
    }
    IRAFPointer tp = create("f.fits[4]", "D");
    EXPECT_EQ(tbtptr(tp, "test")->hdu, 4);
    tbtclo(tp);
    EXPECT_EQ(hdu_count("f.fits"), 5);
    EXPECT_EQ(card("f.fits", 1, "NEXTEND").substr(0, 30), "NEXTEND =                    4");
    EXPECT_EQ(card("f.fits", 5, "TTYPE1").substr(0, 20), "TTYPE1  = 'D       '");
    tp = create("f.fits");
    EXPECT_EQ(tbtptr(tp, "test")->hdu, 5);
    tbtclo(tp);
    EXPECT_EQ(card("f.fits", 1, "NEXTEND").substr(0, 30), "NEXTEND =                    5");
    EXPECT_TRUE(verified("f.fits"));
}

// An extension name a FITS header can't hold is refused: written, it would
// turn into another name and the table would not open again under its own.
TEST_F(FitsOpen, ExtensionNamesAHeaderCannotHoldAreRefused) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    auto before = bytes("f.fits");
    // Most such bytes already fail the name's syntax; the others reach the
    // header writer. Either way the name is refused and nothing is written.
    // A quote takes two characters of EXTNAME's card.
    const std::string quotes = "f.fits[\"" + std::string(35, '\'') + "\"]";
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {{quotes.c_str(), "too long"},
                 {"f.fits[A\x01B]", "syntax"},
                 {"f.fits[CAF\xc3\x89]", "syntax"},
                 {"f.fits[A1:3Z7\x04\xfa\x8f\x9a],overwrite]", "printable ASCII"},
                 // Blanks alone read back as no name at all.
                 {"f.fits[\"   \"]", "blanks only"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IRAFPointer tp = 0;
        Caught e = catch_tb([&] {
            tp = tbtopn(X(path(c.name).c_str()), TMODE_NEW, 0);
            IRAFPointer cp = 0;
            tbcdef1(tp, cp, X("X"), X(""), X(""), DTYPE_INT, 1);
            tbtcre(tp);
        });
        if (tp != 0) tbtclo(tp);
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_NE(e.msg.find(c.says), std::string::npos) << e.msg;
        EXPECT_EQ(bytes("f.fits"), before);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"f.fits"});
}

// Trailing blanks of a FITS string are not part of its value: an extension
// made under a name that ends in blanks is found under that name again.
TEST_F(FitsOpen, NameEndingInBlanksFindsItsTable) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = create("f.fits[\"late  \"]", "NEW");
    tbtclo(tp);
    tp = tbtopn(X(path("f.fits[\"late  \"]").c_str()), TMODE_READ, 0);
    EXPECT_EQ(tbtptr(tp, "test")->hdu, 4);
    tbtclo(tp);
}

TEST_F(FitsOpen, OverwriteReplacesTheExtensionInPlace) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    auto primary = cards("f.fits", 1);
    auto first = cards("f.fits", 2);
    auto third = cards("f.fits", 4);
    IRAFPointer tp = create("f.fits[b,overwrite]", "NEW");
    EXPECT_EQ(tbtptr(tp, "test")->hdu, 2);
    IRAFPointer cp = tbcnum(tp, 1);
    for (int r = 1; r <= 4; r++) tbepti(tp, cp, r, r * 10);
    tbtclo(tp);
    EXPECT_EQ(hdu_count("f.fits"), 4);
    EXPECT_EQ(cards("f.fits", 1), primary);  // NEXTEND untouched
    EXPECT_EQ(cards("f.fits", 2), first);
    EXPECT_EQ(cards("f.fits", 4), third);
    EXPECT_EQ(card("f.fits", 3, "EXTNAME").substr(0, 20), "EXTNAME = 'b       '");
    EXPECT_EQ(card("f.fits", 3, "TTYPE1").substr(0, 20), "TTYPE1  = 'NEW     '");
    EXPECT_TRUE(verified("f.fits"));
    tp = open("f.fits[2]");
    int v;
    tbegti(tp, tbcnum(tp, 1), 4, v);
    EXPECT_EQ(v, 40);
    tbtclo(tp);

    // By number, and the last extension of the file.
    tp = create("f.fits[3,overwrite]", "LAST");
    tbtclo(tp);
    EXPECT_EQ(hdu_count("f.fits"), 4);
    EXPECT_EQ(card("f.fits", 4, "TTYPE1").substr(0, 20), "TTYPE1  = 'LAST    '");
    EXPECT_TRUE(verified("f.fits"));
}

TEST_F(FitsOpen, OverwriteNeverLosesAnExtension) {
    three_extensions("f.fits");
    ASSERT_FALSE(HasFatalFailure());
    auto before = bytes("f.fits");
    Caught e = create_fails("f.fits[0,overwrite]");
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "can't replace the primary header of FITS file `" + path("f.fits") + "'");
    EXPECT_EQ(bytes("f.fits"), before);
    e = create_fails("f.fits[nosuch,overwrite]");
    EXPECT_EQ(e.msg, "table not found in FITS file `" + path("f.fits") + "'");
    EXPECT_EQ(bytes("f.fits"), before);
    e = create_fails("f.fits[7,overwrite]");
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(bytes("f.fits"), before);
}

// CFITSIO's own name syntax must not reach a file name: "!name" would
// overwrite, "a(b)" would create b from template a.
TEST_F(FitsOpen, FileNamesAreTakenLiterally) {
    three_extensions("x.fits");
    ASSERT_FALSE(HasFatalFailure());
    auto before = bytes("x.fits");
    IRAFPointer tp = create("!x.fits");
    tbtclo(tp);
    EXPECT_EQ(bytes("x.fits"), before);
    ASSERT_TRUE(std::filesystem::exists(path("!x.fits")));
    EXPECT_EQ(card("!x.fits", 1, "FILENAME").substr(0, 20), "FILENAME= '!x.fits '");
    tp = create("!x.fits");  // appends to the literal file
    tbtclo(tp);
    EXPECT_EQ(bytes("x.fits"), before);
    EXPECT_EQ(hdu_count("!x.fits"), 3);

    tp = create("y(x.fits).fits");
    tbtclo(tp);
    EXPECT_TRUE(std::filesystem::exists(path("y(x.fits).fits")));
    EXPECT_EQ(bytes("x.fits"), before);
    tp = open("y(x.fits).fits");
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 1);
    tbtclo(tp);
    EXPECT_EQ(entries(), 3u);
}

TEST_F(FitsOpen, CloseWithoutCreateAndSizes) {
    IRAFPointer tp = tbtopn(X(path("n.fits").c_str()), TMODE_NEW, 0);
    tbtclo(tp);
    EXPECT_EQ(tp, 0);
    EXPECT_FALSE(std::filesystem::exists(path("n.fits")));

    // One 2-byte column: the buffer size is CFITSIO's row count alone.
    make_fits("s.fits", {{{{"S", "1I"}}, {}, 5}, {{{"D", "4D"}}, {}, 5}});
    ASSERT_FALSE(HasFatalFailure());
    fitsfile* f = nullptr;
    int status = 0, type;
    long rows1 = 0, rows2 = 0;
    ffdkopn(&f, path("s.fits").c_str(), READONLY, &status);
    ffmahd(f, 2, &type, &status);
    ffgrsz(f, &rows1, &status);
    ffmahd(f, 3, &type, &status);
    ffgrsz(f, &rows2, &status);
    ffclos(f, &status);
    tp = open("s.fits[1]");
    EXPECT_EQ(tbpsta(tp, TPAR_BUFFER_SIZE), rows1);
    EXPECT_EQ(tbpsta(tp, TPAR_ROWLEN_CHARS), 1);
    tbtclo(tp);
    tp = open("s.fits[2]");
    EXPECT_EQ(tbpsta(tp, TPAR_BUFFER_SIZE), 16 * rows2);
    EXPECT_EQ(tbpsta(tp, TPAR_ROWLEN_CHARS), 16);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 5);
    tbtclo(tp);
}

TEST_F(FitsOpen, ReadOnlyAndUpdate) {
    IRAFPointer tp = create("t.fits");
    tbepti(tp, tbcnum(tp, 1), 2, 7);
    tbtclo(tp);
    tp = open("t.fits");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 2);
    Caught e = catch_tb([&] { tbepti(tp, tbcnum(tp, 1), 1, 1); });
    EXPECT_EQ(e.code, TERR_READONLY);
    tbtclo(tp);
    tp = open("t.fits", TMODE_UPDATE);
    tbepti(tp, tbcnum(tp, 1), 3, 9);
    tbtclo(tp);
    tp = open("t.fits");
    int v;
    tbegti(tp, tbcnum(tp, 1), 3, v);
    EXPECT_EQ(v, 9);
    tbegti(tp, tbcnum(tp, 1), 1, v);
    EXPECT_EQ(v, INDEF_INT);
    e = catch_tb([&] { tbegti(tp, tbcnum(tp, 1), 4, v); });
    EXPECT_EQ(e.code, TERR_ROW_BEYOND_EOF);
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));
}

}  // namespace
