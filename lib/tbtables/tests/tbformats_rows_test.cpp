// Column, row and array access and the row operations through the entry
// points, on each storage format: the same calls must reach every format's
// own routines and give the same table back once it is closed and reopened.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <string>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tests/tbfixture.h"

namespace {

#define CALL(x)                                                              \
    do {                                                                     \
        x;                                                                   \
        ASSERT_EQ(c_iraferr(), 0) << #x << ": " << c_iraferrmsg();           \
    } while (0)

struct Format {
    const char* label;  // for the failure messages
    const char* file;   // table name; FITS is chosen by its extension
    int type;           // TPAR_TABLE_TYPE set before create, 0 to leave it
};

const Format kFormats[] = {
    {"row-ordered", "t.tab", 0},
    {"column-ordered", "t.tab", TKIND_COLUMN_ORDERED},
    {"text", "t.txt", TKIND_TEXT},
    {"FITS", "t.fits", 0},
};

class FormatRows : public TbScratchDir, public ::testing::WithParamInterface<Format> {
protected:
    // Columns d (double), i (int), s (string of 8); three rows through the column puts.
    void make() {
        const Format& f = GetParam();
        CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_NEW, 0));
        if (f.type != 0) CALL(c_tbpset(tp_, TPAR_TABLE_TYPE, f.type));
        CALL(c_tbcdef1(tp_, &cd_, "d", "", "", DTYPE_DOUBLE, 1));
        CALL(c_tbcdef1(tp_, &ci_, "i", "", "", DTYPE_INT, 1));
        CALL(c_tbcdef1(tp_, &cs_, "s", "", "", -8, 1));
        CALL(c_tbtcre(tp_));
        const double d[] = {1.5, 2.5, 3.5};
        const int i[] = {10, 20, 30};
        char a[] = "one", b[] = "two", c[] = "three";
        char* s[] = {a, b, c};
        CALL(c_tbcptd(tp_, cd_, d, 1, 3));
        CALL(c_tbcpti(tp_, ci_, i, 1, 3));
        CALL(c_tbcptt(tp_, cs_, s, 8, 1, 3));
    }

    void reopen() {
        CALL(c_tbtclo(tp_));
        CALL(tp_ = c_tbtopn(path(GetParam().file).c_str(), TMODE_UPDATE, 0));
        CALL(cd_ = c_tbcnum(tp_, 1));
        CALL(ci_ = c_tbcnum(tp_, 2));
        CALL(cs_ = c_tbcnum(tp_, 3));
    }

    // Column i over rows 1..n as text "v v v" with nulls as "-".
    std::string ints(int n) {
        std::string out;
        for (int r = 1; r <= n; r++) {
            int v = 0;
            Bool nf = 0;
            c_tbcgti(tp_, ci_, &v, &nf, r, r);
            EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
            out += (r > 1 ? " " : "") + (nf ? std::string("-") : std::to_string(v));
        }
        return out;
    }

    void TearDown() override {
        if (tp_ != 0) c_tbtclo(tp_);
        TbScratchDir::TearDown();
    }

    IRAFPointer tp_ = 0, cd_ = 0, ci_ = 0, cs_ = 0;
};

TEST_P(FormatRows, ColumnRowAndArrayAccess) {
    SCOPED_TRACE(GetParam().label);
    make();
    reopen();
    double d[3] = {};
    Bool nf[3] = {-1, -1, -1};
    CALL(c_tbcgtd(tp_, cd_, d, nf, 1, 3));
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[2], 3.5);
    EXPECT_EQ(nf[1], 0);
    char o1[9], o2[9], o3[9];
    char* s[] = {o1, o2, o3};
    CALL(c_tbcgtt(tp_, cs_, s, nf, 8, 1, 3));
    EXPECT_EQ(std::string(o1) + "," + o2 + "," + o3, "one,two,three");

    // A row of a double and an int column read as doubles, then a new row put.
    const IRAFPointer both[] = {cd_, ci_};
    CALL(c_tbrgtd(tp_, both, d, nf, 2, 2));
    EXPECT_EQ(d[0], 2.5);
    EXPECT_EQ(d[1], 20.0);
    const double row4[] = {4.5, 40.0};
    CALL(c_tbrptd(tp_, both, row4, 2, 4));
    EXPECT_EQ(c_tbpsta(tp_, TPAR_NROWS), 4);
    char t4[] = "four";
    char* text4[] = {t4};
    const IRAFPointer strs[] = {cs_};
    CALL(c_tbrptt(tp_, strs, text4, 8, 1, 4));

    // One-element arrays are the cells themselves.
    int one = 0;
    EXPECT_EQ(c_tbagti(tp_, ci_, 4, &one, 1, 1), 1);
    EXPECT_EQ(one, 40);
    const int put = 41;
    CALL(c_tbapti(tp_, ci_, 4, &put, 1, 1));

    reopen();
    EXPECT_EQ(ints(4), "10 20 30 41");
    const IRAFPointer reopened[] = {cs_};
    CALL(c_tbrgtt(tp_, reopened, s, nf, 8, 1, 4));
    EXPECT_EQ(std::string(o1), "four");
}

TEST_P(FormatRows, RowOperations) {
    SCOPED_TRACE(GetParam().label);
    make();
    CALL(c_tbrswp(tp_, 1, 3));
    EXPECT_EQ(ints(3), "30 20 10");

    // A row copied from another table of the same columns, appended.
    IRAFPointer src = 0, sd = 0, si = 0, ss = 0;
    CALL(src = c_tbtopn(path("src.tab").c_str(), TMODE_NEW, 0));
    CALL(c_tbcdef1(src, &sd, "d", "", "", DTYPE_DOUBLE, 1));
    CALL(c_tbcdef1(src, &si, "i", "", "", DTYPE_INT, 1));
    CALL(c_tbcdef1(src, &ss, "s", "", "", -8, 1));
    CALL(c_tbtcre(src));
    CALL(c_tbepti(src, si, 1, 77));
    CALL(c_tbeptt(src, ss, 1, "copied"));
    CALL(c_tbrcpy(src, tp_, 1, 4));
    CALL(c_tbtclo(src));
    EXPECT_EQ(ints(4), "30 20 10 77");

    const IRAFPointer one[] = {ci_};
    CALL(c_tbrudf(tp_, one, 1, 2));
    EXPECT_EQ(ints(4), "30 - 10 77");
    CALL(c_tbrnll(tp_, 3, 3));
    EXPECT_EQ(ints(4), "30 - - 77");
    CALL(c_tbrdel(tp_, 1, 2));
    EXPECT_EQ(c_tbpsta(tp_, TPAR_NROWS), 2);
    reopen();
    EXPECT_EQ(c_tbpsta(tp_, TPAR_NROWS), 2);
    EXPECT_EQ(ints(2), "- 77");
    char o[9];
    CALL(c_tbegtt(tp_, cs_, 2, o, 8));
    EXPECT_EQ(std::string(o), "copied");
}

// Commentary text is kept as it was given, whatever it begins with: a
// quote, a double quote or an equals sign are text like any other.
TEST_P(FormatRows, CommentaryTextReadsBackAsWritten) {
    const Format& f = GetParam();
    CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_NEW, 0));
    if (f.type != 0) CALL(c_tbpset(tp_, TPAR_TABLE_TYPE, f.type));
    CALL(c_tbcdef1(tp_, &cd_, "d", "", "", DTYPE_DOUBLE, 1));
    CALL(c_tbtcre(tp_));
    const struct {
        const char* keyword;
        const char* text;
    } cases[] = {
        {"HISTORY", "'pINDEFe a"}, {"HISTORY", "\"cTqa b"},      {"COMMENT", "=aakw\\a-b"},
        {"COMMENT", "= 'x' / y"},  {"HISTORY", "'quoted' then"}, {"COMMENT", "= spaced"},
        // A commentary card has no value even with "=" in byte 9: a quote
        // that is never closed is text like any other.
        {"HISTORY", "='yak,ez9#z9aihd never closed"},
    };
    for (const auto& c : cases) CALL(c_tbhadt(tp_, c.keyword, c.text));
    CALL(c_tbtclo(tp_));
    tp_ = 0;
    // The table itself, and its copies into a binary, a text and a FITS table.
    for (const char* name : {f.file, "copy.tab", "copy.txt", "copy.fits"}) {
        SCOPED_TRACE(name);
        if (name != f.file) CALL(c_tbtcpy(path(f.file).c_str(), path(name).c_str()));
        IRAFPointer tp;
        CALL(tp = c_tbtopn(path(name).c_str(), TMODE_READ, 0));
        int n = c_tbpsta(tp, TPAR_NPARAMS);
        int at = 0;
        for (int i = 1; i <= n; i++) {
            char kw[100] = "", val[200] = "";
            int dtype = 0;
            c_tbhgnp(tp, i, kw, &dtype, val);
            if (std::string(kw) != "HISTORY" && std::string(kw) != "COMMENT") continue;
            ASSERT_LT(at, static_cast<int>(std::size(cases)));
            EXPECT_EQ(std::string(kw), cases[at].keyword);
            EXPECT_EQ(std::string(val), cases[at].text);
            at++;
        }
        CALL(c_tbtclo(tp));
        EXPECT_EQ(at, static_cast<int>(std::size(cases)));
    }
}

// A Boolean has no null in the binary formats: set undefined it reads and
// selects as false. An undefined FITS logical selects as the false it reads.
TEST_P(FormatRows, UndefinedBooleanSelectsAsFalse) {
    const Format& f = GetParam();
    // A text table holds a Boolean as a string column: set undefined it is
    // the empty string, which still selects as false.
    IRAFPointer cb = 0;
    CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_NEW, 0));
    if (f.type != 0) CALL(c_tbpset(tp_, TPAR_TABLE_TYPE, f.type));
    CALL(c_tbcdef1(tp_, &cb, "b", "", "", DTYPE_BOOL, 1));
    CALL(c_tbtcre(tp_));
    CALL(c_tbeptb(tp_, cb, 1, 1));
    CALL(c_tbeptb(tp_, cb, 2, 1));
    CALL(c_tbeptb(tp_, cb, 3, 0));
    CALL(c_tbrudf(tp_, &cb, 1, 2));
    CALL(c_tbtclo(tp_));
    tp_ = 0;
    const struct {
        const char* sel;
        const char* rows;
    } cases[] = {{"b = 0:1", "1 2 3"}, {"b = 0", "2 3"}, {"!(b = 1)", "2 3"}, {"!(b = 0:1, b = 0:1)", ""},
                 {"row = 2:3, b = 0:1", "2 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sel);
        IRAFPointer tp;
        CALL(tp = c_tbtopn((path(f.file) + "[r:" + c.sel + "]").c_str(), TMODE_READ, 0));
        std::string got;
        for (int i = 1; i <= c_tbpsta(tp, TPAR_NROWS); i++) {
            int row = 0;
            c_tbsirow(tp, i, &row);
            got += (got.empty() ? "" : " ") + std::to_string(row);
        }
        CALL(c_tbtclo(tp));
        EXPECT_EQ(got, c.rows);
    }
}

// Every finite real is a header value: those beyond the library's real
// bound for doubles are written and read back as themselves, not as null.
TEST_P(FormatRows, LargeRealHeaderValuesReadBack) {
    const Format& f = GetParam();
    CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_NEW, 0));
    if (f.type != 0) CALL(c_tbpset(tp_, TPAR_TABLE_TYPE, f.type));
    CALL(c_tbcdef1(tp_, &cd_, "d", "", "", DTYPE_DOUBLE, 1));
    CALL(c_tbtcre(tp_));
    const struct {
        const char* keyword;
        float value;
        bool put;  // replaced by a put after an add of 1
    } cases[] = {{"RMAX", FLT_MAX, false}, {"RMIN", -FLT_MAX, false}, {"R37", 4.19e37f, false},
                 {"PMAX", FLT_MAX, true},  {"PNEG", -1e38f, true},    {"RTINY", FLT_TRUE_MIN, false}};
    for (const auto& c : cases) {
        if (c.put) {
            CALL(c_tbhadr(tp_, c.keyword, 1.0f));
            CALL(c_tbhptr(tp_, c.keyword, c.value));
        } else {
            CALL(c_tbhadr(tp_, c.keyword, c.value));
        }
    }
    // The largest doubles too: their shortest text overflows when scanned.
    CALL(c_tbhadd(tp_, "DMAX", DBL_MAX));
    CALL(c_tbhadd(tp_, "DMIN", -DBL_MAX));
    CALL(c_tbtclo(tp_));
    CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_READ, 0));
    double big = 0;
    CALL(big = c_tbhgtd(tp_, "DMAX"));
    EXPECT_EQ(big, DBL_MAX);
    CALL(big = c_tbhgtd(tp_, "DMIN"));
    EXPECT_EQ(big, -DBL_MAX);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        float r = 0;
        CALL(r = c_tbhgtr(tp_, c.keyword));
        EXPECT_EQ(r, c.value);
        double d = 0;
        CALL(d = c_tbhgtd(tp_, c.keyword));
        EXPECT_LE(std::fabs(d), FLT_MAX) << d;
        EXPECT_EQ(static_cast<float>(d), c.value) << d;
    }
}

// An infinity put into a real or double cell or header parameter reads
// back as itself, in the format itself and after a reopen; a format that
// cannot write it says so when it is put (a FITS header card), never
// turning it into the null.
TEST_P(FormatRows, InfinitiesReadBackOrAreRefused) {
    const Format& f = GetParam();
    const bool fits = f.type == 0 && std::string(f.file) == "t.fits";
    IRAFPointer cr = 0;
    CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_NEW, 0));
    if (f.type != 0) CALL(c_tbpset(tp_, TPAR_TABLE_TYPE, f.type));
    CALL(c_tbcdef1(tp_, &cr, "r", "", "", DTYPE_REAL, 1));
    CALL(c_tbcdef1(tp_, &cd_, "d", "", "", DTYPE_DOUBLE, 1));
    CALL(c_tbtcre(tp_));
    const struct {
        const char* keyword;
        char kind;  // header parameter type: 'd' double, 'r' real
        double value;
    } cases[] = {{"DPINF", 'd', HUGE_VAL}, {"DNINF", 'd', -HUGE_VAL}, {"RPINF", 'r', HUGE_VAL},
                 {"RNINF", 'r', -HUGE_VAL}};
    int row = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        CALL(c_tbeptr(tp_, cr, row, static_cast<float>(c.value)));
        CALL(c_tbeptd(tp_, cd_, row++, c.value));
        if (c.kind == 'd')
            c_tbhadd(tp_, c.keyword, c.value);
        else
            c_tbhadr(tp_, c.keyword, static_cast<float>(c.value));
        if (fits) {
            EXPECT_NE(c_iraferr(), 0);
            EXPECT_NE(std::string(c_iraferrmsg()).find("can't be written in a FITS header"), std::string::npos)
                << c_iraferrmsg();
        } else {
            EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        }
    }
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "open" : "reopened");
        if (pass == 1) {
            CALL(c_tbtclo(tp_));
            CALL(tp_ = c_tbtopn(path(f.file).c_str(), TMODE_READ, 0));
            CALL(cr = c_tbcnum(tp_, 1));
            CALL(cd_ = c_tbcnum(tp_, 2));
        }
        row = 1;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.keyword);
            float r = 0;
            double d = 0;
            CALL(c_tbegtr(tp_, cr, row, &r));
            EXPECT_EQ(r, static_cast<float>(c.value));
            CALL(c_tbegtd(tp_, cr, row, &d));
            EXPECT_EQ(d, c.value);
            Bool nf = 1;
            CALL(c_tbcgtr(tp_, cr, &r, &nf, row, row));
            EXPECT_EQ(r, static_cast<float>(c.value));
            EXPECT_FALSE(nf);
            CALL(c_tbegtd(tp_, cd_, row++, &d));
            EXPECT_EQ(d, c.value);
            if (fits) continue;
            CALL(d = c_tbhgtd(tp_, c.keyword));
            EXPECT_EQ(d, c.value);
            CALL(r = c_tbhgtr(tp_, c.keyword));
            EXPECT_EQ(r, static_cast<float>(c.value));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatRows, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) {
                             std::string n;
                             for (const char* c = p.param.label; *c; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                             return n;
                         });

}  // namespace
