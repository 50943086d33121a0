// FITS tables: column descriptors from TFORMn, TSCALn, TZEROn and TDISPn,
// damaged column keywords, display formats, TFORMs of new columns, columns
// added to open tables, column keyword changes, template copies and array
// dimensions.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "lib/tbtables/fits/fits.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Checks how the keywords that describe FITS columns become column descriptors, and how
// descriptors become keywords. In one direction make_fits writes chosen cards, the library opens
// the table, and names, types, sizes and print formats are compared with a list of expected
// values. In the other, tbcdef1, a template or the column-change calls make the columns, the table
// is closed, and CFITSIO reads the cards back, so a mistake shared by the library's own reading
// and writing still shows. The close has to come first, because keyword opens the file afresh by
// its name.
struct ColCase;

class FitsCols : public FitsDir {
protected:
    // One table whose columns and extra cards are those of the cases.
    void make_table(const std::string& name, const std::vector<ColCase>& cases, bool ascii);
    // Defines one column and returns the handle that tbcdef1 puts in cp. A negative type is a
    // string of that many characters, so -12 ends as TFORM 12A. An empty fmt leaves the print
    // format to the library: an integer column then gets TDISP I11.
    IRAFPointer def(IRAFPointer tp, const char* name, int type, const char* fmt = "", int nelem = 1,
                    const char* units = "") {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(name), X(units), X(fmt), type, nelem);
        return cp;
    }
    // Takes a column handle and a CPAR_ code, not a row. The limit of 99 leaves the last place of
    // the 100 in buf for the terminating zero.
    std::string text(IRAFPointer cp, int param) {
        XCHAR buf[100];
        tbcigt(cp, param, buf, 99);
        return s8(buf);
    }
    // The value of a keyword of absolute HDU hdunum as CFITSIO reads it.
    std::string keyword(const std::string& name, int hdunum, const char* key) {
        // CFITSIO calls return at once when status is already set, so one test at the end covers
        // the open, the move and the read. A missing keyword and a failed open therefore both give
        // "(none)".
        fitsfile* f = nullptr;
        int status = 0, type;
        char value[FLEN_VALUE] = "";
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, hdunum, &type, &status);
        ffgkys(f, key, value, nullptr, &status);
        // The close gets a status of its own: the one above is non-zero after a missing keyword,
        // and it must still decide the result below.
        int s = 0;
        ffclos(f, &s);
        // Empties CFITSIO's message stack, which is shared by the whole process, so that the
        // expected failure on a missing keyword leaves no text behind for a later error message.
        ffcmsg();
        return status == 0 ? value : "(none)";
    }
};

// One column as it is written to the file, in col and card, followed by the descriptor expected
// after the table is opened.
struct ColCase {
    FitsCol col;          // name and TFORM
    const char* card;     // an extra card (TSCALn, TZEROn, TDISPn) or null
    const char* name;     // column name read
    int datatype;         // datatype
    // The type as stored, which differs from datatype when the column is scaled: 1J with TSCAL 0.5
    // is stored as an integer but handed to callers as a double.
    int file_datatype;    // file_datatype
    // For strings this counts strings, not characters: 40A10 has 4 elements of 10 characters,
    // while 16A has 1.
    int nelem;            // elements
    // Covers the whole cell and follows datatype, not the stored form. 3D is 24 bytes, so 12; a 1I
    // column read as real takes 2, though its stored value would fill only 1.
    int cell_length;      // 2-byte units
    const char* format;   // print format
};

// Compares the open table with the cases by position, so their order must be the column order in
// the file.
void expect_columns(IRAFPointer tp, const std::vector<ColCase>& cases) {
    // A wrong count ends the function here, before the loop asks for columns that may not exist.
    // It ends only this function; the calling test goes on and closes its table.
    ASSERT_EQ(tbpsta(tp, TPAR_NCOLS), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); i++) {
        const ColCase& c = cases[i];
        SCOPED_TRACE(c.col.form);
        TbColumn* col = tbcptr(tbcnum(tp, static_cast<int>(i) + 1), "test");
        XCHAR buf[100];
        tbcigt(col->handle, CPAR_NAME, buf, 99);
        EXPECT_EQ(s8(buf), c.name);
        EXPECT_EQ(col->datatype, c.datatype);
        EXPECT_EQ(col->file_datatype, c.file_datatype);
        EXPECT_EQ(col->nelem, c.nelem);
        EXPECT_EQ(col->cell_length, c.cell_length);
        tbcigt(col->handle, CPAR_FORMAT, buf, 99);
        EXPECT_EQ(s8(buf), c.format);
    }
}

// Stands outside the class because ColCase is only declared, not complete, where the class is
// defined. The cards carry their column number in the text, as in TSCAL2, so a case put in the
// middle of a list means renumbering the cards after it.
void FitsCols::make_table(const std::string& name, const std::vector<ColCase>& cases, bool ascii) {
    std::vector<FitsCol> cols;
    FitsCards extra;
    for (const auto& c : cases) {
        cols.push_back(c.col);
        if (c.card != nullptr) extra.push_back(c.card);
    }
    make_fits(name, {FitsTable{cols, extra, 2, ascii}});
}

TEST_F(FitsCols, BinaryTableColumns) {
    // Scaling widens the type: a scaled 1J becomes double, while a scaled 1I becomes real, which
    // holds any 16-bit integer exactly. A 1B column is read as short, and an empty name becomes
    // "c" and the column number. TDISP replaces the default print format when it can be translated
    // (F10.4 gives %10.4f); EN12.5 can't be, so the column keeps %25.16g, and a value already in %
    // form is taken as it is.
    const std::vector<ColCase> cases = {
        {{"I1", "1J"}, nullptr, "I1", DTYPE_INT, DTYPE_INT, 1, 2, "%11d"},
        {{"J2", "1J"}, "TSCAL2  = 0.5", "J2", DTYPE_DOUBLE, DTYPE_INT, 1, 4, "%25.16g"},
        {{"S3", "16A"}, nullptr, "S3", -16, -16, 1, 8, "%-16s"},
        {{"S4", "40A10"}, nullptr, "S4", -10, -10, 4, 20, "%-10s"},
        {{"D5", "3D"}, nullptr, "D5", DTYPE_DOUBLE, DTYPE_DOUBLE, 3, 12, "%25.16g"},
        {{"D6", "1D"}, nullptr, "D6", DTYPE_DOUBLE, DTYPE_DOUBLE, 1, 4, "%25.16g"},
        {{"U7", "1I"}, "TZERO7  = 32768", "U7", DTYPE_REAL, DTYPE_SHORT, 1, 2, "%15.7g"},
        {{"E8", "2E"}, nullptr, "E8", DTYPE_REAL, DTYPE_REAL, 2, 4, "%15.7g"},
        {{"L9", "1L"}, nullptr, "L9", DTYPE_BOOL, DTYPE_BOOL, 1, 2, "%6b"},
        {{"B10", "1B"}, nullptr, "B10", DTYPE_SHORT, DTYPE_SHORT, 1, 1, "%11d"},
        {{"I11", "9I"}, nullptr, "I11", DTYPE_SHORT, DTYPE_SHORT, 9, 9, "%11d"},
        {{"", "1J"}, nullptr, "c12", DTYPE_INT, DTYPE_INT, 1, 2, "%11d"},
        {{"F13", "1E"}, "TDISP13 = 'F10.4'", "F13", DTYPE_REAL, DTYPE_REAL, 1, 2, "%10.4f"},
        {{"Z14", "1J"}, "TDISP14 = 'I5.3'", "Z14", DTYPE_INT, DTYPE_INT, 1, 2, "%05d"},
        {{"G15", "1D"}, "TDISP15 = 'EN12.5'", "G15", DTYPE_DOUBLE, DTYPE_DOUBLE, 1, 4, "%25.16g"},
        {{"A16", "8A"}, "TDISP16 = 'A8'", "A16", -8, -8, 1, 4, "%-8s"},
        {{"P17", "1D"}, "TDISP17 = '%7.2f'", "P17", DTYPE_DOUBLE, DTYPE_DOUBLE, 1, 4, "%7.2f"},
    };
    make_table("b.fits", cases, false);
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = 0;
    // The open runs inside catch_tb so that a failure reports the library's message through the
    // assertion below, which expects code 0 when nothing was raised.
    Caught e = catch_tb([&] { tp = open("b.fits"); });
    ASSERT_EQ(e.code, 0) << e.msg;
    expect_columns(tp, cases);
    TbColumn* j2 = tbcptr(tbcnum(tp, 2), "test");
    EXPECT_EQ(j2->tscal, 0.5);
    // Column 2 has a TSCAL card but no TZERO, so the offset must be its neutral value.
    EXPECT_EQ(j2->tzero, 0.0);
    tbtclo(tp);
}

TEST_F(FitsCols, AsciiTableColumns) {
    // In an ASCII table the field width decides the type of a scaled integer: I10 becomes double
    // and I6 real. The print format comes from TFORM, even for a scaled column, which keeps %10d
    // although its values are doubles. A TDISP card still wins, as column 6 shows: E15.7 on file,
    // %15.7g for printing.
    const std::vector<ColCase> cases = {
        {{"I10", "I10"}, "TSCAL1  = 2.0", "I10", DTYPE_DOUBLE, DTYPE_INT, 1, 4, "%10d"},
        {{"I6", "I6"}, "TZERO2  = 100.0", "I6", DTYPE_REAL, DTYPE_INT, 1, 2, "%6d"},
        {{"F", "F10.4"}, nullptr, "F", DTYPE_REAL, DTYPE_REAL, 1, 2, "%10.4f"},
        {{"D", "D25.16"}, nullptr, "D", DTYPE_DOUBLE, DTYPE_DOUBLE, 1, 4, "%25.16e"},
        {{"A", "A20"}, nullptr, "A", -20, -20, 1, 10, "%-20s"},
        {{"E", "E15.7"}, "TDISP6  = 'G15.7'", "E", DTYPE_REAL, DTYPE_REAL, 1, 2, "%15.7g"},
        {{"N", "I8"}, nullptr, "N", DTYPE_INT, DTYPE_INT, 1, 2, "%8d"},
    };
    make_table("a.fits", cases, true);
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = 0;
    Caught e = catch_tb([&] { tp = open("a.fits"); });
    ASSERT_EQ(e.code, 0) << e.msg;
    EXPECT_EQ(tbpsta(tp, TPAR_SUBTYPE), TSUB_FITS_ASCII);
    expect_columns(tp, cases);
    tbtclo(tp);
}

// TFORMs the library cannot represent and damaged column keywords are
// errors at open, never a division by zero or a write outside the columns.
TEST_F(FitsCols, RefusedAndDamagedHeaders) {
    struct Bad {
        const char* form;   // TFORM of column 2
        const char* card;   // an extra card, or null
        const char* msg;    // the message; null when CFITSIO refuses the file itself
    };
    // The table has two columns, so valid keyword numbers are 1 and 2: TTYPE0 falls below them,
    // TUNIT3 just above and TDISP999 far above. The zero repeat counts and the zero string width
    // in 8A0 are there because such numbers could end up as sizes or divisors.
    const Bad cases[] = {
        {"1M", nullptr, "can't handle complex double precision"},
        {"1C", nullptr, "can't handle complex single precision"},
        {"9X", nullptr, "can't handle bit columns"},
        {"1PE(20)", nullptr, "can't handle variable length arrays"},
        {"1QD(4)", nullptr, "unrecognized TFORM:  `1QD(4)'"},
        {"1K", nullptr, "unrecognized TFORM:  `1K'"},
        {"0J", nullptr, "unrecognized TFORM:  `0J'"},
        {"0A", nullptr, "unrecognized TFORM:  `0A'"},
        {"8A0", nullptr, nullptr},
        {"1E", "TTYPE0  = 'ZERO'", "tbfrcd:  keyword TTYPE0 names no column of a table of 2 columns"},
        {"1E", "TUNIT3  = 'm'", "tbfrcd:  keyword TUNIT3 names no column of a table of 2 columns"},
        {"1E", "TDISP999= 'I4'", "tbfrcd:  keyword TDISP999 names no column of a table of 2 columns"},
        {"1E", "TSCAL2  = 'abc'", nullptr},
        {"1E", "TZERO2  = 'abc'", "can't interpret TZERO keyword"},
    };
    for (const Bad& c : cases) {
        // The card may be null, and a null pointer must not be added to a std::string.
        SCOPED_TRACE(std::string(c.form) + " " + (c.card ? c.card : ""));
        FitsCards extra;
        if (c.card != nullptr) extra.push_back(c.card);
        // Column 1 is sound in every case, so the failure comes from the TFORM of column 2 or from
        // the extra card.
        make_fits("bad.fits", {{{{"A", "1J"}, {"B", c.form}}, extra, 1}});
        ASSERT_FALSE(HasFatalFailure());
        // The handle is dropped because the open is expected to fail, leaving nothing to close.
        Caught e = catch_tb([&] { open("bad.fits"); });
        EXPECT_NE(e.code, 0);
        EXPECT_FALSE(e.msg.empty());
        // Without a fixed message, it is enough that the open fails with some code and some text.
        if (c.msg != nullptr) {
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_EQ(e.msg, c.msg);
        }
    }
}

TEST_F(FitsCols, MissingTformAndMissingName) {
    // Column 1 has an empty name, so it must come back as "c" followed by its number.
    make_fits("m.fits", {{{{"", "1J"}, {"B", "1E"}}, {}, 0}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("m.fits");
    EXPECT_EQ(text(tbcnum(tp, 1), CPAR_NAME), "c1");
    tbtclo(tp);
}

TEST_F(FitsCols, DisplayFormats) {
    struct Case {
        const char* print;  // print format
        int width;          // the column's field width
        const char* disp;   // TDISPn
    };
    // The width in the print format is used first, and the column's width only when there is none:
    // %d with 7 gives I7. Flags such as - and + are dropped, a zero flag becomes a digit count
    // (%05x gives Z5.5), and %12f takes C's default of 6 decimals. The h and m formats turn into
    // wider F fields with more decimals: %12.3h gives F16.7, four more of each, and %10m gives
    // F12.2, two more of each.
    const Case cases[] = {
        {"%12.3h", 0, "F16.7"}, {"%10m", 0, "F12.2"},   {"%05x", 0, "Z5.5"},   {"%-8s", 0, "A8"},
        {"%6b", 0, "L6"},       {"%11d", 0, "I11"},     {"%25.16g", 0, "G25.16"}, {"%12.5f", 0, "F12.5"},
        {"%15.7e", 0, "E15.7"}, {"%5.3d", 0, "I5.3"},   {"%o", 8, "O8"},       {"%d", 7, "I7"},
        {"%.3f", 25, "F25.3"},  {"%12f", 0, "F12.6"},   {"%s", 20, "A20"},     {"%-s", 20, "A20"},
        {"%+10.2e", 0, "E10.2"}, {"%H", 12, "F16.4"},
    };
    for (const Case& c : cases) EXPECT_EQ(tbfptf(X(c.print), c.width), c.disp) << c.print;
    // A conversion letter that has no FITS counterpart is an error that quotes the format, not a
    // silent default.
    Caught e = catch_tb([&] { tbfptf(X("%12.4r"), 0); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "bad print format `%12.4r'");

    EXPECT_EQ(tbf_tform(DTYPE_INT, 1, 2), "1J");
    EXPECT_EQ(tbf_tform(DTYPE_BOOL, 2, 4), "2L");
    EXPECT_EQ(tbf_tform(DTYPE_SHORT, 1, 1), "1I");
    EXPECT_EQ(tbf_tform(DTYPE_REAL, 4, 8), "4E");
    EXPECT_EQ(tbf_tform(DTYPE_DOUBLE, 3, 12), "3D");
    EXPECT_EQ(tbf_tform(-20, 1, 10), "20A");
    // For an array of strings the repeat count is the total number of characters: 3 strings of 8
    // give 24, followed by the width of one.
    EXPECT_EQ(tbf_tform(-8, 3, 12), "24A8");
    // DTYPE_CHAR carries no width of its own, so it comes from the cell length: 5 units of 2 bytes
    // make 10 characters.
    EXPECT_EQ(tbf_tform(DTYPE_CHAR, 1, 5), "10A");
    bool has;
    // The null value is returned and has tells whether the TFORM takes one at all. The letter
    // decides, not the repeat count, so 3I is treated as a short.
    EXPECT_EQ(tbf_tnull("1J", has), INDEF_INT);
    EXPECT_TRUE(has);
    EXPECT_EQ(tbf_tnull("3I", has), INDEF_SHORT);
    EXPECT_TRUE(has);
    // No TNULL for these: floating-point cells mark an undefined value with a NaN, and FITS
    // defines TNULL for integer columns only. The byte and 64-bit integer forms get none here
    // either.
    for (const char* f : {"1B", "1E", "1D", "20A", "1L", "1K"}) {
        tbf_tnull(f, has);
        EXPECT_FALSE(has) << f;
    }
}

// A print format of another type (a text table's Boolean is a string
// column printed %6b) gives a display format of the column's own type, which
// FITS requires: A for strings, L for Booleans, no I, Z, O or B for floats,
// no L or A for integers. Whether the column is in the new table, added
// later or given the format afterwards.
TEST_F(FitsCols, DisplayFormatsFitTheColumnType) {
    struct Case {
        const char* name;
        int type;
        const char* fmt;
        const char* disp;  // TDISPn
    };
    // The width of the print format is kept and only the letter changes to suit the column: %6b
    // gives A6 for a string, I6 for an integer and F6.0 for a double. The last two cases already
    // fit their type and must come through unchanged, Z6 for an integer included.
    const Case cases[] = {
        {"S", -8, "%6b", "A6"},        {"SD", -8, "%5d", "A5"},     {"B", DTYPE_BOOL, "%5d", "L5"},
        {"BS", DTYPE_BOOL, "%-6s", "L6"}, {"I", DTYPE_INT, "%6b", "I6"}, {"IS", DTYPE_SHORT, "%-6s", "I6"},
        {"R", DTYPE_REAL, "%5d", "F5.0"}, {"RX", DTYPE_REAL, "%6x", "F6.0"}, {"D", DTYPE_DOUBLE, "%6b", "F6.0"},
        {"DS", DTYPE_DOUBLE, "%8s", "F8.0"}, {"OK", DTYPE_DOUBLE, "%9.3f", "F9.3"}, {"OI", DTYPE_INT, "%6x", "Z6"},
    };
    for (int way = 0; way < 3; way++) {
        SCOPED_TRACE(way == 0 ? "new table" : way == 1 ? "added column" : "format changed");
        std::string name = "d" + std::to_string(way) + ".fits";
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        // This extra column takes number 1 in all three ways, so the cases start at column 2.
        def(tp, "first", DTYPE_INT);
        if (way == 0)
            for (const Case& c : cases) def(tp, c.name, c.type, c.fmt);
        tbtcre(tp);
        if (way == 1)
            for (const Case& c : cases) def(tp, c.name, c.type, c.fmt);
        // The column is first made with its default format, so tbcfmt has to replace a display
        // format chosen earlier.
        if (way == 2)
            for (const Case& c : cases) tbcfmt(tp, def(tp, c.name, c.type), X(c.fmt));
        tbtclo(tp);
        EXPECT_TRUE(verified(name));
        for (size_t i = 0; i < std::size(cases); i++) {
            // Index 0 is column 2, hence the 2 added here.
            std::string key = "TDISP" + std::to_string(i + 2);
            EXPECT_EQ(keyword(name, 2, key.c_str()), cases[i].disp) << cases[i].name;
        }
    }
}

TEST_F(FitsCols, ColumnAddedToAnOpenBinaryTable) {
    IRAFPointer tp = tbtopn(X(path("t.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer a = def(tp, "A", DTYPE_INT);
    tbtcre(tp);
    // Rows are in the file before the new columns arrive, so adding them has to widen existing
    // rows without losing what these hold. Each value equals its row number, which lets the check
    // of row 3 spot a shifted row.
    for (int r = 1; r <= 3; r++) tbepti(tp, a, r, r);
    tbtclo(tp);
    tp = open("t.fits", TMODE_UPDATE);
    IRAFPointer n = def(tp, "N", DTYPE_INT, "", 1, "cm");
    IRAFPointer s = def(tp, "S", -12, "%-12s");
    IRAFPointer d = def(tp, "D", DTYPE_DOUBLE, "%9.3f", 2);
    EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), 4);
    // Row 4 lies beyond the 3 rows in the file, so this put also lengthens the table, after its
    // row layout has changed.
    tbepti(tp, n, 4, 44);
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));
    EXPECT_EQ(keyword("t.fits", 2, "TFORM2"), "1J");
    EXPECT_EQ(keyword("t.fits", 2, "TUNIT2"), "cm");
    EXPECT_EQ(keyword("t.fits", 2, "TDISP2"), "I11");
    // The integer column needs a TNULL, or its cells in rows 1 to 3, which were never written,
    // could not be told from real values. The string column gets none.
    EXPECT_EQ(keyword("t.fits", 2, "TNULL2"), "-2147483647");
    EXPECT_EQ(keyword("t.fits", 2, "TFORM3"), "12A");
    EXPECT_EQ(keyword("t.fits", 2, "TNULL3"), "(none)");
    EXPECT_EQ(keyword("t.fits", 2, "TFORM4"), "2D");
    EXPECT_EQ(keyword("t.fits", 2, "TDISP4"), "F9.3");
    tp = open("t.fits");
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 4);
    int v;
    double x;
    // Row 1 existed before column N did, so its cell must read as undefined rather than as zero.
    tbegti(tp, tbcnum(tp, 2), 1, v);
    EXPECT_EQ(v, INDEF_INT);
    tbegti(tp, tbcnum(tp, 2), 4, v);
    EXPECT_EQ(v, 44);
    tbegti(tp, tbcnum(tp, 1), 3, v);
    EXPECT_EQ(v, 3);
    tbegtd(tp, tbcnum(tp, 4), 2, x);
    EXPECT_EQ(x, INDEF_DOUBLE);
    XCHAR buf[40];
    tbegtt(tp, tbcnum(tp, 3), 2, buf, 39);
    EXPECT_EQ(s8(buf), "");
    (void)s;
    (void)d;
    tbtclo(tp);
}

TEST_F(FitsCols, ColumnAddedToAnAsciiTable) {
    make_fits("a.fits", {{{{"I", "I6"}}, {}, 2, true}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("a.fits", TMODE_UPDATE);
    struct Case {
        const char* name;  // column
        int type;          // data type
        const char* fmt;   // print format
        const char* tform; // TFORM written, or null when refused
        const char* msg;   // the refusal
    };
    // Doubles are accepted with %25.16g, which becomes D25.16, but refused with an f format. A
    // real column with an integer format is refused too. With no format given, the string column
    // takes its width from the type, so -10 gives A10.
    const Case cases[] = {
        {"B", DTYPE_BOOL, "", nullptr, "Boolean column not supported in FITS ASCII table"},
        {"R", DTYPE_REAL, "%15.7g", "E15.7", nullptr},
        {"D", DTYPE_DOUBLE, "%25.16g", "D25.16", nullptr},
        {"F", DTYPE_DOUBLE, "%12.3f", nullptr, "Use E format for double precision in FITS ASCII table"},
        {"H", DTYPE_REAL, "%10d", nullptr, "Use simple Fortran format for new column in FITS ASCII table"},
        {"J", DTYPE_INT, "%8d", "I8", nullptr},
        {"S", -10, "", "A10", nullptr},
    };
    // Starts at 1 for the column already in the file and grows only when a definition succeeds, so
    // a refused column that was still counted would show at once.
    int ncols = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caught e = catch_tb([&] { def(tp, c.name, c.type, c.fmt); });
        if (c.tform == nullptr) {
            EXPECT_EQ(e.code, TERR_GENERAL);
            EXPECT_EQ(e.msg, c.msg);
            EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), ncols);
        } else {
            EXPECT_EQ(e.code, 0) << e.msg;
            EXPECT_EQ(tbpsta(tp, TPAR_NCOLS), ++ncols);
        }
    }
    // Refused columns use up no number: after I, R and D, column 4 is J. Row 3 is new, since the
    // file was made with 2 rows.
    tbepti(tp, tbcnum(tp, 4), 3, 12345);
    tbtclo(tp);
    EXPECT_TRUE(verified("a.fits"));
    EXPECT_EQ(keyword("a.fits", 2, "TFORM2"), "E15.7");
    EXPECT_EQ(keyword("a.fits", 2, "TFORM3"), "D25.16");
    EXPECT_EQ(keyword("a.fits", 2, "TFORM4"), "I8");
    EXPECT_EQ(keyword("a.fits", 2, "TFORM5"), "A10");
    // Cells of an ASCII table are text, so the null is a string. Row 1 of this column, never
    // written, reads back as INDEF_INT below.
    EXPECT_EQ(keyword("a.fits", 2, "TNULL4"), "*");
    tp = open("a.fits");
    int v;
    tbegti(tp, tbcnum(tp, 4), 3, v);
    EXPECT_EQ(v, 12345);
    tbegti(tp, tbcnum(tp, 4), 1, v);
    EXPECT_EQ(v, INDEF_INT);
    tbtclo(tp);
}

TEST_F(FitsCols, KeywordChangesKeepComments) {
    IRAFPointer tp = tbtopn(X(path("t.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer a = def(tp, "A", DTYPE_REAL);
    // Renaming works on the header of an existing file, so before tbtcre it is refused. The table
    // is still usable afterwards: it is created and closed next.
    Caught e = catch_tb([&] { tbcnam(tp, a, X("before")); });  // no file yet
    EXPECT_EQ(e.code, TERR_NOT_OPEN);
    tbtcre(tp);
    tbtclo(tp);
    make_fits("c.fits", {{{{"A", "1E"}}, {"TUNIT1  = 'old' / my units"}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    tp = open("c.fits", TMODE_UPDATE);
    a = tbcnum(tp, 1);
    // TTYPE1 and TUNIT1 are already in the header, so only their values may change and their
    // comments must stay. TDISP1 is not, so its card is added with a standard comment.
    tbcnam(tp, a, X("RENAMED"));
    tbcnit(tp, a, X("km"));
    tbcfmt(tp, a, X("%8.2f"));
    tbtclo(tp);
    EXPECT_EQ(card("c.fits", 2, "TTYPE1"), "TTYPE1  = 'RENAMED '           / label for field   1");
    EXPECT_EQ(card("c.fits", 2, "TUNIT1"), "TUNIT1  = 'km      '           / my units");
    EXPECT_EQ(card("c.fits", 2, "TDISP1"), "TDISP1  = 'F8.2    '           / print format for column");
    make_fits("u.fits", {{{{"A", "1E"}}, {}, 1}});
    tp = open("u.fits", TMODE_UPDATE);
    // Here there is no TUNIT1 to update, which is why the new card carries the library's own
    // comment instead of a kept one.
    tbcnit(tp, tbcnum(tp, 1), X("s"));
    tbtclo(tp);
    EXPECT_EQ(card("u.fits", 2, "TUNIT1"), "TUNIT1  = 's       '           / column units");
    EXPECT_TRUE(verified("c.fits"));
    EXPECT_TRUE(verified("u.fits"));
}

// A template's old character column: its full width as characters, and no
// scaling keywords (its stored code differs from its type, but it is not a
// scaled number).
TEST_F(FitsCols, TemplateColumnsCopiedIntoAFitsTable) {
    IRAFPointer tp = tbtopn(X(path("old").c_str()), TMODE_NEW, 0);
    def(tp, "NAME", -10);
    def(tp, "V", DTYPE_INT);
    tbtcre(tp);
    tbtclo(tp);
    // The table is closed, so its bytes can be changed on disk to give the first column the old
    // character code, which def does not produce here.
    auto b = bytes("old.tab");
    // Turns a position counted from 1 in 2-byte units into a byte offset from 0, then steps 12
    // bytes into the column's entry to reach its data type.
    size_t at = 2 * static_cast<size_t>(tbl_column_unit(5, 1) - 1) + 12;
    // All four bytes of the number are set, high-order byte first, so nothing of the former type
    // code remains.
    b[at] = 0;
    b[at + 1] = 0;
    b[at + 2] = 0;
    b[at + 3] = DTYPE_CHAR;
    write_bytes("old.tab", b);

    IRAFPointer tt = open("old.tab");
    // Proves that the patch hit the data type field; if it had missed, the checks below would pass
    // or fail for the wrong reason.
    ASSERT_EQ(tbcptr(tbcnum(tt, 1), "test")->file_datatype, DTYPE_CHAR);
    // The template stays open until the new table is finished and is closed after it, as the
    // column definitions come from it.
    IRAFPointer out = tbtopn(X(path("new.fits").c_str()), TMODE_TEMPLATE, tt);
    tbtcre(out);
    tbeptt(out, tbcnum(out, 1), 1, X("abcdefghij"));
    tbtclo(out);
    tbtclo(tt);
    EXPECT_TRUE(verified("new.fits"));
    EXPECT_EQ(keyword("new.fits", 2, "TFORM1"), "10A");
    EXPECT_EQ(keyword("new.fits", 2, "TSCAL1"), "(none)");
    EXPECT_EQ(keyword("new.fits", 2, "TZERO1"), "(none)");
    EXPECT_EQ(keyword("new.fits", 2, "TNULL1"), "(none)");
    EXPECT_EQ(keyword("new.fits", 2, "TNULL2"), "-2147483647");

    // A scaled integer column of a FITS template keeps its stored type and scaling.
    make_fits("s.fits", {{{{"S", "1J"}, {"F", "1E"}}, {"TSCAL1  = 0.5", "TZERO1  = 10.0"}, 1}});
    tt = open("s.fits");
    out = tbtopn(X(path("s2.fits").c_str()), TMODE_TEMPLATE, tt);
    tbtcre(out);
    // Stored as (12.5 - 10) / 0.5 = 5, a whole number, so the value survives the integer column
    // exactly.
    tbeptd(out, tbcnum(out, 1), 1, 12.5);
    // Has to be stored as the TNULL value itself, outside the scaling, and recognised before
    // scaling on the way back. Otherwise it would read as -2147483647 * 0.5 + 10, an ordinary
    // number.
    tbeptd(out, tbcnum(out, 1), 2, INDEF_DOUBLE);
    tbtclo(out);
    tbtclo(tt);
    EXPECT_TRUE(verified("s2.fits"));
    EXPECT_EQ(keyword("s2.fits", 2, "TFORM1"), "1J");
    EXPECT_EQ(card("s2.fits", 2, "TSCAL1"), "TSCAL1  = 5.00000000000000E-01 / scale factor for column");
    EXPECT_EQ(card("s2.fits", 2, "TZERO1"), "TZERO1  = 1.00000000000000E+01 / zero offset for column");
    EXPECT_EQ(keyword("s2.fits", 2, "TNULL1"), "-2147483647");
    EXPECT_EQ(keyword("s2.fits", 2, "TSCAL2"), "(none)");
    tp = open("s2.fits");
    double d;
    tbegtd(tp, tbcnum(tp, 1), 1, d);
    EXPECT_EQ(d, 12.5);
    tbegtd(tp, tbcnum(tp, 1), 2, d);
    EXPECT_EQ(d, INDEF_DOUBLE);
    tbtclo(tp);
}

TEST_F(FitsCols, ArrayDimensions) {
    IRAFPointer tp = tbtopn(X(path("t.fits").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = def(tp, "M", DTYPE_DOUBLE, "", 6);
    int ndim = 0, ax[7] = {};
    // With no dimensions set, the array counts as one axis holding its 6 elements. The 7 is the
    // room in ax.
    tbciga(tp, cp, ndim, ax, 7);
    EXPECT_EQ(ndim, 1);
    EXPECT_EQ(ax[0], 6);
    tbtcre(tp);
    // The new axes multiply to the column's 6 elements. The temporary vector lives until the end
    // of this statement, so its data is valid during the call but not after it.
    tbcisa(tp, cp, 2, std::vector<int>{2, 3}.data());
    tbciga(tp, cp, ndim, ax, 7);
    EXPECT_EQ(ndim, 2);
    EXPECT_EQ(ax[0], 2);
    EXPECT_EQ(ax[1], 3);
    tbtclo(tp);
    EXPECT_EQ(keyword("t.fits", 2, "TDIM1"), "(2,3)");
    EXPECT_TRUE(verified("t.fits"));
}

}  // namespace
