// Row sorting: the order of each column type, nulls, folding, several keys,
// array keys, on row-ordered and text tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/hostrt/hrt_indef.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Checks tbtsrt, which reorders a list of row numbers and leaves the table alone, and tbrcmp,
// which compares two rows by the same kind of keys. Each test puts one table in tp, and sorted()
// hands in the rows 1..n and returns the new order. A result of 3, 4, 1, 2 thus means that row 3
// comes first.
class Sort : public TbScratchDir {
protected:
    // Zero means no table was opened, and TearDown then has nothing to close.
    IRAFPointer tp = 0;
    void TearDown() override {
        if (tp != 0) catch_tb([&] { tbtclo(tp); });
        TbScratchDir::TearDown();
    }
    IRAFPointer col(int n) { return tbcnum(tp, n); }
    // The first key weighs most. Since the list starts in ascending order, tied rows must come
    // back in ascending order too.
    std::vector<int> sorted(std::vector<IRAFPointer> keys, bool fold, int nrows) {
        std::vector<int> index;
        for (int r = 1; r <= nrows; r++) index.push_back(r);
        tbtsrt(tp, static_cast<int>(keys.size()), keys.data(), fold, nrows, index.data());
        return index;
    }
    void new_table(std::vector<std::pair<int, int>> cols) {
        tp = tbtopn(X(path("s.tab").c_str()), TMODE_NEW, 0);
        int k = 0;
        for (auto [type, nelem] : cols) {
            IRAFPointer cp = 0;
            std::string name = "c" + std::to_string(++k);
            tbcdef1(tp, cp, X(name.c_str()), X(""), X(""), type, nelem);
        }
        tbtcre(tp);
    }
};

constexpr int NI = HRT_INDEFI;

TEST_F(Sort, ScalarKeysOfEachTypeOnARowOrderedTable) {
    new_table({{DTYPE_INT, 1}, {DTYPE_DOUBLE, 1}, {DTYPE_REAL, 1}, {DTYPE_SHORT, 1}, {DTYPE_BOOL, 1}, {-8, 1}});
    // Row 2 is null in each column but the boolean one, where it holds 0 and sorts as false. With
    // key 2 the values -5, 1, 2 and null give the rows 4, 3, 1, 2.
    struct Row {
        int i;
        double d;
        float r;
        short s;
        int b;
        const char* t;
    } rows[] = {
        {3, 2.0, 2.0f, 7, 1, "b"},
        {NI, HRT_INDEFD, HRT_INDEFR, HRT_INDEFS, 0, ""},
        {1, 1.0, -1.0f, -3, 1, "a"},
        {2, -5.0, 9.0f, 0, 0, "B"},
    };
    for (int r = 1; r <= 4; r++) {
        const Row& w = rows[r - 1];
        tbepti(tp, col(1), r, w.i);
        tbeptd(tp, col(2), r, w.d);
        tbeptr(tp, col(3), r, w.r);
        tbepts(tp, col(4), r, w.s);
        tbeptb(tp, col(5), r, w.b);
        tbeptt(tp, col(6), r, X(w.t));
    }
    struct Case {
        int key;
        bool fold;
        std::vector<int> want;
    } cases[] = {
        {1, false, {3, 4, 1, 2}},  // null last
        {2, false, {4, 3, 1, 2}},
        {3, false, {3, 1, 4, 2}},
        {4, false, {3, 4, 1, 2}},
        {5, false, {2, 4, 1, 3}},  // false before true; equal rows keep their order
        {6, false, {4, 3, 1, 2}},  // B before a by code; the empty text last
        {6, true, {3, 1, 4, 2}},   // a, b, B, empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted({col(c.key)}, c.fold, 4), c.want) << "key " << c.key << " fold " << c.fold;
    // Two nulls compare equal, and a null is greater than a number: row 3 against the null row 2
    // gives -1.
    EXPECT_EQ(tbrcmp(tp, 1, std::vector<IRAFPointer>{col(1)}.data(), false, 2, 2), 0);
    EXPECT_EQ(tbrcmp(tp, 1, std::vector<IRAFPointer>{col(1)}.data(), false, 1, 3), 1);
    EXPECT_EQ(tbrcmp(tp, 1, std::vector<IRAFPointer>{col(1)}.data(), false, 3, 2), -1);
}

TEST_F(Sort, SecondKeyDecidesBetweenNullsAndTies) {
    new_table({{DTYPE_INT, 1}, {DTYPE_DOUBLE, 1}});
    int k1[] = {NI, 5, NI, 5, 1};
    double k2[] = {2.0, 9.0, 1.0, 3.0, 0.0};
    for (int r = 1; r <= 5; r++) {
        tbepti(tp, col(1), r, k1[r - 1]);
        tbeptd(tp, col(2), r, k2[r - 1]);
    }
    // The value 1 comes first, then the two fives ordered by 3.0 and 9.0, then the two nulls by
    // 1.0 and 2.0. Nulls in the first key count as a tie, so the second key still decides.
    EXPECT_EQ(sorted({col(1), col(2)}, false, 5), (std::vector<int>{5, 4, 2, 3, 1}));
    EXPECT_EQ(sorted({col(2), col(1)}, false, 5), (std::vector<int>{5, 3, 1, 4, 2}));
}

TEST_F(Sort, ArrayKeysCompareElementByElement) {
    new_table({{DTYPE_INT, 3}, {-4, 2}});
    // The first differing element decides. Rows 1 and 2 agree up to the third, where 3 goes before
    // 9; row 4 follows both because its second element is null.
    int a[][3] = {{1, 2, 9}, {1, 2, 3}, {0, 7, 7}, {1, NI, 0}};
    const char* t[][2] = {{"x", "b"}, {"x", "a"}, {"X", "c"}, {"", "a"}};
    for (int r = 1; r <= 4; r++) {
        tbapti(tp, col(1), r, a[r - 1], 1, 3);
        std::basic_string<XCHAR> slots;
        for (const char* s : t[r - 1]) {
            std::basic_string<XCHAR> one = X(s).s;
            // Each element must fill a slot of four characters plus terminator, to match the width
            // 4 given to tbaptt.
            one.resize(5, 0);
            slots += one;
        }
        tbaptt(tp, col(2), r, slots.c_str(), 4, 1, 2);
    }
    EXPECT_EQ(sorted({col(1)}, false, 4), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(sorted({col(2)}, false, 4), (std::vector<int>{3, 2, 1, 4}));
    // Folding makes X equal to x, so the second elements a, b and c order rows 2, 1 and 3. The row
    // whose first element is empty stays last.
    EXPECT_EQ(sorted({col(2)}, true, 4), (std::vector<int>{2, 1, 3, 4}));
}

TEST_F(Sort, TextTableAndAnIndexSubset) {
    write_bytes("t.txt", {});
    {
        std::string text = "3 b 1.5\nINDEF \"\" INDEF\n1 a 2.5\n2 A 1e38\n";
        write_bytes("t.txt", std::vector<uint8_t>(text.begin(), text.end()));
    }
    tp = tbtopn(X(path("t.txt").c_str()), TMODE_READ, 0);
    EXPECT_EQ(sorted({col(1)}, false, 4), (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(sorted({col(2)}, true, 4), (std::vector<int>{3, 4, 1, 2}));
    // The 1e38 in row 4 counts as a number and goes before the INDEF of row 2.
    EXPECT_EQ(sorted({col(3)}, false, 4), (std::vector<int>{1, 3, 4, 2}));
    // Only the rows listed are sorted; none other is read.
    std::vector<int> index = {4, 1};
    IRAFPointer key = col(1);
    tbtsrt(tp, 1, &key, false, 2, index.data());
    EXPECT_EQ(index, (std::vector<int>{4, 1}));
    index = {1, 3};
    tbtsrt(tp, 1, &key, false, 2, index.data());
    EXPECT_EQ(index, (std::vector<int>{3, 1}));
}

TEST_F(Sort, NothingToSortReadsNothingAndBadRowsRaise) {
    new_table({{DTYPE_INT, 1}});
    tbepti(tp, col(1), 1, 4);
    tbepti(tp, col(1), 2, 2);
    IRAFPointer key = col(1);
    // Row 99 does not exist, so any attempt to read it would raise. A list of one or no entries
    // needs no comparison.
    std::vector<int> one = {99};
    EXPECT_EQ(catch_tb([&] { tbtsrt(tp, 1, &key, false, 1, one.data()); }).code, 0);
    EXPECT_EQ(catch_tb([&] { tbtsrt(tp, 1, &key, false, 0, one.data()); }).code, 0);
    EXPECT_EQ(one[0], 99);
    std::vector<int> bad = {1, 7, 2};
    Caught e = catch_tb([&] { tbtsrt(tp, 1, &key, false, 3, bad.data()); });
    EXPECT_NE(e.code, 0);
    // Every row number is still in the list after the failed sort.
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, (std::vector<int>{1, 2, 7}));
}

}  // namespace
