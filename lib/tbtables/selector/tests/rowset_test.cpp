/*
 * Checks row sets, which hold row numbers as ordered, inclusive ranges, by building small ones and
 * comparing what they print, count or return with expected values. The tests add ranges through
 * one helper and turn a set into text such as 2:4,8:9 through another, so a wrong merge or split
 * shows up as a different string. Large sets are instead compared by count and by row number,
 * against a formula or a plain sorted list. Sets are allocated by the calls that make them and
 * freed by the test, including the results of set operations.
 */
#include "lib/tbtables/selector/rowset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a set from "lo-hi" pairs.
RowSet* make(std::vector<std::pair<int, int>> ranges) {
    // rstcre takes its bounds by reference and puts them in order, so it needs variables; 0 and 0
    // give a set with no rows.
    int lo = 0, hi = 0;
    RowSet* s = rstcre(lo, hi);
    for (auto [a, b] : ranges) rstade(s, a, b);
    return s;
}

std::string show(const RowSet* s) {
    short buf[256];
    rstshw(s, buf, 255);
    std::string out;
    for (int i = 0; buf[i] != 0; i++) out += static_cast<char>(buf[i]);
    return out;
}

TEST(RowSet, CreateSwapsAndEmpty) {
    int lo = 0, hi = 0;
    RowSet* s = rstcre(lo, hi);
    EXPECT_EQ(rstnem(s), 0);
    EXPECT_EQ(show(s), "");
    rstfre(s);
    // Freeing also clears the caller's pointer.
    EXPECT_EQ(s, nullptr);
    lo = 5;
    hi = 2;
    s = rstcre(lo, hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(show(s), "2:5");
    EXPECT_EQ(rstnem(s), 4);
    rstfre(s);
}

TEST(RowSet, AddAndDeleteRows) {
    struct Case {
        std::vector<std::pair<int, int>> start;
        bool add;
        int row;
        const char* want;
    } cases[] = {
        {{{1, 5}}, true, 6, "1:6"},
        {{{1, 5}, {10, 12}}, true, 8, "1:5,8,10:12"},
        {{{1, 5}, {8, 8}, {10, 12}}, true, 9, "1:5,8:12"},
        {{{1, 5}}, true, 3, "1:5"},
        {{{3, 5}}, true, 1, "1,3:5"},
        {{{1, 5}}, false, 3, "1:2,4:5"},
        {{{1, 5}}, false, 1, "2:5"},
        {{{1, 5}}, false, 5, "1:4"},
        {{{1, 1}, {3, 4}}, false, 1, "3:4"},
        {{{1, 5}}, false, 7, "1:5"},
    };
    for (const auto& c : cases) {
        RowSet* s = make(c.start);
        if (c.add)
            rstadl(s, c.row);
        else
            rstdel(s, c.row);
        EXPECT_EQ(show(s), c.want) << (c.add ? "add " : "del ") << c.row;
        rstfre(s);
    }
}

TEST(RowSet, NthRowAndMembership) {
    RowSet* s = make({{3, 4}, {10, 20}});
    std::vector<int> want = {3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (int n = 1; n <= 13; n++) EXPECT_EQ(rstrom(s, n), want[n - 1]) << n;
    EXPECT_EQ(rstrom(s, 14), 0);
    // Descending and random order use the same hint.
    for (int n = 13; n >= 1; n--) EXPECT_EQ(rstrom(s, n), want[n - 1]) << n;
    EXPECT_TRUE(rstint(s, 3));
    EXPECT_FALSE(rstint(s, 5));
    EXPECT_TRUE(rstint(s, 20));
    EXPECT_FALSE(rstint(s, 21));
    EXPECT_FALSE(rstint(s, 1));
    rstfre(s);
}

TEST(RowSet, ManyRangesSearch) {
    int lo = 0, hi = 0;
    RowSet* s = rstcre(lo, hi);
    // One row is left out between ranges, so they never merge and the set really holds 1000 of
    // them, up to 2998:2999.
    for (int i = 0; i < 1000; i++) rstade(s, 3 * i + 1, 3 * i + 2);  // 1:2,4:5,...
    EXPECT_EQ(rstnem(s), 2000);
    // Two rows per range: for n = 8 the formula gives 3 * 3 + 1 + 1 = 11, the second row of 10:11.
    for (int n = 1; n <= 2000; n += 7) EXPECT_EQ(rstrom(s, n), 3 * ((n - 1) / 2) + 1 + (n - 1) % 2);
    for (int r = 1; r < 3000; r += 5) EXPECT_EQ(rstint(s, r), r % 3 != 0) << r;
    rstfre(s);
}

TEST(RowSet, EditsOfALargeSetMatchAPlainList) {
    // Single rows added and removed, blocks inserted and deleted in the
    // middle of a set of many ranges: the set cut short and built up again
    // over its old storage holds what a plain list of rows holds.
    int lo = 0, hi = 0;
    RowSet* s = rstcre(lo, hi);
    std::vector<int> model;
    for (int r = 1; r <= 3000; r += 3) {
        rstade(s, r, r + 1);
        model.push_back(r);
        model.push_back(r + 1);
    }
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(rstnem(s), static_cast<int>(model.size()));
        for (size_t k = 0; k < model.size(); k += 13) ASSERT_EQ(rstrom(s, static_cast<int>(k) + 1), model[k]);
        ASSERT_EQ(rstrom(s, static_cast<int>(model.size())), model.back());
    };
    auto insert_sorted = [&](int row) {
        auto at = std::lower_bound(model.begin(), model.end(), row);
        if (at == model.end() || *at != row) model.insert(at, row);
    };
    // Row 1500 is the gap between 1498:1499 and 1501:1502, so adding it joins both into one range;
    // removing 1501 next splits that into 1498:1500 and 1502.
    rstadl(s, 1500);
    insert_sorted(1500);
    check("add in a gap");
    rstdel(s, 1501);
    model.erase(std::find(model.begin(), model.end(), 1501));
    check("remove from a range");
    rstadb(s, 2000, 4);  // four new member rows after row 2000
    // The model shifts its old rows before taking in the new ones, or rows 2001 to 2004 would be
    // moved too.
    for (int& r : model)
        if (r > 2000) r += 4;
    for (int r = 2001; r <= 2004; r++) insert_sorted(r);
    check("insert a block");
    rstdeb(s, 100, 50);  // table rows 100..149 go
    std::vector<int> kept;
    for (int r : model)
        if (r < 100 || r > 149) kept.push_back(r < 100 ? r : r - 50);
    model = kept;
    check("delete a block");
    // After the shifts the last member is 2999 + 4 - 50 = 2953, so these rows lie past the end,
    // and the step of 2 makes each a range of its own.
    for (int r = 3100; r <= 3200; r += 2) {
        rstadl(s, r);
        insert_sorted(r);
    }
    check("grown again past its old end");
    rstfre(s);
}

TEST(RowSet, InsertAndDeleteBlocks) {
    struct Case {
        bool insert;
        int row, n;
        const char* want;
    } cases[] = {
        {true, 3, 2, "2:6,10:11"},
        {true, 5, 1, "2:4,6,9:10"},
        {true, 9, 3, "2:4,8:12"},
        {true, 0, 1, "1,3:5,9:10"},
        {false, 3, 6, "2:3"},
        {false, 1, 1, "1:3,7:8"},
        {false, 5, 2, "2:4,6:7"},
        {false, 20, 2, "2:4,8:9"},
    };
    for (const auto& c : cases) {
        // Inserting 2 rows after row 3 splits 2:4, adds 4:5 and moves the old 4 to 6, which gives
        // 2:6; 8:9 becomes 10:11.
        RowSet* s = make({{2, 4}, {8, 9}});
        if (c.insert)
            rstadb(s, c.row, c.n);
        else
            rstdeb(s, c.row, c.n);
        EXPECT_EQ(show(s), c.want) << (c.insert ? "insert " : "delete ") << c.row << " " << c.n;
        rstfre(s);
    }
}

TEST(RowSet, SetAlgebra) {
    RowSet* a = make({{1, 3}});
    RowSet* b = make({{4, 6}});
    RowSet* u = rstor(a, b);
    EXPECT_EQ(show(u), "1:6");
    RowSet* c = make({{2, 5}, {9, 12}});
    RowSet* d = make({{1, 2}, {4, 10}, {12, 14}});
    RowSet* i = rstand(c, d);
    EXPECT_EQ(show(i), "2,4:5,9:10,12");
    RowSet* o = rstor(c, d);
    EXPECT_EQ(show(o), "1:14");
    RowSet* e = make({{2, 3}});
    RowSet* n = rstnot(5, e);
    EXPECT_EQ(show(n), "1,4:5");
    RowSet* empty = make({});
    RowSet* n0 = rstnot(0, empty);
    EXPECT_EQ(show(n0), "");
    RowSet* big = make({{2, 3}, {8, 9}});
    // Members past the row limit play no part: of 8:9 nothing is left in the complement within
    // 1:5.
    RowSet* nb = rstnot(5, big);
    EXPECT_EQ(show(nb), "1,4:5");
    RowSet* cp = rstcoy(c);
    rstadl(cp, 7);
    EXPECT_EQ(show(c), "2:5,9:12");
    EXPECT_EQ(show(cp), "2:5,7,9:12");
    for (RowSet* s : {a, b, u, c, d, i, o, e, n, empty, n0, big, nb, cp}) rstfre(s);
}

TEST(RowSet, ShowIsBounded) {
    RowSet* s = make({{1, 100}, {200, 300}});
    short buf[6];
    // The whole text is 1:100,200:300; a limit of 5 keeps 1:100, and the terminator needs the
    // sixth element.
    rstshw(s, buf, 5);
    EXPECT_EQ(buf[5], 0);
    EXPECT_EQ(buf[0], '1');
    EXPECT_EQ(buf[4], '0');
    rstfre(s);
}

}  // namespace
