// Row selections on the same data in every storage format: one table of
// expressions, run against a row-ordered, a column-ordered, a text and a
// FITS table, must select the same rows everywhere (nulls included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/selector/trs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

struct Format {
    const char* label;
    const char* file;
    int type;  // TPAR_TABLE_TYPE set before create, 0 to leave it
};

const Format kFormats[] = {
    {"row-ordered", "t.tab", 0},
    {"column-ordered", "c.tab", TKIND_COLUMN_ORDERED},
    {"text", "t.txt", TKIND_TEXT},
    {"FITS", "t.fits", 0},
};

constexpr int kRows = 8;
// A null in every column somewhere; values on both sides of the tests.
const double kFlux[kRows] = {1, 1.5, -3, 1.5, INDEF_DOUBLE, 1e10, 0, 2};
const int kN[kRows] = {2, 2, INDEF_INT, 0, 7, -1, 6, 2};
const char* const kName[kRows] = {"abc", "ABC", "x y", "", "b", "abc", "zz", "a"};

class SelectAcrossFormats : public TbScratchDir {
protected:
    void make(const Format& f) {
        IRAFPointer tp = tbtopn(X(path(f.file).c_str()), TMODE_NEW, 0);
        if (f.type != 0) tbpset(tp, TPAR_TABLE_TYPE, f.type);
        IRAFPointer cf = 0, cn = 0, cs = 0;
        tbcdef1(tp, cf, X("flux"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbcdef1(tp, cn, X("n"), X(""), X(""), DTYPE_INT, 1);
        tbcdef1(tp, cs, X("name"), X(""), X(""), -8, 1);
        tbtcre(tp);
        for (int r = 1; r <= kRows; r++) {
            if (kFlux[r - 1] == INDEF_DOUBLE)
                tbrudf(tp, &cf, 1, r);
            else
                tbeptd(tp, cf, r, kFlux[r - 1]);
            if (kN[r - 1] == INDEF_INT)
                tbrudf(tp, &cn, 1, r);
            else
                tbepti(tp, cn, r, kN[r - 1]);
            tbeptt(tp, cs, r, X(kName[r - 1]));
        }
        tbtclo(tp);
    }
    std::string rows(const Format& f, const std::string& expr) {
        IRAFPointer tp = 0;
        std::string out;
        Caught e = catch_tb([&] {
            tp = tbtopn(X(path(f.file).c_str()), TMODE_READ, 0);
            RowSet* s = trsrows(tp, X(expr.c_str()));
            XCHAR buf[256];
            rstshw(s, buf, 255);
            out = s8(buf);
            rstfre(s);
        });
        if (tp != 0) tbtclo(tp);
        return e.code != 0 ? "error: " + e.msg : out;
    }
};

TEST_F(SelectAcrossFormats, SameRowsEverywhere) {
    for (const Format& f : kFormats) make(f);
    struct Case {
        const char* expr;
        const char* rows;
    } cases[] = {
        {"", "1:8"},
        {"flux = 1.5", "2,4"},
        {"flux = 1:2", "1:2,4,8"},
        {"flux = 0:", "1:2,4,6:8"},       // the null flux of row 5 is never at least 0
        {"flux = :0", "3,7"},
        {"flux = !(0:)", "3,5"},           // but "!" of that is true
        {"!(flux = 1.5)", "1,3,5:8"},
        {"flux = INDEF", "5"},             // the explicit test for null
        {"flux = !INDEF", "1:4,6:8"},
        {"flux = (INDEF, 2)", "5,8"},
        {"n = 2", "1:2,8"},
        {"n = 1:", "1:2,5,7:8"},           // row 3's null n too
        {"n = :1", "4,6"},
        {"n = INDEF", "3"},
        {"n = %2", "1:2,5:8"},
        {"n = %4", "5:7"},
        {"n = !%2", "3:4"},
        {"name = abc", "1,6"},
        {"name = ABC", "2"},
        {"name = 'x y'", "3"},
        {"name = a:b", "1,5:6,8"},
        {"name = b:", "3,5,7"},
        {"name = :a", "2,4,8"},
        // On a string column INDEF is its null, the empty cell; a text that
        // is no number is not null.
        {"name = INDEF", "4"},
        {"name = !INDEF", "1:3,5:8"},
        {"!name = INDEF", "1:3,5:8"},
        {"!(name = INDEF)", "1:3,5:8"},
        {"name = (INDEF, abc)", "1,4,6"},
        {"name = 0:", ""},                 // no text is a number at least 0
        {"name = !(0:)", "1:8"},
        {"name = ''", "4"},
        {"n = 'INDEF'", "3"},              // a null number's text
        {"flux = 1:2, n = 2", "1:2,8"},
        {"flux = 1:2; name = a", "8"},
        {"row = 2:5, n = 0:", "2,4:5"},
        {"row = (1, 8), !(name = abc)", "8"},
        {"!(row = 1:4, n = 2)", "3:8"},
        {"1 = 1.5", "2,4"},
        {"n = (7, (6, (5, (4, (3, (2, (1, (0, -1))))))))", "1:2,4:8"},
        {"row = row", "error: Error in table row selector, the row number takes only numbers and number ranges."},
    };
    for (const Case& c : cases) {
        for (const Format& f : kFormats) {
            testing::internal::CaptureStderr();
            std::string got = rows(f, c.expr);
            testing::internal::GetCapturedStderr();
            std::string want = c.rows;
            EXPECT_EQ(got.substr(0, want.size()), want) << f.label << ": " << c.expr;
            if (want.rfind("error: ", 0) != 0) {
                EXPECT_EQ(got, want) << f.label << ": " << c.expr;
            }
        }
    }
}

}  // namespace
