// Column-ordered column and row access: conversions with their null flags,
// the column puts against the row puts, text in and out, and the errors of
// a column of no known type.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/colfile/access.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Builds a new column-ordered table with ten allocated rows and one column for each of Boolean,
// short, int, real, double and 8-byte text, then calls the access routines straight on its
// descriptors. The table type and the row allocation are set before tbtcre, which lays the file
// out from them. tp_ is the handle for the core's calls, while t_ and cols_ are the descriptors
// behind it, so they are of use only until tbtclo.
class ColAccess : public TbScratchDir {
protected:
    void SetUp() override {
        TbScratchDir::SetUp();
        tp_ = tbtopn(X(path("a.tab").c_str()), TMODE_NEW, 0);
        tbpset(tp_, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
        tbpset(tp_, TPAR_ALLOC_ROWS, 10);
        const struct {
            const char* name;
            int type;
        } defs[] = {{"b", DTYPE_BOOL}, {"s", DTYPE_SHORT}, {"i", DTYPE_INT},
                    {"r", DTYPE_REAL}, {"d", DTYPE_DOUBLE}, {"t", -8}};
        // cols_ keeps the order of defs and col() relies on it: a new type needs its letter at the
        // same place in "bsirdt".
        for (const auto& d : defs) {
            IRAFPointer cp = 0;
            tbcdef1(tp_, cp, X(d.name), X(""), X(""), d.type, 1);
            cols_.push_back(tb_column_or_null(cp));
        }
        tbtcre(tp_);
        t_ = tb_table_or_null(tp_);
        t_->nrows = 10;  // the core raises nrows within the allocation
    }
    void TearDown() override {
        // The table is closed before the base class tears down the scratch directory that holds
        // its file.
        tbtclo(tp_);
        TbScratchDir::TearDown();
    }
    // The letter's position in the string is the index into cols_. A letter outside the six gives
    // npos and an index out of range.
    TbColumn* col(char name) { return cols_[std::string("bsirdt").find(name)]; }
    void put_text(char c, int row, const char* text) { tbycpt(t_, col(c), X(text), 20, row, row); }
    std::string get_text(char c, int row, int* flag = nullptr, int lenstring = 40) {
        std::vector<XCHAR> buf(lenstring + 1);
        int f;
        tbycgt(t_, col(c), buf.data(), &f, lenstring, row, row);
        if (flag) *flag = f;
        return s8(buf.data());
    }

    IRAFPointer tp_ = 0;
    TbTable* t_ = nullptr;
    std::vector<TbColumn*> cols_;
};

TEST_F(ColAccess, DoubleColumnGetInOneRun) {
    double in[] = {1.5, INDEF_DOUBLE, -2.0};
    tbycpd(t_, col('d'), in, 1, 3);
    double out[3];
    int flags[3];
    tbycgd(t_, col('d'), out, flags, 1, 3);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[1], INDEF_DOUBLE);
    EXPECT_EQ(out[2], -2.0);
    // The flags are read as decimal digits: 0, 1, 0 gives 10, so only the second value may be
    // null.
    EXPECT_EQ(flags[0] * 100 + flags[1] * 10 + flags[2], 10);
    // The null went to the file as FILE_NULL_DOUBLE.
    tbtflu(tp_);
    auto b = bytes("a.tab");
    // Row 2 of column d as a byte position. Columns b, s, i and r take 2 + 1 + 2 + 2 = 7 units a
    // row, so the block of d starts 70 units into the data, and row 2 lies one 4-unit cell
    // further, at 74. data_start counts from 1, hence the - 1, and a unit is 2 bytes.
    size_t cell = 2 * static_cast<size_t>(t_->data_start - 1 + col('d')->row_offset * 10 + 4);
    const uint8_t null_double[] = {0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B};
    EXPECT_TRUE(std::equal(null_double, null_double + 8, b.begin() + static_cast<long>(cell)));
}

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), while a number that does not fit, such
// as 40000 as a short, comes back as the null of the type asked for with its flag set. The flag
// decides what is null: -2147483647 equals INDEF_INT, yet read from a double column it keeps flag
// 0.
TEST_F(ColAccess, NumericGets) {
    struct Case {
        char stored;      // column
        double put;       // value put with the column put as double
        char as;          // type asked for
        double expected;  // value returned
        int flag;
    } cases[] = {
        {'i', 7, 's', 7, 0},
        {'i', INDEF_DOUBLE, 's', INDEF_SHORT, 1},
        {'i', -3, 's', -3, 0},
        {'i', 40000, 's', INDEF_SHORT, 1},
        {'r', 2.5, 'i', 3, 0},
        {'r', -2.5, 'i', -3, 0},
        {'r', 0.49, 'b', 0, 0},
        {'r', 0.5, 'b', 1, 0},
        {'r', INDEF_DOUBLE, 'b', 0, 1},
        {'d', 3e9, 'i', INDEF_INT, 1},
        {'d', -2147483647.0, 'i', INDEF_INT, 0},  // a value, not a null
        {'d', 1e37, 'r', 1e37f, 0},               // no 9.9e36 bound
        {'d', 1e300, 'r', INDEF_REAL, 1},         // beyond any float
        {'d', 1e300, 'b', 1, 0},
        {'s', 12, 'd', 12, 0},
        {'s', INDEF_DOUBLE, 'd', INDEF_DOUBLE, 1},
        {'b', 1, 'd', 1, 0},
        {'b', 0, 'i', 0, 0},
    };
    for (const auto& c : cases) {
        // Every case overwrites row 1. The flag starts at -1, so a get that leaves it unset fails
        // the check.
        tbycpd(t_, col(c.stored), &c.put, 1, 1);
        int flag = -1;
        double got;
        switch (c.as) {
        case 's': {
            short v;
            tbycgs(t_, col(c.stored), &v, &flag, 1, 1);
            got = v;
            break;
        }
        case 'i': {
            int v;
            // Ints are asked for through the row get, which takes an array of columns; an address
            // inside cols_ serves as an array of one.
            tbyrgi(t_, &cols_[std::string("bsirdt").find(c.stored)], &v, &flag, 1, 1);
            got = v;
            break;
        }
        case 'b': {
            int v;
            tbycgb(t_, col(c.stored), &v, &flag, 1, 1);
            got = v;
            break;
        }
        case 'r': {
            // Widening to double does not round, so the expected value has to be a float too:
            // 1e37f, not 1e37.
            float v;
            tbycgr(t_, col(c.stored), &v, &flag, 1, 1);
            got = v;
            break;
        }
        default:
            tbycgd(t_, col(c.stored), &got, &flag, 1, 1);
        }
        EXPECT_EQ(got, c.expected) << c.stored << " " << c.put << " as " << c.as;
        EXPECT_EQ(flag, c.flag) << c.stored << " " << c.put << " as " << c.as;
    }
}

// Results are compared as text, so a number read as 'i' or 'b' is printed first, and yes becomes
// "1". "true" put into the Boolean column is stored as a plain 0 with flag 0, whereas "maybe" kept
// in the text column and read as a Boolean gives 0 with the null flag.
TEST_F(ColAccess, TextInAndOut) {
    struct Case {
        char column;
        const char* put;   // text put
        char as;           // 'i' int, 'b' Boolean, 't' text
        const char* get;   // result as text
        int flag;
    } cases[] = {
        {'i', "2.7", 'i', "2", 0},  // truncated on the way in
        {'t', "2.7", 'i', "3", 0},  // rounded on the way out
        {'b', "yes", 'i', "1", 0},
        {'b', "n", 'i', "0", 0},
        {'b', "true", 'i', "0", 0},
        {'t', "12345678", 'i', "12345678", 0},  // fills the cell, no zero byte
        {'t', "123456789", 't', "12345678", 0},  // cut to the cell
        {'t', "", 't', "", 1},
        {'t', "", 'b', "0", 1},
        {'t', "maybe", 'b', "0", 1},
        {'t', "Yes", 'b', "1", 0},
        {'t', "INDEF", 'i', "-2147483647", 1},
        {'i', "INDEF", 't', "INDEF", 1},
        {'d', "INDEF", 't', "INDEF", 1},
        {'d', "0.25", 't', "0.25", 0},
        {'s', "abc", 't', "INDEF", 1},
        {'r', "1.5", 't', "1.5", 0},
        {'b', "y", 't', "yes", 0},
    };
    for (const auto& c : cases) {
        put_text(c.column, 2, c.put);
        int flag = -1;
        std::string got;
        if (c.as == 't') {
            got = get_text(c.column, 2, &flag);
            size_t end = got.find_last_not_of(' ');
            got = end == std::string::npos ? "" : got.substr(got.find_first_not_of(' '), end + 1);
        } else {
            int v;
            TbColumn* cols[] = {col(c.column)};
            if (c.as == 'i')
                tbyrgi(t_, cols, &v, &flag, 1, 2);
            else
                tbyrgb(t_, cols, &v, &flag, 1, 2);
            got = std::to_string(v);
        }
        EXPECT_EQ(got, c.get) << c.column << " '" << c.put << "'";
        EXPECT_EQ(flag, c.flag) << c.column << " '" << c.put << "'";
    }
    // A string slot longer than the caller's lenstring is cut to it.
    put_text('t', 3, "abcdefgh");
    EXPECT_EQ(get_text('t', 3, nullptr, 3), "abc");
}

// A null put into a text cell is stored as the word INDEF, not as an empty cell. The numeric get
// turns that word back into a null with its flag, so the text and the double column answer alike.
TEST_F(ColAccess, NumbersIntoStringCells) {
    double d = INDEF_DOUBLE;
    tbycpd(t_, col('t'), &d, 1, 1);
    EXPECT_EQ(get_text('t', 1), "INDEF   ");  // "%-25.17g" cut to the cell
    int flag;
    double back;
    TbColumn* cols[] = {col('d'), col('t')};
    tbycpd(t_, col('d'), &d, 1, 1);
    double two[2];
    int flags[2];
    tbyrgd(t_, cols, two, flags, 2, 1);
    EXPECT_EQ(two[0], INDEF_DOUBLE);
    EXPECT_EQ(two[1], INDEF_DOUBLE);
    EXPECT_EQ(flags[0] + flags[1], 2);
    // 1.25 is exact in binary and its text fits the 8 bytes, so the trip from float through text
    // to double can be compared for equality.
    float r = 1.25f;
    tbyrpr(t_, &cols[1], &r, 1, 4);
    tbyrgd(t_, &cols[1], &back, &flag, 1, 4);
    EXPECT_EQ(back, 1.25);
    int b = 1;
    tbycpb(t_, col('t'), &b, 5, 5);
    EXPECT_EQ(get_text('t', 5), "yes");
}

TEST_F(ColAccess, BooleanPutsColumnAgainstRow) {
    // Both 1e10 and 3e9 lie beyond the int range. The column put stores them as true and the row
    // put as false, so replacing one put by the other changes the stored data.
    double big = 1e10;
    tbycpd(t_, col('b'), &big, 1, 1);
    TbColumn* cols[] = {col('b')};
    tbyrpd(t_, cols, &big, 1, 2);
    float bigr = 3e9f;
    tbycpr(t_, col('b'), &bigr, 3, 3);
    tbyrpr(t_, cols, &bigr, 1, 4);
    int stored = 7;  // a column put of Booleans stores the caller's ints as they are
    tbycpb(t_, col('b'), &stored, 5, 5);
    int v[5], f[5];
    tbycgb(t_, col('b'), v, f, 1, 5);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(v[4], 7);
    double asd;
    int flag;
    // The stored 7 comes back unchanged through the Boolean get, but as 1.0 through the get as
    // double.
    tbycgd(t_, col('b'), &asd, &flag, 5, 5);
    EXPECT_EQ(asd, 1.0);
}

TEST_F(ColAccess, ColumnRangeAcrossRuns) {
    // A range longer than one run of the transfer still lands cell by cell.
    tbpset(tp_, TPAR_ALLOC_ROWS, 40000);
    t_->nrows = 40000;
    std::vector<int> in(40000), out(40000), flags(40000);
    // The values all differ, so a cell that lands one row off shows up. The last is 39999 * 7 - 3
    // = 279990, too large for a short, which is why the short get below returns a null.
    for (int k = 0; k < 40000; k++) in[k] = k * 7 - 3;
    tbycpi(t_, col('i'), in.data(), 1, 40000);
    tbycgi(t_, col('i'), out.data(), flags.data(), 1, 40000);
    EXPECT_EQ(out, in);
    std::vector<short> sout(3);
    tbycgs(t_, col('i'), sout.data(), flags.data(), 39998, 40000);
    EXPECT_EQ(sout[0], INDEF_SHORT);
    EXPECT_EQ(flags[0], 1);
    tbycgi(t_, col('i'), out.data(), flags.data(), 5, 4);  // an empty range reads nothing
    EXPECT_EQ(out[0], in[0]);
}

TEST_F(ColAccess, UnknownColumnType) {
    TbColumn* bad = col('s');
    // Only the descriptor in memory changes, and the type is put back at the end, before TearDown
    // closes the table.
    bad->datatype = 0;
    double d = 1.0, out;
    int flag;
    struct Case {
        std::function<void()> call;
        const char* msg;
    } cases[] = {
        {[&] { tbycgd(t_, bad, &out, &flag, 1, 1); }, "tbcgtd:  invalid data type"},
        {[&] { tbycpd(t_, bad, &d, 1, 1); }, "tbcptd:  invalid data type"},
        {[&] { tbycpt(t_, bad, X("1"), 3, 1, 1); }, "tbcptt:  invalid data type"},
        {[&] {
             XCHAR slot[10];
             tbycgt(t_, bad, slot, &flag, 9, 1, 1);
         },
         "tbcgtt:  invalid data type"},
    };
    // The messages carry other names than the routines called, tbcgtd for tbycgd for instance, so
    // they are matched as they stand.
    for (const auto& c : cases) {
        Caught e = catch_tb(c.call);
        EXPECT_EQ(e.code, TERR_BAD_COLUMN_TYPE);
        EXPECT_EQ(e.msg, c.msg);
    }
    // A row put writes the columns before the bad one, then raises.
    TbColumn* cols[] = {col('i'), bad, col('d')};
    double vals[] = {42.0, 1.0, 9.0};
    Caught e = catch_tb([&] { tbyrpd(t_, cols, vals, 3, 6); });
    EXPECT_EQ(e.code, TERR_BAD_COLUMN_TYPE);
    EXPECT_EQ(e.msg, "tbrptd:  invalid data type");
    int i;
    // With a count of 1 only cols[0], the int column, is read, so the bad column behind it does
    // not raise.
    tbyrgi(t_, cols, &i, &flag, 1, 6);
    EXPECT_EQ(i, 42);
    // Row 6 of d was not written before, so finding the null from creation there shows that the
    // put stopped at the bad column.
    tbycgd(t_, col('d'), &out, &flag, 6, 6);
    EXPECT_EQ(out, INDEF_DOUBLE);
    e = catch_tb([&] { tbyrgt(t_, cols, nullptr, nullptr, 0, 0, 6); });
    EXPECT_EQ(e.code, 0);  // no columns, nothing done
    bad->datatype = DTYPE_SHORT;
}

}  // namespace
