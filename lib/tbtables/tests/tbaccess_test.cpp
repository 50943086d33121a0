// Column, row and array access of row-ordered tables: conversions, nulls,
// rows beyond the end, the bytes written and the errors, by code and message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

class Access : public TbScratchDir {
protected:
    IRAFPointer tp = 0;
    void TearDown() override {
        if (tp != 0) catch_tb([&] { tbtclo(tp); });
        TbScratchDir::TearDown();
    }
    IRAFPointer def(const char* name, int type, int nelem = 1) {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(name), X(""), X(""), type, nelem);
        return cp;
    }
    void create(const std::string& name = "t.tab") {
        tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
    }
    int nrows() { return tbpsta(tp, TPAR_NROWS); }
    std::string text(IRAFPointer cp, int row) {
        XCHAR buf[200];
        tbegtt(tp, cp, row, buf, 199);
        return s8(buf);
    }
};

// Text slots of a given width from 8-bit strings.
std::vector<XCHAR> slots(const std::vector<std::string>& v, int width) {
    std::vector<XCHAR> out(v.size() * (width + 1), 0);
    for (size_t k = 0; k < v.size(); k++)
        for (size_t i = 0; i < v[k].size() && static_cast<int>(i) < width; i++) out[k * (width + 1) + i] = v[k][i];
    return out;
}
std::string slot(const std::vector<XCHAR>& s, int k, int width) { return s8(s.data() + k * (width + 1)); }

TEST_F(Access, ColumnConversionsAndNulls) {
    create();
    IRAFPointer ci = def("i", DTYPE_INT), cd = def("d", DTYPE_DOUBLE), cr = def("r", DTYPE_REAL);
    IRAFPointer cs = def("s", DTYPE_SHORT), cb = def("b", DTYPE_BOOL), ct = def("t", -8);
    tbtcre(tp);
    struct Case {
        IRAFPointer* col;   // column written
        const char* put;    // text put with tbcptt
        double want_d;      // read back by tbcgtd
        int want_flag;      // its null flag
        int want_i;         // read back by tbcgti
    } cases[] = {
        {&ci, "2.5", 3, 0, 3},
        {&ci, "-2.5", -3, 0, -3},
        {&ci, "abc", INDEF_DOUBLE, 1, INDEF_INT},
        {&ci, "INDEF", INDEF_DOUBLE, 1, INDEF_INT},
        {&ci, "-2147483647", INDEF_DOUBLE, 1, INDEF_INT},
        {&cs, "32766.6", 32767, 0, 32767},
        {&cs, "32767.4", INDEF_DOUBLE, 1, INDEF_INT},
        {&cs, "40000", INDEF_DOUBLE, 1, INDEF_INT},
        {&cd, "INDEF", INDEF_DOUBLE, 1, INDEF_INT},
        {&cd, "1.6e38", INDEF_DOUBLE, 1, INDEF_INT},
        {&cr, "1.6e38", INDEF_DOUBLE, 1, INDEF_INT},
        {&cb, "yes", 1, 0, 1},
        {&ct, "12345678", 12345678, 0, 12345678},
        {&ct, "", INDEF_DOUBLE, 1, INDEF_INT},
    };
    int n = static_cast<int>(std::size(cases));
    for (int k = 0; k < n; k++) {
        std::vector<XCHAR> s = slots({cases[k].put}, 20);
        tbcptt(tp, *cases[k].col, s.data(), 20, k + 1, k + 1);
    }
    for (int k = 0; k < n; k++) {
        double d = 0;
        int flag = -1, i = 0, iflag = -1;
        tbcgtd(tp, *cases[k].col, &d, &flag, k + 1, k + 1);
        tbcgti(tp, *cases[k].col, &i, &iflag, k + 1, k + 1);
        EXPECT_EQ(d, cases[k].want_d) << "case " << k;
        EXPECT_EQ(flag, cases[k].want_flag) << "case " << k;
        EXPECT_EQ(i, cases[k].want_i) << "case " << k;
    }
}

TEST_F(Access, NumberConversionsOfColumnPuts) {
    create();
    IRAFPointer cs = def("s", DTYPE_SHORT), cb = def("b", DTYPE_BOOL), cr = def("r", DTYPE_REAL);
    IRAFPointer ct = def("t", -30);
    tbtcre(tp);
    // The range test is on the value before rounding, as for single cells.
    double d[] = {40000.0, 32766.6};
    tbcptd(tp, cs, d, 1, 2);
    short s[2];
    int f[2];
    tbcgts(tp, cs, s, f, 1, 2);
    EXPECT_EQ(s[0], INDEF_SHORT);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(s[1], 32767);
    EXPECT_EQ(f[1], 0);
    // A double beyond every int is still true in a Boolean column here.
    double big[] = {3.0e9, 0.3};
    tbcptd(tp, cb, big, 1, 2);
    int b[2];
    tbcgtb(tp, cb, b, f, 1, 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    // A double to a real has no 9.9e36 test; beyond the largest float it is null.
    double r[] = {1.0e37, 1.0e300};
    tbcptd(tp, cr, r, 1, 2);
    float rv[2];
    tbcgtr(tp, cr, rv, f, 1, 2);
    EXPECT_EQ(rv[0], 1.0e37f);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(rv[1], INDEF_REAL);
    EXPECT_EQ(f[1], 1);
    // An updating put formats doubles with 17 digits in a field of 25.
    double tenth = 0.1;
    tbcptd(tp, ct, &tenth, 1, 1);
    EXPECT_EQ(text(ct, 1), "0.10000000000000001      ");
}

TEST_F(Access, ColumnRangesAndErrors) {
    create();
    IRAFPointer cd = def("d", DTYPE_DOUBLE);
    tbtcre(tp);
    std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tbcptd(tp, cd, v.data(), 1, 10);
    double out[4] = {-1, -1, -1, -1};
    int f[4];
    tbcgtd(tp, cd, out, f, 3, 5);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[3], -1);
    Caught c = catch_tb([&] { tbcgtd(tp, cd, out, f, 9, 11); });
    EXPECT_EQ(c.code, TERR_ROW_BEYOND_EOF);
    EXPECT_EQ(c.msg, "input row is beyond EOF");
    c = catch_tb([&] { tbcgtd(tp, cd, out, f, 0, 1); });
    EXPECT_EQ(c.msg, "row number less than one is invalid");
    // A get with lastrow below firstrow touches nothing.
    out[0] = -7;
    tbcgtd(tp, cd, out, f, 5, 4);
    EXPECT_EQ(out[0], -7);
    // A put past the end extends the table first.
    double w[] = {90, 100, 110, 120};
    tbcptd(tp, cd, w, 9, 12);
    EXPECT_EQ(nrows(), 12);
    tbcgtd(tp, cd, out, f, 9, 12);
    EXPECT_EQ(out[3], 120);
    int iv[2] = {1, 2};
    c = catch_tb([&] { tbcpti(tp, cd, iv, 3, 2); });
    EXPECT_EQ(c.code, TERR_GENERAL);
    EXPECT_EQ(c.msg, "tbcpti:  lastrow is less than firstrow");
}

TEST_F(Access, ReadOnlyTableRefusesPuts) {
    create();
    IRAFPointer cd = def("d", DTYPE_DOUBLE);
    tbtcre(tp);
    double one = 1;
    tbcptd(tp, cd, &one, 1, 1);
    tbtclo(tp);
    tp = tbtopn(X(path("t.tab").c_str()), TMODE_READ, 0);
    IRAFPointer c1 = tbcnum(tp, 1);
    struct {
        const char* what;
        std::function<void()> f;
    } cases[] = {
        {"column", [&] { tbcptd(tp, c1, &one, 1, 1); }},
        {"row", [&] { tbrptd(tp, &c1, &one, 1, 1); }},
        {"cell of array", [&] { tbaptd(tp, c1, 1, &one, 1, 1); }},
    };
    for (auto& k : cases) {
        Caught c = catch_tb(k.f);
        EXPECT_EQ(c.code, TERR_READONLY) << k.what;
        EXPECT_EQ(c.msg, "can't write to table; it's readonly") << k.what;
    }
    Caught c = catch_tb([&] { tbrudf(tp, &c1, 1, 1); });
    EXPECT_EQ(c.msg, "tbrudf:  can't delete entries in readonly table");
}

// The bytes of the data area of a one-row table of three columns written
// by an appending row put of one column: the other two are the null row's.
TEST_F(Access, AppendingRowPutWritesTheWholeRowOnce) {
    create();
    IRAFPointer ci = def("i", DTYPE_INT), cd = def("d", DTYPE_DOUBLE), ct = def("t", -4);
    (void)ci;
    tbtcre(tp);
    double v = 0.5;
    tbrptd(tp, &cd, &v, 1, 1);
    EXPECT_EQ(nrows(), 1);
    tbtclo(tp);
    tp = 0;
    std::vector<uint8_t> b = bytes("t.tab");
    std::vector<uint8_t> row(b.end() - 16, b.end());
    std::vector<uint8_t> want = {0x80, 0x00, 0x00, 0x01, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(row, want);
    (void)ct;
}

TEST_F(Access, RowPutsAndGets) {
    create();
    IRAFPointer ci = def("i", DTYPE_INT), cd = def("d", DTYPE_DOUBLE), ct = def("t", -30);
    tbtcre(tp);
    // Beyond the end: null rows are appended first, then the row written.
    IRAFPointer cols[] = {ci, ct};
    std::vector<XCHAR> s = slots({"7", "hello"}, 10);
    tbrptt(tp, cols, s.data(), 10, 2, 3);
    EXPECT_EQ(nrows(), 3);
    int iv[3];
    int f[3];
    tbcgti(tp, ci, iv, f, 1, 3);
    EXPECT_EQ(iv[0], INDEF_INT);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(iv[2], 7);
    // An appending put writes a double into a string with 16 digits, an
    // updating one with 17.
    IRAFPointer both[] = {cd, ct};
    double vals[] = {0.1, 0.1};
    tbrptd(tp, both, vals, 2, 4);
    EXPECT_EQ(text(ct, 4), "0.1                      ");
    tbrptd(tp, both, vals, 2, 3);
    EXPECT_EQ(text(ct, 3), "0.10000000000000001      ");
    // Repeated columns and every null flag.
    IRAFPointer rep[] = {ct, ci, ct, cd};
    std::vector<XCHAR> out(4 * 21);
    int nf[4];
    tbrgtt(tp, rep, out.data(), nf, 20, 4, 1);
    EXPECT_EQ(slot(out, 0, 20), "");
    EXPECT_EQ(slot(out, 1, 20), "      INDEF");
    EXPECT_EQ(slot(out, 3, 20), "INDEF");
    EXPECT_EQ(nf[0] + nf[1] + nf[2] + nf[3], 4);
    double dv[2];
    IRAFPointer two[] = {ci, cd};
    tbrgtd(tp, two, dv, nf, 2, 4);
    EXPECT_EQ(dv[0], INDEF_DOUBLE);
    EXPECT_EQ(nf[0], 1);
    EXPECT_EQ(dv[1], 0.1);
    EXPECT_EQ(nf[1], 0);
    Caught c = catch_tb([&] { tbrgtd(tp, two, dv, nf, 2, 5); });
    EXPECT_EQ(c.code, TERR_ROW_BEYOND_EOF);
    // A handle that is not a column of the table is refused before anything is written.
    IRAFPointer bad[] = {ci, 9999};
    c = catch_tb([&] { tbrptd(tp, bad, vals, 2, 6); });
    EXPECT_NE(c.code, 0);
    EXPECT_EQ(nrows(), 4);
}

TEST_F(Access, BooleanAndStringEdges) {
    create();
    IRAFPointer cb = def("b", DTYPE_BOOL), ct = def("t", -8), cr = def("r", DTYPE_REAL);
    tbtcre(tp);
    int five = 5;
    tbcptb(tp, cb, &five, 1, 1);
    int b = 0, f = 0, i = 0;
    tbcgtb(tp, cb, &b, &f, 1, 1);
    EXPECT_EQ(b, 5);
    tbcgti(tp, cb, &i, &f, 1, 1);
    EXPECT_EQ(i, 1);
    // Empty string: a null Boolean, an empty text with the flag set.
    std::vector<XCHAR> e = slots({""}, 8);
    tbcptt(tp, ct, e.data(), 8, 1, 1);
    tbcgtb(tp, ct, &b, &f, 1, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(f, 1);
    std::vector<XCHAR> t(9);
    tbcgtt(tp, ct, t.data(), &f, 8, 1, 1);
    EXPECT_EQ(f, 1);
    // A real 0.3 is false through the column get, true through the array get.
    float r = 0.3f;
    tbcptr(tp, cr, &r, 1, 1);
    tbcgtb(tp, cr, &b, &f, 1, 1);
    EXPECT_EQ(b, 0);
    int ab[2] = {0, 0};
    tbrgtb(tp, &cr, ab, &f, 1, 1);
    EXPECT_EQ(ab[0], 0);
}

TEST_F(Access, NullCellsAndRows) {
    create();
    IRAFPointer ci = def("i", DTYPE_INT), cd = def("d", DTYPE_DOUBLE);
    tbtcre(tp);
    std::vector<int> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tbcpti(tp, ci, v.data(), 1, 10);
    tbcpti(tp, cd, v.data(), 1, 10);
    tbrudf(tp, &ci, 1, 2);
    int i = 0, f = 0;
    tbcgti(tp, ci, &i, &f, 2, 2);
    EXPECT_EQ(f, 1);
    tbcgti(tp, cd, &i, &f, 2, 2);
    EXPECT_EQ(i, 2);
    tbrudf(tp, &ci, 1, 11);
    EXPECT_EQ(nrows(), 11);
    Caught c = catch_tb([&] { tbrudf(tp, &ci, 1, 0); });
    EXPECT_EQ(c.msg, "tbrudf:  row number must be > 0");
    c = catch_tb([&] { tbrnll(tp, 5, 3); });
    EXPECT_EQ(c.msg, "tbrnll:  lastrow is less than firstrow");
    tbrnll(tp, 8, 20);
    EXPECT_EQ(nrows(), 11);
    tbcgti(tp, cd, &i, &f, 7, 7);
    EXPECT_EQ(i, 7);
    tbcgti(tp, cd, &i, &f, 8, 8);
    EXPECT_EQ(f, 1);
    tbrnll(tp, 12, 13);
    EXPECT_EQ(nrows(), 11);
}

TEST_F(Access, ArrayGetsAndPuts) {
    create();
    IRAFPointer cd = def("d", DTYPE_DOUBLE, 5), ci = def("i", DTYPE_INT, 3), ct = def("t", -30, 2);
    IRAFPointer cr = def("r", DTYPE_REAL, 2);
    tbtcre(tp);
    // Two doubles at element 2 of a new row: one write of the whole row.
    double two[] = {2.5, INDEF_DOUBLE};
    tbaptd(tp, cd, 1, two, 2, 2);
    EXPECT_EQ(nrows(), 1);
    double got[10];
    for (double& g : got) g = -1;
    EXPECT_EQ(tbagtd(tp, cd, 1, got, 1, 10), 5);
    EXPECT_EQ(got[0], INDEF_DOUBLE);
    EXPECT_EQ(got[1], 2.5);
    EXPECT_EQ(got[2], INDEF_DOUBLE);
    EXPECT_EQ(got[5], -1);
    EXPECT_EQ(tbagtd(tp, cd, 1, got, 4, 10), 2);
    EXPECT_EQ(tbagtd(tp, cd, 1, got, 6, 1), 0);
    EXPECT_EQ(tbagtd(tp, cd, 1, got, 8, 1), -2);
    int iv[3];
    EXPECT_EQ(tbagti(tp, ci, 1, iv, 1, 3), 3);
    EXPECT_EQ(iv[0], INDEF_INT);
    // Text into an int array is decoded as a double and rounded.
    std::vector<XCHAR> s = slots({"2.5", "junk"}, 10);
    tbaptt(tp, ci, 1, s.data(), 10, 2, 2);
    tbagti(tp, ci, 1, iv, 1, 3);
    EXPECT_EQ(iv[1], 3);
    EXPECT_EQ(iv[2], INDEF_INT);
    // A double into a string element: 16 digits, no field width.
    double tenth[] = {0.1, 1.0};
    tbaptd(tp, ct, 1, tenth, 1, 2);
    std::vector<XCHAR> out(2 * 31);
    EXPECT_EQ(tbagtt(tp, ct, 1, out.data(), 30, 1, 2), 2);
    EXPECT_EQ(slot(out, 0, 30), "0.1");
    EXPECT_EQ(slot(out, 1, 30), "1");
    // A real 0.3 is true through the array get.
    float r[] = {0.3f, 0.0f};
    tbaptr(tp, cr, 1, r, 1, 2);
    int bv[2];
    tbagtb(tp, cr, 1, bv, 1, 2);
    EXPECT_EQ(bv[0], 1);
    EXPECT_EQ(bv[1], 0);
    // The double null on disk.
    tbtclo(tp);
    tp = 0;
    std::vector<uint8_t> b = bytes("t.tab");
    // Row: d (20 units) i (6) t (2 x 15) r (4) = 60 units; element 3 of d at byte 16.
    size_t row_start = b.size() - 120;
    std::vector<uint8_t> null_d(b.begin() + row_start + 16, b.begin() + row_start + 24);
    std::vector<uint8_t> want = {0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B};
    EXPECT_EQ(null_d, want);
}

TEST_F(Access, ArrayErrors) {
    create();
    IRAFPointer cd = def("d", DTYPE_DOUBLE, 5);
    tbtcre(tp);
    double v[3] = {1, 2, 3};
    struct Case {
        std::function<void()> f;
        int code;
        const char* msg;
    } cases[] = {
        {[&] { tbaptd(tp, cd, 1, v, 4, 3); }, TERR_GENERAL, "tbaptd:  attempt to put too many elements"},
        {[&] { tbagti(tp, cd, 0, nullptr, 1, 0); }, TERR_GENERAL, "tbagti:  invalid row or element number"},
        {[&] { tbagtd(tp, cd, 1, v, 0, 2); }, TERR_GENERAL, "tbagtd:  invalid row or element number"},
        {[&] { tbagtd(tp, cd, 1, v, 1, 2); }, TERR_ROW_BEYOND_EOF, "input row is beyond EOF"},
    };
    for (auto& k : cases) {
        Caught c = catch_tb(k.f);
        EXPECT_EQ(c.code, k.code) << k.msg;
        EXPECT_EQ(c.msg, k.msg);
    }
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 0);
    // A count of 0 maps no row, also one beyond the end.
    EXPECT_EQ(tbagti(tp, cd, 50, nullptr, 1, 0), 0);
}

// A descriptor whose column type is damaged is an error, never a write.
TEST_F(Access, DamagedColumnTypeIsRefused) {
    create();
    IRAFPointer cd = def("d", DTYPE_DOUBLE, 2);
    tbtcre(tp);
    tbcptd(tp, cd, std::vector<double>{1.0}.data(), 1, 1);
    tbcptr(tbcnum(tp, 1), "test")->datatype = DTYPE_LONG;
    double v[2] = {1, 2};
    int f[2];
    struct Case {
        std::function<void()> f;
        int code;
        const char* msg;
    } cases[] = {
        {[&] { tbcgtd(tp, cd, v, f, 1, 1); }, TERR_BAD_COLUMN_TYPE, "tbcgtd:  invalid data type"},
        {[&] { tbcptd(tp, cd, v, 1, 1); }, TERR_BAD_COLUMN_TYPE, "tbcptd:  invalid data type"},
        {[&] { tbrptd(tp, &cd, v, 1, 2); }, TERR_BAD_COLUMN_TYPE,
         "tbrptd:  bad data type; table or memory corrupted?"},
        {[&] { tbagtd(tp, cd, 1, v, 1, 2); }, TERR_GENERAL, "tbagtd:  bad data type"},
        {[&] { tbaptd(tp, cd, 1, v, 1, 2); }, TERR_BAD_COLUMN_TYPE,
         "tbaptd:  bad data type; table or memory corrupted?"},
        {[&] {
             std::vector<XCHAR> s = slots({"1", "2"}, 4);
             tbaptt(tp, cd, 2, s.data(), 4, 1, 2);
         },
         TERR_BAD_COLUMN_TYPE, "tbaptt:  bad data type; table or memory corrupted?"},
    };
    for (auto& k : cases) {
        Caught c = catch_tb(k.f);
        EXPECT_EQ(c.code, k.code) << k.msg;
        EXPECT_EQ(c.msg, k.msg);
    }
    EXPECT_EQ(nrows(), 1);
    tbcptr(tbcnum(tp, 1), "test")->datatype = DTYPE_DOUBLE;
}

}  // namespace
