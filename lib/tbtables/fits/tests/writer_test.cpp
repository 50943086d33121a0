// The component-table tool's calls for a FITS output and for reading the
// column names of a throughput table, through the entry points, and the
// files they leave as CFITSIO and fitsverify see them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"

namespace {

using FitsWriter = FitsDir;

// The width counts characters. It is negated to form the type code when the column is defined and
// read back as a positive count in TFORMn and TDISPn, so 26 has to come back as "26A" and "A26".
struct Column {
    const char* name;
    int width;
};
// The order ties the tables together: entry c describes item c of each row in kRows and becomes
// column c + 1 of the file.
const Column kColumns[] = {{"TIME", 26}, {"COMPNAME", 18}, {"FILENAME", 50}, {"COMMENT", 68}};
// The cells carry characters that mean something elsewhere, such as $, brackets, both kinds of
// quote and a bar, and must come back as plain text. The ~ is code 126, the highest that stored()
// keeps.
const char* const kRows[][4] = {
    {"Mar 15 2001 12:00:00", "wfpc2_f555w", "wfpc2$f555w.tab", "a component"},
    {"Apr 01 2001 00:00:00", "nic_cor", "nicmos$cor.fits[thru]", "O'Brien's \"quoted\" note"},
    {"May 02 2001 00:00:00", "acs_hrc", "acs$hrc.fits", "byte ~ and bar|inside"},
};
// The header test expects these keywords last in the primary header and in this order, so a change
// here needs the same change in its list.
const char* const kKeys[][2] = {
    {"INSTRUME", "wfpc2"},
    {"DBTABLE", "CRCOMPLIST"},
    {"DESCRIP", "The lookup table for the QVT component throughputs"},
    {"HISTORY", "created by gantrel"},
    {"USEAFTER", "Mar 15 2001 12:00:00"},
};

// Fails the test at the first call that recorded an error.
#define CALL(x)                                                              \
    do {                                                                     \
        x;                                                                   \
        ASSERT_EQ(c_iraferr(), 0) << #x << ": " << c_iraferrmsg();           \
    } while (0)

// The writer's call sequence for a FITS output.
void write_table(const std::string& output) {
    // CALL uses ASSERT_EQ, which returns from the enclosing function. That is why this function
    // returns void, and why callers look at HasFatalFailure() before they use the file.
    IRAFPointer tp;
    CALL(tp = c_tbtopn(output.c_str(), TMODE_NEW, 0));
    CALL(c_tbpset(tp, TPAR_MAXPAR, 5 + 5));
    IRAFPointer cp[4] = {};
    // A negative type asks for a string column of that many characters: -18 for COMPNAME gives
    // 18A. The handles stored in cp serve the cell puts below.
    for (int c = 0; c < 4; c++) CALL(c_tbcdef1(tp, &cp[c], kColumns[c].name, "", "", -kColumns[c].width, 1));
    CALL(c_tbtcre(tp));
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) CALL(c_tbeptt(tp, cp[c], r + 1, kRows[r][c]));
    CALL(c_tbtclo(tp));
    // The table is closed and the file opened again at [0], the primary header. Keywords added
    // through this handle land there and not in the header of extension 1.
    CALL(tp = c_tbtopn((output + "[0]").c_str(), TMODE_UPDATE, 0));
    for (const auto& k : kKeys) CALL(c_tbhadt(tp, k[0], k[1]));
    CALL(c_tbtclo(tp));
}

// What a string cell holds once written: printable ASCII.
std::string stored(const char* s) {
    std::string out = s;
    // Each byte outside 32 to 126 becomes one blank, so the length stays the same: a tab (9) turns
    // into a blank while ~ (126) stays.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    return out;
}

TEST_F(FitsWriter, ColumnsInExtensionOneKeywordsInThePrimaryHeader) {
    write_table(path("comp.fits"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(verified("comp.fits"));
    ASSERT_EQ(hdu_count("comp.fits"), 2);

    // Primary header: CFITSIO's cards, then the library's, then the tool's.
    std::vector<std::string> keys;
    // A card's keyword fills its first eight characters, padded with blanks, hence "NAXIS   " in
    // the expected list. COMMENT cards are left out of the comparison.
    for (const auto& c : cards("comp.fits", 1))
        if (c.compare(0, 7, "COMMENT") != 0) keys.push_back(c.substr(0, 8));
    std::vector<std::string> want = {"SIMPLE  ", "BITPIX  ", "NAXIS   ", "EXTEND  ", "ORIGIN  ", "FILENAME",
                                     "NEXTEND ", "INSTRUME", "DBTABLE ", "DESCRIP ", "HISTORY ", "USEAFTER"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(card("comp.fits", 1, "ORIGIN"), "ORIGIN  = 'Kelvo-Marvok/DOVUVI' / Tables version 2002-02-22");
    // The card holds the bare file name, although write_table was given the full path.
    EXPECT_EQ(card("comp.fits", 1, "FILENAME"), "FILENAME= 'comp.fits'          / name of file");
    EXPECT_EQ(card("comp.fits", 1, "NEXTEND"), "NEXTEND =                    1 / number of extensions in file");
    EXPECT_EQ(card("comp.fits", 1, "DESCRIP"), "DESCRIP = 'The lookup table for the QVT component throughputs'");
    // HISTORY is a commentary keyword, so its text follows without the equals sign and quotes that
    // DESCRIP has.
    EXPECT_EQ(card("comp.fits", 1, "HISTORY"), "HISTORY created by gantrel");

    // The table, read back with CFITSIO.
    fitsfile* f = nullptr;
    // CFITSIO calls do nothing once status is above zero, so the single check after the loops
    // covers the whole chain from the open on.
    int status = 0, type, ncols = 0;
    long nrows = 0;
    ffdkopn(&f, path("comp.fits").c_str(), READONLY, &status);
    ffmahd(f, 2, &type, &status);
    EXPECT_EQ(type, BINARY_TBL);
    ffgncl(f, &ncols, &status);
    ffgnrw(f, &nrows, &status);
    EXPECT_EQ(ncols, 4);
    EXPECT_EQ(nrows, 3);
    for (int c = 0; c < 4; c++) {
        char key[FLEN_KEYWORD], value[FLEN_VALUE];
        std::snprintf(key, sizeof key, "TTYPE%d", c + 1);
        ffgkys(f, key, value, nullptr, &status);
        EXPECT_STREQ(value, kColumns[c].name);
        std::snprintf(key, sizeof key, "TFORM%d", c + 1);
        ffgkys(f, key, value, nullptr, &status);
        EXPECT_EQ(std::string(value), std::to_string(kColumns[c].width) + "A");
        std::snprintf(key, sizeof key, "TDISP%d", c + 1);
        ffgkys(f, key, value, nullptr, &status);
        EXPECT_EQ(std::string(value), "A" + std::to_string(kColumns[c].width));
        for (int r = 0; r < 3; r++) {
            // The longest cell is 68 characters, so 100 leaves room for the terminating null.
            char buf[100] = "";
            char* p = buf;
            int anynul;
            ffgcvs(f, c + 1, r + 1, 1, 1, const_cast<char*>(""), &p, &anynul, &status);
            EXPECT_EQ(std::string(buf), stored(kRows[r][c])) << "row " << r + 1 << " column " << c + 1;
        }
    }
    EXPECT_EQ(status, 0);
    ffclos(f, &status);
}

TEST_F(FitsWriter, ReaderSeesTheColumnNames) {
    write_table(path("comp.fits"));
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp;
    CALL(tp = c_tbtopn(path("comp.fits").c_str(), TMODE_READ, 0));
    int n;
    CALL(n = c_tbpsta(tp, TPAR_NCOLS));
    ASSERT_EQ(n, 4);
    for (int c = 1; c <= n; c++) {
        IRAFPointer cp;
        CALL(cp = c_tbcnum(tp, c));
        ASSERT_NE(cp, 0);
        char name[64];
        // The limit passed is one less than the buffer size, which leaves a place for the
        // terminating null; the cell read below does the same with 99 of 100.
        CALL(c_tbcigt(cp, CPAR_NAME, name, 63));
        EXPECT_STREQ(name, kColumns[c - 1].name);
    }
    char text[100];
    // Column 3 of row 2 is kRows[1][2], whose bracketed suffix must be returned as cell text.
    CALL(c_tbegtt(tp, c_tbcnum(tp, 3), 2, text, 99));
    EXPECT_STREQ(text, "nicmos$cor.fits[thru]");
    CALL(c_tbtclo(tp));
}

// A throughput table as another program writes it: CFITSIO directly, in a
// named second extension, with column types the writer never uses.
TEST_F(FitsWriter, ReaderReadsATableMadeByCfitsio) {
    make_fits("thru.fits", {{{{"WAVELENGTH", "1D"}, {"", "1E"}, {"THROUGHPUT", "1E"}}, {"EXTNAME = 'OTHER'"}, 2},
                            {{{"WAVELENGTH", "1D"}, {"THROUGHPUT", "1E"}, {"ERROR", "1J"}, {"flag", "1L"}},
                             {"EXTNAME = 'THRU'", "TUNIT1  = 'ANGSTROMS'"},
                             3}});
    ASSERT_FALSE(HasFatalFailure());
    // The first table's second column was made with an empty name and is reported as c2, after its
    // position. The nullptr marks that this table has only three columns.
    const char* const want[][4] = {{"WAVELENGTH", "c2", "THROUGHPUT", nullptr},
                                   {"WAVELENGTH", "THROUGHPUT", "ERROR", "flag"}};
    // Without brackets the first extension is opened, here OTHER; [thru] finds the extension named
    // THRU, so case does not matter.
    const std::string names[] = {path("thru.fits"), path("thru.fits[thru]")};
    for (int t = 0; t < 2; t++) {
        IRAFPointer tp;
        CALL(tp = c_tbtopn(names[t].c_str(), TMODE_READ, 0));
        // Counting to 5 goes past the end of both tables: a column number that does not exist must
        // give a zero handle without recording an error, which CALL checks.
        for (int c = 1; c <= 5; c++) {
            IRAFPointer cp;
            CALL(cp = c_tbcnum(tp, c));
            // The test on c comes first because each row of want has four entries, and c = 5 would
            // index beyond them.
            if (c > 4 || want[t][c - 1] == nullptr) {
                EXPECT_EQ(cp, 0);
                continue;
            }
            ASSERT_NE(cp, 0);
            char name[64];
            CALL(c_tbcigt(cp, CPAR_NAME, name, 63));
            EXPECT_STREQ(name, want[t][c - 1]);
        }
        CALL(c_tbtclo(tp));
    }
}

TEST_F(FitsWriter, MissingThroughputTableIsAnError) {
    // The opens here are made without CALL, since an error is the expected result.
    IRAFPointer tp = c_tbtopn(path("none.fits").c_str(), TMODE_READ, 0);
    EXPECT_EQ(tp, 0);
    EXPECT_EQ(c_iraferr(), TERR_GENERAL);
    make_fits("one.fits", {{{{"A", "1J"}}, {}, 0}});
    ASSERT_FALSE(HasFatalFailure());
    tp = c_tbtopn(path("one.fits[nosuch]").c_str(), TMODE_READ, 0);
    EXPECT_EQ(tp, 0);
    EXPECT_EQ(c_iraferr(), TERR_GENERAL);
    // Both failures give the same code, so the message is what identifies the missing extension.
    // It names the file without the bracketed part.
    EXPECT_EQ(std::string(c_iraferrmsg()), "table not found in FITS file `" + path("one.fits") + "'");
}

}  // namespace
