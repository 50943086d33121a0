// FITS tables: values that must survive a put and a get unchanged: puts
// outside a column's range, INDEF text, empty strings, column types the
// library cannot represent and the print format of scaled ASCII columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/fits/tests/fits_fixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class FitsValues : public FitsDir {
protected:
    // Whether element elem of (col, row) of absolute HDU 2 is undefined, as
    // CFITSIO's null flags say.
    bool undefined(const std::string& name, int col, long row, long elem = 1) {
        fitsfile* f = nullptr;
        int status = 0, type, any = 0;
        ffdkopn(&f, path(name).c_str(), READONLY, &status);
        ffmahd(f, 2, &type, &status);
        double v = 0;
        char flag = 0;
        ffgcfd(f, col, row, elem, 1, &v, &flag, &any, &status);
        int s = 0;
        ffclos(f, &s);
        EXPECT_EQ(status, 0);
        return flag != 0;
    }
};

std::string trimmed(std::string s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A put that CFITSIO finds out of the stored type's range fails and leaves
// the whole cell as it was, never clamped.
TEST_F(FitsValues, OutOfRangePutLeavesTheCellUnchanged) {
    make_fits("r.fits", {{{{"U16", "1I"}, {"U32", "1J"}, {"J", "1J"}, {"S", "1I"}, {"A", "3J"}, {"B", "1B"}},
                          {"TZERO1  = 32768", "TZERO2  = 2147483648", "TNULL3  = -2147483647", "TSCAL4  = 0.5"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("r.fits", TMODE_UPDATE);
    for (int col = 1; col <= 6; col++) {
        double five[3] = {5, 5, 5};
        tbaptd(tp, tbcnum(tp, col), 1, five, 1, col == 5 ? 3 : 1);
    }
    struct Case {
        int col;        // column
        double value;   // put as a double
        const char* t;  // or as text, when not null
    };
    const Case cases[] = {
        {1, 70000, nullptr}, {1, -1, nullptr},  {2, 5e9, nullptr}, {3, 3e9, nullptr},
        {4, 1e6, nullptr},   {6, 300, nullptr}, {1, 0, "70000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col) + " " + (c.t ? c.t : std::to_string(c.value)));
        Caught e = catch_tb([&] {
            if (c.t != nullptr)
                tbeptt(tp, tbcnum(tp, c.col), 1, X(c.t));
            else
                tbeptd(tp, tbcnum(tp, c.col), 1, c.value);
        });
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(getd(tp, c.col, 1), 5.0);
    }
    // Text that no int holds scans as INDEF: the element becomes undefined
    // and nothing fails.
    Caught t = catch_tb([&] { tbeptt(tp, tbcnum(tp, 3), 1, X("-3000000000")); });
    EXPECT_EQ(t.code, 0) << t.msg;
    EXPECT_EQ(getd(tp, 3, 1), INDEF_DOUBLE);
    // A run of which one element is out of range changes no element.
    double run[3] = {7, 3e9, 8};
    Caught e = catch_tb([&] { tbaptd(tp, tbcnum(tp, 5), 1, run, 1, 3); });
    EXPECT_NE(e.code, 0);
    double back[3] = {0, 0, 0};
    tbagtd(tp, tbcnum(tp, 5), 1, back, 1, 3);
    EXPECT_EQ(back[0], 5.0);
    EXPECT_EQ(back[1], 5.0);
    EXPECT_EQ(back[2], 5.0);
    // In range, the same columns take the value.
    tbeptd(tp, tbcnum(tp, 1), 1, 65535);
    EXPECT_EQ(getd(tp, 1, 1), 65535.0);
    tbtclo(tp);
    EXPECT_TRUE(verified("r.fits"));
}

// Integer puts: those that fit the stored type are written as they are,
// those that do not fail and change nothing, in plain, byte and scaled
// columns, for a single cell and for a run of which one element is out.
TEST_F(FitsValues, IntegerPutsOutOfRangeChangeNothing) {
    make_fits("n.fits", {{{{"I", "1I"}, {"J", "1J"}, {"B", "1B"}, {"S", "1I"}, {"A", "3I"}},
                          {"TSCAL4  =                  0.5"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    IRAFPointer tp = open("n.fits", TMODE_UPDATE);
    for (int col = 1; col <= 5; col++) {
        int five[3] = {5, 5, 5};
        tbapti(tp, tbcnum(tp, col), 1, five, 1, col == 5 ? 3 : 1);
    }
    struct Case {
        int col;
        int value;
        bool fits;
    };
    const Case cases[] = {
        {1, 32767, true},  {1, -32768, true}, {1, 32768, false}, {1, -40000, false},
        {2, 2147483647, true}, {2, -2147483646, true}, {3, 255, true},  {3, 256, false},
        {3, -1, false},    {4, 16000, true},  {4, 17000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col) + " value " + std::to_string(c.value));
        Caught e = catch_tb([&] { tbepti(tp, tbcnum(tp, c.col), 1, c.value); });
        EXPECT_EQ(e.code != 0, !c.fits) << e.msg;
        EXPECT_EQ(getd(tp, c.col, 1), c.fits ? static_cast<double>(c.value) : 5.0);
        if (c.fits) tbepti(tp, tbcnum(tp, c.col), 1, 5);
    }
    // A short into a 32-bit column always fits.
    tbepts(tp, tbcnum(tp, 2), 1, static_cast<short>(-32766));
    EXPECT_EQ(getd(tp, 2, 1), -32766.0);
    int run[3] = {7, 40000, 8};
    Caught e = catch_tb([&] { tbapti(tp, tbcnum(tp, 5), 1, run, 1, 3); });
    EXPECT_NE(e.code, 0);
    int back[3] = {0, 0, 0};
    tbagti(tp, tbcnum(tp, 5), 1, back, 1, 3);
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(back[1], 5);
    EXPECT_EQ(back[2], 5);
    tbtclo(tp);
    EXPECT_TRUE(verified("n.fits"));
}

// A defined value whose stored integer is the column's TNULLn would read
// back undefined: the put is refused and the cell keeps its value, in every
// caller type and after the file is opened again. A value next to it is
// stored.
TEST_F(FitsValues, PutThatWouldStoreTheNullIsRefused) {
    make_fits("t.fits", {{{{"U32", "1J"}, {"U16", "1I"}, {"J", "1J"}, {"I", "1I"}, {"S", "1J"}, {"A", "2J"}},
                          {"TZERO1  = 2147483648", "TNULL1  = -2147483647", "TZERO2  = 32768", "TNULL2  = -32767",
                           "TNULL3  = 7", "TNULL4  = 7", "TSCAL5  = 0.5", "TZERO5  = 10.0", "TNULL5  = -1",
                           "TZERO6  = 2147483648", "TNULL6  = -2147483647"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int col;
        double hit;   // stores the column's TNULLn
        double next;  // does not
    };
    const Case cases[] = {{1, 1, 2}, {2, 1, 2}, {3, 7, 8}, {4, 7, 8}, {5, 9.5, 10}, {6, 1, 2}};
    IRAFPointer tp = open("t.fits", TMODE_UPDATE);
    for (const Case& c : cases) {
        double five[2] = {5, 5};
        tbaptd(tp, tbcnum(tp, c.col), 1, five, 1, c.col == 6 ? 2 : 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        IRAFPointer cp = tbcnum(tp, c.col);
        const std::string text = std::to_string(c.hit);
        const std::vector<std::function<void()>> puts = {
            [&] { tbeptd(tp, cp, 1, c.hit); },
            [&] { tbeptr(tp, cp, 1, static_cast<float>(c.hit)); },
            [&] { tbeptt(tp, cp, 1, X(text.c_str())); },
            [&] {
                if (c.hit == static_cast<int>(c.hit)) tbepti(tp, cp, 1, static_cast<int>(c.hit));
                else tbeptd(tp, cp, 1, c.hit);
            },
            [&] {
                double run[2] = {3, c.hit};  // one element of the run hits: none is written
                tbaptd(tp, cp, 1, run, 1, 2);
            },
        };
        for (size_t k = 0; k < puts.size(); k++) {
            if (k == 4 && c.col != 6) continue;
            Caught e = catch_tb(puts[k]);
            EXPECT_NE(e.code, 0) << "put " << k;
            EXPECT_EQ(getd(tp, c.col, 1), 5.0) << "put " << k;
        }
        tbeptd(tp, cp, 1, c.next);
        EXPECT_EQ(getd(tp, c.col, 1), c.next);
    }
    tbtclo(tp);
    tp = open("t.fits");
    for (const Case& c : cases) EXPECT_EQ(getd(tp, c.col, 1), c.next) << "column " << c.col;
    tbtclo(tp);
    EXPECT_TRUE(verified("t.fits"));
}

// The check for a put that would store the column's TNULLn divides by
// TSCALn: a number near the double's limits put into a scaled column with a
// TNULLn overflowed there, and the host's traps ended the program. It is
// now refused as out of range, as CFITSIO refuses it, and the cell keeps
// its value.
TEST_F(FitsValues, LimitsIntoAScaledColumnWithANullAreRefused) {
    make_fits("l.fits", {{{{"S", "1J"}, {"T", "1J"}, {"A", "2J"}},
                          {"TSCAL1  = 0.5", "TZERO1  = 10.0", "TNULL1  = -1", "TSCAL2  = 1E-5", "TNULL2  = 7",
                           "TSCAL3  = 0.5", "TZERO3  = 10.0", "TNULL3  = -1"},
                          1}});
    ASSERT_FALSE(HasFatalFailure());
    TbTraps traps;
    IRAFPointer tp = open("l.fits", TMODE_UPDATE);
    double five[2] = {5, 5};
    for (int col = 1; col <= 3; col++) tbaptd(tp, tbcnum(tp, col), 1, five, 1, col == 3 ? 2 : 1);
    const double max = std::numeric_limits<double>::max();
    for (double v : {max, -max, 1e300}) {
        for (int col = 1; col <= 3; col++) {
            SCOPED_TRACE("column " + std::to_string(col) + " value " + std::to_string(v));
            IRAFPointer cp = tbcnum(tp, col);
            double run[2] = {3, v};
            Caught e = catch_tb([&] {
                if (col == 3) tbaptd(tp, cp, 1, run, 1, 2);
                else tbeptd(tp, cp, 1, v);
            });
            EXPECT_NE(e.code, 0);
            EXPECT_EQ(getd(tp, col, 1), 5.0);
        }
    }
    tbtclo(tp);
    EXPECT_TRUE(verified("l.fits"));
}

// New rows give a column without TNULLn one; where a stored element of an
// offset or scaled column already holds that integer, it would turn
// undefined, so the new rows are refused and every value stays.
TEST_F(FitsValues, NewRowsNeverTurnAStoredValueUndefined) {
    struct Case {
        const char* tform;
        const char* card;
        double held;  // its stored integer is the TNULLn the new rows would add
    } cases[] = {
        {"1J", "TZERO1  = 2147483648", 1},
        {"1I", "TZERO1  = 32768", 1},
        {"2J", "TZERO1  = 2147483648", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tform);
        make_fits("w.fits", {{{{"U", c.tform}}, {c.card}, 1}});
        ASSERT_FALSE(HasFatalFailure());
        IRAFPointer tp = open("w.fits", TMODE_UPDATE);
        tbeptd(tp, tbcnum(tp, 1), 1, c.held);
        Caught e = catch_tb([&] { tbtwer(tp, 3); });
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(getd(tp, 1, 1), c.held);
        tbtclo(tp);
        tp = open("w.fits");
        EXPECT_EQ(getd(tp, 1, 1), c.held);
        tbtclo(tp);
        EXPECT_TRUE(verified("w.fits"));
        // Holding another value, the same column takes the new rows.
        tp = open("w.fits", TMODE_UPDATE);
        tbeptd(tp, tbcnum(tp, 1), 1, c.held + 1);
        tbtwer(tp, 3);
        // The TNULLn the new rows gave refuses the value at once.
        e = catch_tb([&] { tbeptd(tp, tbcnum(tp, 1), 2, c.held); });
        EXPECT_NE(e.code, 0);
        tbtclo(tp);
        tp = open("w.fits");
        EXPECT_EQ(getd(tp, 1, 1), c.held + 1);
        EXPECT_EQ(getd(tp, 1, 2), INDEF_DOUBLE);
        EXPECT_EQ(getd(tp, 1, 3), INDEF_DOUBLE);
        tbtclo(tp);
    }
}

// INDEF as text is the undefined element, as a typed null put is, in every
// numeric column: a float column holds NaN, not 1.6e38.
TEST_F(FitsValues, IndefTextSetsTheElementUndefined) {
    IRAFPointer tp = tbtopn(X(path("i.fits").c_str()), TMODE_NEW, 0);
    const std::pair<const char*, int> cols[] = {
        {"R", DTYPE_REAL}, {"D", DTYPE_DOUBLE}, {"I", DTYPE_INT}, {"S", DTYPE_SHORT}};
    for (const auto& c : cols) {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(c.first), X(""), X(""), c.second, 1);
    }
    tbtcre(tp);
    for (int col = 1; col <= 4; col++) {
        tbeptd(tp, tbcnum(tp, col), 1, 2.0);
        tbeptt(tp, tbcnum(tp, col), 1, X("INDEF"));
    }
    float r = 0;
    tbegtr(tp, tbcnum(tp, 1), 1, r);
    EXPECT_EQ(r, INDEF_REAL);
    EXPECT_EQ(getd(tp, 2, 1), INDEF_DOUBLE);
    EXPECT_EQ(text(tp, 1, 1).find("INDEF") != std::string::npos, true);
    tbtclo(tp);
    for (int col = 1; col <= 4; col++) EXPECT_TRUE(undefined("i.fits", col, 1)) << "column " << col;
    EXPECT_TRUE(verified("i.fits"));
}

// An empty string reads back empty, and so does a cell of blanks, in
// binary and ASCII tables and in string arrays.
TEST_F(FitsValues, EmptyAndBlankStringsReadEmpty) {
    make_fits("s.fits", {{{{"T", "12A"}, {"V", "12A4"}}, {}, 2}, {{{"A", "A8"}}, {}, 2, true}});
    ASSERT_FALSE(HasFatalFailure());
    {
        // Row 2 of each table holds blanks written by CFITSIO.
        fitsfile* f = nullptr;
        int status = 0, type;
        ffdkopn(&f, path("s.fits").c_str(), READWRITE, &status);
        char blanks[] = "    ";
        char* b[3] = {blanks, blanks, blanks};
        ffmahd(f, 2, &type, &status);
        ffpcls(f, 1, 2, 1, 1, b, &status);
        ffpcls(f, 2, 2, 1, 3, b, &status);
        ffmahd(f, 3, &type, &status);
        ffpcls(f, 1, 2, 1, 1, b, &status);
        ffclos(f, &status);
        ASSERT_EQ(status, 0);
    }
    for (const char* ext : {"[1]", "[2]"}) {
        SCOPED_TRACE(ext);
        IRAFPointer tp = open("s.fits" + std::string(ext), TMODE_UPDATE);
        tbeptt(tp, tbcnum(tp, 1), 1, X("abc"));
        tbeptt(tp, tbcnum(tp, 1), 1, X(""));
        EXPECT_EQ(text(tp, 1, 1), "");
        EXPECT_EQ(text(tp, 1, 2), "");
        if (std::string(ext) == "[1]") {
            XCHAR slots[3 * 5];
            tbagtt(tp, tbcnum(tp, 2), 2, slots, 4, 1, 3);
            for (int i = 0; i < 3; i++) EXPECT_EQ(s8(slots + i * 5), "") << "element " << i + 1;
        }
        tbtclo(tp);
        tp = open("s.fits" + std::string(ext));
        EXPECT_EQ(text(tp, 1, 1), "");
        tbtclo(tp);
    }
    EXPECT_TRUE(verified("s.fits"));
}

// Bit and complex columns cannot be read as the library's types: the table
// is refused with a message that names the column type.
TEST_F(FitsValues, BitAndComplexColumnsAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"12X", "can't handle bit columns"},
        {"1C", "can't handle complex single precision"},
        {"2M", "can't handle complex double precision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        make_fits("x.fits", {{{{"A", "1J"}, {"B", c.first}}, {}, 1}});
        ASSERT_FALSE(HasFatalFailure());
        Caught e = catch_tb([&] { open("x.fits"); });
        EXPECT_EQ(e.code, TERR_GENERAL);
        EXPECT_EQ(e.msg, c.second);
    }
}

// A scaled integer column of an ASCII table prints its scaled values.
TEST_F(FitsValues, ScaledAsciiIntegersPrintScaledValues) {
    make_fits("a.fits", {{{{"H", "I6"}, {"W", "I12"}, {"Z", "I6"}},
                          {"TSCAL1  = 0.5", "TSCAL2  = 0.25", "TZERO2  = 0.5", "TZERO3  = 100"},
                          3,
                          true}});
    ASSERT_FALSE(HasFatalFailure());
    {
        fitsfile* f = nullptr;
        int status = 0, type;
        ffdkopn(&f, path("a.fits").c_str(), READWRITE, &status);
        ffmahd(f, 2, &type, &status);
        long raw[3] = {1, 2, 3};
        for (int col = 1; col <= 3; col++) {
            // Stored integers 1, 2, 3, written before the scaling applies.
            fftscl(f, col, 1.0, 0.0, &status);
            ffpclj(f, col, 1, 1, 3, raw, &status);
        }
        ffclos(f, &status);
        ASSERT_EQ(status, 0);
    }
    IRAFPointer tp = open("a.fits");
    const char* want[3][3] = {{"0.5", "1", "1.5"}, {"0.75", "1", "1.25"}, {"101", "102", "103"}};
    for (int col = 1; col <= 3; col++)
        for (int row = 1; row <= 3; row++)
            EXPECT_EQ(trimmed(text(tp, col, row)), want[col - 1][row - 1]) << "column " << col << " row " << row;
    tbtclo(tp);
}

}  // namespace

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// Infinities, negative zeros and denormals are values: put into a real or a
// double column they read back as themselves through every get (one
// element, an array, a column run, text); only the stored NaN is undefined.
// A double beyond the real range reads as the real null.
TEST_F(FitsValues, SpecialFloatsReadBackAsStored) {
    make_fits("f.fits", {{{{"E", "1E"}, {"D", "1D"}}, {}, 1}});
    ASSERT_FALSE(HasFatalFailure());
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;   // put as a double into both columns
        double real;    // read back as a real from either column
        double dbl_e;   // read back as a double from the real column
    };
    const float fmin = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {inf, inf, inf},
        {-inf, -inf, -inf},
        {-0.0, -0.0, -0.0},
        {fmin, fmin, fmin},
        {-fmin, -fmin, -fmin},
        {1.5, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        IRAFPointer tp = open("f.fits", TMODE_UPDATE);
        tbeptd(tp, tbcnum(tp, 1), 1, c.value);
        tbeptd(tp, tbcnum(tp, 2), 1, c.value);
        tbtclo(tp);
        tp = open("f.fits");
        for (int col = 1; col <= 2; col++) {
            SCOPED_TRACE("column " + std::to_string(col));
            double want_d = col == 1 ? c.dbl_e : c.value;
            double d = 0;
            tbegtd(tp, tbcnum(tp, col), 1, d);
            EXPECT_TRUE(same_bits(d, want_d)) << d;
            float r = 0;
            tbegtr(tp, tbcnum(tp, col), 1, r);
            // An infinite double is beyond the real range: the real null.
            double want_r = col == 2 && std::isinf(c.value) ? INDEF_REAL : c.real;
            EXPECT_TRUE(same_bits(r, want_r)) << r;
            double a = 0;
            tbagtd(tp, tbcnum(tp, col), 1, &a, 1, 1);
            EXPECT_TRUE(same_bits(a, want_d)) << a;
            double run = 0;
            int flag = 1;
            tbcgtd(tp, tbcnum(tp, col), &run, &flag, 1, 1);
            EXPECT_TRUE(same_bits(run, want_d)) << run;
            EXPECT_EQ(flag, 0);
        }
        tbtclo(tp);
    }
    // The subnormal doubles and a double beyond the real range.
    IRAFPointer tp = open("f.fits", TMODE_UPDATE);
    const double dmin = std::numeric_limits<double>::denorm_min();
    tbeptd(tp, tbcnum(tp, 2), 1, -dmin);
    tbtclo(tp);
    tp = open("f.fits");
    double d = 0;
    tbegtd(tp, tbcnum(tp, 2), 1, d);
    EXPECT_TRUE(same_bits(d, -dmin)) << d;
    tbtclo(tp);
    tp = open("f.fits", TMODE_UPDATE);
    tbeptd(tp, tbcnum(tp, 2), 1, 1e300);
    float r = 0;
    tbegtr(tp, tbcnum(tp, 2), 1, r);
    EXPECT_EQ(r, INDEF_REAL);
    // An undefined element is still the null.
    IRAFPointer cd[1] = {tbcnum(tp, 2)};
    tbrudf(tp, cd, 1, 1);
    tbegtd(tp, tbcnum(tp, 2), 1, d);
    EXPECT_EQ(d, INDEF_DOUBLE);
    tbtclo(tp);
    EXPECT_TRUE(verified("f.fits"));
}
