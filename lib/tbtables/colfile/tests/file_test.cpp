// Column-ordered table files: the file they write, byte for byte, growth of
// rows and columns through the temporary copy, null fills, row shifts, and
// the errors of damaged files and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/binary/layout.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/colfile/access.h"
#include "lib/tbtables/colfile/file.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

// Bytes of one null cell of each numeric type, high byte first. They are spelled out here and not
// taken from the library, so a change in the stored nulls makes these tests fail.
const uint8_t kNullInt[] = {0x80, 0x00, 0x00, 0x01};
const uint8_t kNullShort[] = {0x80, 0x01};
const uint8_t kNullReal[] = {0x7E, 0xF0, 0xBD, 0xC2};
const uint8_t kNullDouble[] = {0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B};

// Defines, fills and reads tables through the core's calls, while T and C give the descriptors
// behind the handles for calls straight into the format. There is no SetUp: a test takes a table
// from open_new, adds columns with def, calls tbtcre, and closes the table before it compares the
// file's bytes. The handles end with tbtclo, so after a reopen the columns are fetched again with
// tbcnum.
class ColOrd : public TbScratchDir {
protected:
    // A new column-ordered table; alloc_rows 0 keeps the default.
    IRAFPointer open_new(const std::string& name, int alloc_rows = 0) {
        // The name gets ".tab" added: a table opened as "n" is read back as "n.tab".
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
        if (alloc_rows > 0) tbpset(tp, TPAR_ALLOC_ROWS, alloc_rows);
        return tp;
    }
    IRAFPointer open(const std::string& name, int mode) { return tbtopn(X(path(name).c_str()), mode, 0); }
    // A negative type is text of that many bytes, so -10 takes 5 units; -3 is rounded up to a cell
    // of 4 bytes. Called after tbtcre, this adds a column to a table that already holds data.
    IRAFPointer def(IRAFPointer tp, const char* name, int type) {
        IRAFPointer cp = 0;
        tbcdef1(tp, cp, X(name), X(""), X(""), type, 1);
        return cp;
    }
    int geti(IRAFPointer tp, IRAFPointer cp, int row) {
        int v;
        tbegti(tp, cp, row, v);
        return v;
    }
    std::string gett(IRAFPointer tp, IRAFPointer cp, int row) {
        XCHAR buf[200];
        tbegtt(tp, cp, row, buf, 199);
        return s8(buf);
    }
    TbTable* T(IRAFPointer tp) { return tb_table_or_null(tp); }
    TbColumn* C(IRAFPointer cp) { return tb_column_or_null(cp); }
};

// The bytes are joined as unsigned, so a high byte of 0x80, as in a null int, is not shifted into
// the sign bit of an int. Four bytes must exist from at on; this is not checked.
int32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                b[at + 3]);
}

// Bytes [from, from + n) of b repeat the pattern.
bool repeats(const std::vector<uint8_t>& b, size_t from, size_t n, const uint8_t* pat, size_t len) {
    // A range past the end counts as a mismatch, so a file that is too short fails the test
    // instead of being read beyond its end.
    if (from + n > b.size()) return false;
    for (size_t i = 0; i < n; i++)
        if (b[from + i] != pat[i % len]) return false;
    return true;
}

// Units count from 1, bytes from 0: unit 385 starts at byte 768.
size_t byte_of(int unit) { return 2 * static_cast<size_t>(unit - 1); }

// Created through the binding entry points, the way a caller chooses the
// type: set before create.
TEST_F(ColOrd, NewFileThroughEntryPoints) {
    std::string name = path("c.tab");
    IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_NEW, 0);
    c_tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    c_tbpset(tp, TPAR_ALLOC_ROWS, 0);  // 0 means the default of 100 at create
    IRAFPointer a = 0, s = 0;
    c_tbcdef1(tp, &a, "a", "", "", DTYPE_INT, 1);
    c_tbcdef1(tp, &s, "s", "", "", -10, 1);
    c_tbtcre(tp);
    EXPECT_EQ(c_iraferr(), 0);
    EXPECT_EQ(c_tbpsta(tp, TPAR_TABLE_TYPE), TKIND_COLUMN_ORDERED);
    EXPECT_EQ(c_tbpsta(tp, TPAR_ALLOC_ROWS), 100);
    c_tbtclo(tp);

    auto b = bytes("c.tab");
    // 48 bytes of header words, 5 parameter slots of 80 and 5 column records of 64 make 768. The
    // 100 rows of 7 units, 2 for a and 5 for s, add 1400.
    ASSERT_EQ(b.size(), 2168u);
    Bytes e;
    e.i32(0).i32(5).i32(0).i32(100).i32(2).i32(5).i32(7).i32(7).i32(12).i32(3).i32(0).i32(0);
    e.fill(' ', 5 * 80);
    // A column record holds the column number, its offset in the row, its width, both in units,
    // its type and then the texts. The offset of s is 2 because a takes units 0 and 1.
    e.i32(1).i32(0).i32(2).i32(DTYPE_INT).text("a", 20).text("", 20).text("11d", 8);
    e.i32(2).i32(2).i32(5).i32(-10).text("s", 20).text("", 20).text("-10s", 8);
    // Slots 3 to 5 have no column, yet they carry their number, followed by 60 zero bytes that
    // fill the record to 64.
    for (int j = 3; j <= 5; j++) e.i32(j).fill(0, 60);
    // The data goes column by column: 100 null ints for a, then 100 text cells of 10 zero bytes
    // for s. The allocated rows are filled although nrows is still 0.
    for (int r = 0; r < 100; r++) e.raw(reinterpret_cast<const char*>(kNullInt), 4);
    e.fill(0, 1000);
    EXPECT_EQ(b, e.b);
    EXPECT_EQ(tbtbod(5, 5), 385);

    int exists;
    EXPECT_EQ(tbttyp(X(name.c_str()), exists), TKIND_COLUMN_ORDERED);
    tp = c_tbtopn(name.c_str(), TMODE_READ, 0);
    EXPECT_EQ(c_tbpsta(tp, TPAR_TABLE_TYPE), TKIND_COLUMN_ORDERED);
    EXPECT_EQ(c_tbpsta(tp, TPAR_NROWS), 0);
    c_tbtclo(tp);
}

TEST_F(ColOrd, NullCellOfEveryType) {
    struct Case {
        int type;
        std::vector<uint8_t> cell;  // bytes of one null cell
    } cases[] = {
        {DTYPE_BOOL, {0, 0, 0, 0}},
        {DTYPE_SHORT, {kNullShort, kNullShort + 2}},
        {DTYPE_INT, {kNullInt, kNullInt + 4}},
        {DTYPE_REAL, {kNullReal, kNullReal + 4}},
        {DTYPE_DOUBLE, {kNullDouble, kNullDouble + 8}},
        {-3, {0, 0, 0, 0}},
    };
    IRAFPointer tp = open_new("n", 3);
    for (const auto& c : cases) def(tp, ("c" + std::to_string(c.type)).c_str(), c.type);
    tbtcre(tp);
    EXPECT_EQ(T(tp)->null_row.size(), 0u);
    tbtclo(tp);
    auto b = bytes("n.tab");
    size_t at = byte_of(tbtbod(5, 11));  // six columns asked for 11 slots
    // at runs on from one column to the next without a reset, so the blocks must follow each other
    // in the order of definition with no gap. Three rows of 26 bytes, 78 in all, must end exactly
    // at the end of the file.
    for (const auto& c : cases) {
        for (int r = 0; r < 3; r++, at += c.cell.size())
            EXPECT_TRUE(std::equal(c.cell.begin(), c.cell.end(), b.begin() + static_cast<long>(at))) << c.type;
    }
    EXPECT_EQ(at, b.size());
}

TEST_F(ColOrd, CellPosition) {
    IRAFPointer tp = open_new("p");
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    IRAFPointer s = def(tp, "s", -10);
    tbtcre(tp);
    // A cell lies at the data start + column offset * alloc_rows + (row - 1) * width. The last
    // cell of a is at 385 + 99 * 2 = 583. Column s has offset 2, so its block starts at 385 + 2 *
    // 100 = 585, and row 3 is two 5-unit cells further, at 595. nrows plays no part.
    EXPECT_EQ(tbyoff(T(tp), C(a), 1), 385);
    EXPECT_EQ(tbyoff(T(tp), C(a), 100), 385 + 99 * 2);
    EXPECT_EQ(tbyoff(T(tp), C(s), 1), 585);
    EXPECT_EQ(tbyoff(T(tp), C(s), 3), 595);
    EXPECT_EQ(tbeoff(tp, s, 3, 1), 595);  // the core's position agrees
    tbtclo(tp);
}

TEST_F(ColOrd, RowsWithinTheAllocationWriteNothing) {
    IRAFPointer tp = open_new("w");
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    IRAFPointer s = def(tp, "s", -10);
    tbtcre(tp);
    tbepti(tp, a, 3, 7);
    // The put raises nrows from 3 to 50. Rows 4 to 49 need no fill, since creation already wrote
    // nulls into every allocated cell.
    tbepti(tp, a, 50, 9);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 50);
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 100);
    EXPECT_EQ(geti(tp, a, 4), INDEF_INT);
    EXPECT_EQ(gett(tp, s, 49), "");
    tbtclo(tp);
    auto b = bytes("w.tab");
    EXPECT_EQ(b.size(), 2168u);
    EXPECT_EQ(be32(b, 8), 50);    // nrows
    EXPECT_EQ(be32(b, 12), 100);  // alloc_rows stored as it is
    EXPECT_EQ(be32(b, byte_of(385 + 2 * 2)), 7);
}

TEST_F(ColOrd, GrowthFormula) {
    struct Case {
        int row, alloc;
    } cases[] = {{101, 221}, {150, 280}, {1001, 1301}, {10, 112}, {221, 365}};
    // The fraction is dropped: 101 * 1.2 + 100 = 221.2 gives 221. Row 10 gives 112, a figure that
    // RowShift expects as well.
    for (const auto& c : cases) EXPECT_EQ(tbyalloc(c.row), c.alloc) << c.row;
    // 2000000000 * 1.2 is 2.4e9, above the int limit of 2147483647, so the call raises instead of
    // overflowing.
    Caught e = catch_tb([] { tbyalloc(2000000000); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    EXPECT_EQ(e.msg, "tbywer:  too many rows for a column-ordered table");
}

TEST_F(ColOrd, GrowthKeepsEveryValue) {
    IRAFPointer tp = open_new("g");
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    IRAFPointer s = def(tp, "s", -10);
    tbtcre(tp);
    for (int r = 1; r <= 100; r++) {
        tbepti(tp, a, r, r * 3);
        tbeptt(tp, s, r, X(("row" + std::to_string(r)).c_str()));
    }
    tbtclo(tp);
    // Growth goes through a temporary copy, so the mode is set here to check below that the grown
    // file still has it.
    chmod(path("g.tab").c_str(), 0640);

    tp = open("g.tab", TMODE_UPDATE);
    a = tbcnum(tp, 1);
    s = tbcnum(tp, 2);
    // Row 101 is the first beyond the allocation of 100, so this single put rewrites the file with
    // 221 rows.
    tbepti(tp, a, 101, -5);
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 221);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 101);
    tbtclo(tp);
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
    struct stat st;
    ASSERT_EQ(stat(path("g.tab").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    auto b = bytes("g.tab");
    ASSERT_EQ(b.size(), byte_of(385) + 2u * 7 * 221);
    EXPECT_EQ(be32(b, 12), 221);
    EXPECT_EQ(be32(b, 8), 101);
    // The block of s begins after all allocated cells of a, so growth moves it from unit 585 to
    // 385 + 2 * 221 = 827.
    size_t ablock = byte_of(385), sblock = byte_of(385 + 2 * 221);
    for (int r = 1; r <= 100; r++) ASSERT_EQ(be32(b, ablock + 4 * (r - 1)), r * 3);
    EXPECT_EQ(be32(b, ablock + 4 * 100), -5);
    // Of the 221 cells of a, 101 hold values and 120 must be null. Column s has 121 null cells,
    // because row 101 got no text.
    EXPECT_TRUE(repeats(b, ablock + 4 * 101, 4 * 120, kNullInt, 4));
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(sblock + 10 * 99), b.begin() + static_cast<long>(sblock + 10 * 99 + 6)),
              "row100");
    // The temporary vector lives until the call has returned, so the pointer into it stays valid.
    EXPECT_TRUE(repeats(b, sblock + 10 * 100, 10 * 121, std::vector<uint8_t>{0}.data(), 1));

    tp = open("g.tab", TMODE_READ);
    for (int r = 1; r <= 100; r++) {
        ASSERT_EQ(geti(tp, tbcnum(tp, 1), r), r * 3);
        ASSERT_EQ(gett(tp, tbcnum(tp, 2), r), "row" + std::to_string(r));
    }
    tbtclo(tp);
}

TEST_F(ColOrd, HeaderAndColumnGrowthKeepValues) {
    IRAFPointer tp = open_new("h", 10);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    tbtcre(tp);
    for (int r = 1; r <= 8; r++) tbepti(tp, a, r, r);
    tbhadt(tp, X("OBJECT"), X("m31"));
    tbtclo(tp);

    tp = open("h.tab", TMODE_UPDATE);
    // Going from 5 to 12 parameter slots adds 7 * 80 = 560 bytes, so the data starts 280 units
    // later.
    tbpset(tp, TPAR_MAXPAR, 12);  // moves every block
    std::vector<IRAFPointer> extra;
    // With a, these make seven columns, more than the 5 slots the file was created with, so the
    // column records must grow too and the data moves once more.
    for (int k = 0; k < 6; k++) extra.push_back(def(tp, ("x" + std::to_string(k)).c_str(), DTYPE_DOUBLE));
    EXPECT_GE(tbpsta(tp, TPAR_ALLOC_COLS), 7);
    // extra[5] is column 7, the last one. Only its row 2 gets a value; the checks on other cells
    // below show that new columns are filled with nulls for rows already in use.
    tbeptd(tp, extra[5], 2, 2.5);
    tbtclo(tp);
    EXPECT_EQ(entries(), 1u);

    tp = open("h.tab", TMODE_READ);
    EXPECT_EQ(tbpsta(tp, TPAR_MAXPAR), 12);
    EXPECT_EQ(tb_table_or_null(tp)->data_start, tbtbod(12, tbpsta(tp, TPAR_ALLOC_COLS)));
    for (int r = 1; r <= 8; r++) EXPECT_EQ(geti(tp, tbcnum(tp, 1), r), r);
    double d;
    tbegtd(tp, tbcnum(tp, 7), 2, d);
    EXPECT_EQ(d, 2.5);
    tbegtd(tp, tbcnum(tp, 7), 1, d);
    EXPECT_EQ(d, INDEF_DOUBLE);
    tbegtd(tp, tbcnum(tp, 2), 8, d);
    EXPECT_EQ(d, INDEF_DOUBLE);
    XCHAR text[80];
    tbhgtt(tp, X("OBJECT"), text, 79);
    EXPECT_EQ(s8(text), "m31");
    tbtclo(tp);
    // The file ends with the last cell of the last block.
    TbTable* t = T(tp = open("h.tab", TMODE_READ));
    EXPECT_EQ(bytes("h.tab").size(), byte_of(t->data_start) + 2u * t->used_rowlen * t->alloc_rows);
    tbtclo(tp);
}

TEST_F(ColOrd, ShrinkKeepsTheRowsInUse) {
    IRAFPointer tp = open_new("k", 221);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    IRAFPointer s = def(tp, "s", -10);
    tbtcre(tp);
    for (int r = 1; r <= 40; r++) {
        tbepti(tp, a, r, 1000 + r);
        tbeptt(tp, s, r, X(("v" + std::to_string(r)).c_str()));
    }
    // Shrinking pulls the block of s forward, from unit 385 + 442 = 827 to 385 + 100 = 485, so its
    // text has to be copied from one position to another.
    tbpset(tp, TPAR_ALLOC_ROWS, 50);
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 50);
    tbpset(tp, TPAR_ALLOC_ROWS, 10);  // never below nrows
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 40);
    // The values are compared only after all three size changes, so a bad copy in one of them
    // shows in the loop below.
    tbpset(tp, TPAR_ALLOC_ROWS, 50);
    for (int r = 1; r <= 40; r++) {
        ASSERT_EQ(geti(tp, a, r), 1000 + r);
        ASSERT_EQ(gett(tp, s, r), "v" + std::to_string(r));
    }
    tbynll(T(tp), 0, 1000);  // clamped to the allocation
    tbtclo(tp);
    auto b = bytes("k.tab");
    EXPECT_EQ(b.size(), byte_of(385) + 2u * 7 * 50);
    // All 50 cells of a must be null, including the ten beyond the 40 rows in use.
    EXPECT_TRUE(repeats(b, byte_of(385), 4 * 50, kNullInt, 4));
}

TEST_F(ColOrd, RowShift) {
    // A shift down leaves the old cells as they were: {3, 2} writes rows 3 to 5 again at 5 to 7
    // and gives 1 2 3 4 3 4 5. A shift up takes rows away from first on: {3, -2} drops 3 and 4 and
    // brings 5 to row 3. With {1, 6} nothing lands in row 6, so it stays null. {8, 3} moves
    // nothing, as there are only 5 rows, yet the allocation still grows from 9 to 112.
    struct Case {
        int first, shift, alloc;
        std::vector<int> expect;  // column values of rows 1..; 0 stands for null
        int alloc_after;
    } cases[] = {
        {3, 2, 100, {1, 2, 3, 4, 3, 4, 5}, 100},
        {3, -2, 100, {1, 2, 5}, 100},
        {3, -10, 100, {1, 2}, 100},
        {8, 3, 9, {1, 2, 3, 4, 5}, 112},
        {1, 6, 9, {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, 113},
        {6, -1, 100, {1, 2, 3, 4, 5}, 100},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "s" + std::to_string(n++);
        IRAFPointer tp = open_new(name, c.alloc);
        IRAFPointer a = def(tp, "a", DTYPE_INT);
        IRAFPointer s = def(tp, "s", -4);
        tbtcre(tp);
        for (int r = 1; r <= 5; r++) {
            tbepti(tp, a, r, r);
            tbeptt(tp, s, r, X(std::to_string(r).c_str()));
        }
        tbysft(T(tp), c.first, c.shift);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), static_cast<int>(c.expect.size())) << name;
        EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), c.alloc_after) << name;
        for (size_t r = 1; r <= c.expect.size(); r++) {
            // 0 can stand for null because the rows are filled with 1 to 5.
            int v = c.expect[r - 1];
            EXPECT_EQ(geti(tp, a, static_cast<int>(r)), v == 0 ? INDEF_INT : v) << name << " row " << r;
            EXPECT_EQ(gett(tp, s, static_cast<int>(r)), v == 0 ? "" : std::to_string(v)) << name << " row " << r;
        }
        // Rows after the last hold nulls, whether given up or never used.
        int nrows = tbpsta(tp, TPAR_NROWS);
        std::vector<int> vals(8), flags(8);
        // Row 7 lies within the smallest allocation used, 9. With nrows 2 the range is rows 3 to 7
        // and flags[0] belongs to row 3; with nrows 7 or 11 it is empty and nothing is compared.
        tbycgi(T(tp), C(a), vals.data(), flags.data(), nrows + 1, 7);
        for (int r = nrows + 1; r <= 7; r++) EXPECT_EQ(flags[r - nrows - 1], 1) << name << " row " << r;
        tbtclo(tp);
    }
}

TEST_F(ColOrd, ShiftUpNullsTheRowsGivenUp) {
    IRAFPointer tp = open_new("u", 10);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    tbtcre(tp);
    for (int r = 1; r <= 5; r++) tbepti(tp, a, r, r);
    tbysft(T(tp), 3, -2);
    tbtclo(tp);
    auto b = bytes("u.tab");
    size_t block = byte_of(tbtbod(5, 5));
    // Rows 4 and 5 were given up and row 6 was not in use; the file itself must hold the null in
    // all three, not just a smaller nrows.
    std::vector<int32_t> want = {1, 2, 5, INDEF_INT, INDEF_INT, INDEF_INT};
    for (size_t r = 0; r < want.size(); r++) EXPECT_EQ(be32(b, block + 4 * r), want[r]) << r;
    tp = open_new("v", 10);
    def(tp, "a", DTYPE_INT);
    tbtcre(tp);
    // Rows count from 1, so a first of 0 raises instead of addressing a cell before the block.
    Caught e = catch_tb([&] { tbysft(T(tp), 0, 1); });
    EXPECT_EQ(e.code, TERR_GENERAL);
    tbtclo(tp);
}

TEST_F(ColOrd, UnknownColumnTypes) {
    IRAFPointer tp = open_new("x", 4);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    IRAFPointer z = def(tp, "z", DTYPE_INT);
    tbtcre(tp);
    tbepti(tp, a, 1, 5);
    tbepti(tp, z, 1, 6);
    C(z)->datatype = DTYPE_LONG;  // as a corrupted descriptor would hold
    TbColumn* cols[] = {C(a), C(z)};
    Caught e = catch_tb([&] { tbyudf(T(tp), cols, 2, 1); });
    EXPECT_EQ(e.code, TERR_BAD_COLUMN_TYPE);
    EXPECT_EQ(e.msg, "tbyudf:  invalid datatype; table corrupted?");
    EXPECT_EQ(geti(tp, a, 1), INDEF_INT);  // the column before it is cleared
    e = catch_tb([&] { tbysft(T(tp), 1, 1); });
    EXPECT_EQ(e.code, TERR_BAD_COLUMN_TYPE);
    EXPECT_EQ(e.msg, "tbysft:  table or memory corrupted?");
    tbyscn(T(tp), T(tp)->fd, cols, 2, 1, 4);  // skips it quietly
    // The type is put back before the get and the close. That z still holds 6 shows that the null
    // fill left the column alone, while a get under the wrong type would prove nothing.
    C(z)->datatype = DTYPE_INT;
    EXPECT_EQ(geti(tp, z, 1), 6);
    tbtclo(tp);
}

TEST_F(ColOrd, SizeChangeFailureKeepsTheTable) {
    IRAFPointer tp = open_new("f", 20);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    tbtcre(tp);
    for (int r = 1; r <= 20; r++) tbepti(tp, a, r, r);
    tbtclo(tp);
    auto before = bytes("f.tab");
    tp = open("f.tab", TMODE_UPDATE);
    a = tbcnum(tp, 1);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Row 21 asks for 125 rows, so the copy needs 768 + 4 * 125 = 1268 bytes and hits the limit.
    // The present file, 768 + 80 = 848 bytes, stays below it.
    small.rlim_cur = 1000;  // the grown copy cannot be written whole
    // Going over the limit sends this signal, which would end the process. When it is ignored the
    // write fails with an error instead, and the library can raise it.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Caught e = catch_tb([&] { tbepti(tp, a, 21, 21); });
    // The limit and the signal setting hold for the whole process, so both are put back before any
    // check runs. Only the soft limit was lowered, and that may be raised again up to the hard
    // one.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(e.code, 0);
    // The sizes in the descriptor must go back with the file: under a grown alloc_rows, the block
    // of any later column would be looked for at the wrong unit.
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 20);
    EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 20);
    EXPECT_EQ(entries(), 1u);  // the temporary file is gone
    EXPECT_EQ(bytes("f.tab"), before);
    EXPECT_EQ(geti(tp, a, 20), 20);
    tbtclo(tp);
    EXPECT_EQ(bytes("f.tab"), before);
}

TEST_F(ColOrd, DamagedFilesAreRefused) {
    IRAFPointer tp = open_new("d", 4);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    def(tp, "s", -6);
    tbtcre(tp);
    tbepti(tp, a, 2, 9);
    tbtclo(tp);
    const auto good = bytes("d.tab");
    // Byte of the first column record, after 48 bytes of header words and 5 parameter slots of 80.
    // Records are 64 bytes long, with the offset at + 4 and the width at + 8. An offset of 4 with
    // a's width of 2 reaches unit 6, past the used row of 2 + 3 = 5 units.
    const size_t rec1 = 48 + 5 * 80;
    struct Case {
        size_t at;      // byte to change
        int32_t value;  // new int there
        const char* msg;
    } cases[] = {
        {12, 1, "tbtrsi:  table header is damaged"},                    // alloc_rows below nrows
        {12, 5000, "tbtrsi:  table header is damaged"},                 // blocks beyond the file
        {12, 0x7FFFFFFF, "tbtrsi:  table header is damaged"},           // blocks beyond any file
        {24, 0x40000000, "tbtrsi:  table header is damaged"},           // used_rowlen
        {rec1 + 4, 4, "tbcrcd:  bad column record 1 in table header"},  // block beyond the used part
        {rec1 + 64 + 8, 1000, "tbcrcd:  bad column record 2 in table header"},
    };
    for (const auto& c : cases) {
        // Each case starts again from the good file, so just one field is wrong at a time.
        auto b = good;
        for (int k = 0; k < 4; k++) b[c.at + k] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (24 - 8 * k));
        write_bytes("d.tab", b);
        Caught e = catch_tb([&] { tbtopn(X(path("d.tab").c_str()), TMODE_UPDATE, 0); });
        EXPECT_EQ(e.msg, c.msg) << c.at;
        EXPECT_NE(e.code, 0);
    }
    auto b = good;
    // Being one unit short of what the layout needs is enough for a refusal, even when the table
    // is opened only to read.
    b.resize(b.size() - 2);  // the last cell cut off
    write_bytes("d.tab", b);
    Caught e = catch_tb([&] { tbtopn(X(path("d.tab").c_str()), TMODE_READ, 0); });
    EXPECT_EQ(e.msg, "tbtrsi:  table header is damaged");

    // Through the entry point the caller sees the code and message.
    IRAFPointer cp = c_tbtopn(path("d.tab").c_str(), TMODE_READ, 0);
    EXPECT_EQ(cp, 0);
    EXPECT_NE(c_iraferr(), 0);
    EXPECT_STREQ(c_iraferrmsg(), "tbtrsi:  table header is damaged");
}

TEST_F(ColOrd, CloseReportsAFailedWrite) {
    IRAFPointer tp = open_new("c", 20);
    IRAFPointer s = def(tp, "s", -200);
    tbtcre(tp);
    tbtflu(tp);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Row r ends at byte 768 + 200 * r: row 6 at 1968 is still within the limit, row 7 at 2168 is
    // not.
    small.rlim_cur = 2000;  // the later cells lie beyond what may be written
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Caught put_error;
    // Puts may be buffered, so the failure can appear at a put or not before the close. The loop
    // stops at the first put that raises.
    for (int r = 1; r <= 20 && put_error.code == 0; r++) put_error = catch_tb([&] { tbeptt(tp, s, r, X("some text")); });
    Caught close_error = catch_tb([&] { tbtclo(tp); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(put_error.code != 0 || close_error.code != 0);
    if (put_error.code != 0) {
        close_error = catch_tb([&] { tbtclo(tp); });
        EXPECT_NE(close_error.code, 0);  // the failed write is still reported
    }
    EXPECT_EQ(tb_table_or_null(tp), nullptr);
}

TEST_F(ColOrd, TemporaryTableKeepsItsContentThroughGrowth) {
    IRAFPointer tp = tbtopn(X(path("t.tab").c_str()), TMODE_TEMP, 0);
    tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
    tbpset(tp, TPAR_ALLOC_ROWS, 2);
    IRAFPointer a = def(tp, "a", DTYPE_INT);
    tbtcre(tp);
    // Rows 1 and 2 fit, row 3 makes the table grow, and the rest up to 30 fit in the new
    // allocation, so the values go through a single copy.
    for (int r = 1; r <= 30; r++) tbepti(tp, a, r, r * r);
    EXPECT_EQ(tbpsta(tp, TPAR_ALLOC_ROWS), 103);  // row 3 grew it to int(3 x 1.2 + 100)
    for (int r = 1; r <= 30; r++) ASSERT_EQ(geti(tp, a, r), r * r);
    tbtclo(tp);
}

}  // namespace

// A file whose used row runs past its last column (or that has no column at
// all) holds blocks of meaningless units at its end. Every change of the
// layout must leave a file that still covers them, or the table no longer
// opens.
TEST_F(ColOrd, LayoutChangesKeepTheUnitsPastTheLastColumn) {
    struct Case {
        const char* what;
        int ncols;                               // written into the header
        void (*change)(IRAFPointer tp);          // done in update mode
    } cases[] = {
        {"parameters added, a gap after the column", 1,
         [](IRAFPointer tp) {
             // Eight parameters do not fit the 5 slots of a new table, so the header grows and the
             // data behind it has to move.
             for (int k = 0; k < 8; k++) tbhadi(tp, X(("P" + std::to_string(k)).c_str()), k);
         }},
        {"parameters added, no column", 0,
         [](IRAFPointer tp) {
             for (int k = 0; k < 8; k++) tbhadi(tp, X(("P" + std::to_string(k)).c_str()), k);
         }},
        {"rows allocated, a gap after the column", 1, [](IRAFPointer tp) { tbpset(tp, TPAR_ALLOC_ROWS, 40); }},
        {"rows allocated, no column", 0, [](IRAFPointer tp) { tbpset(tp, TPAR_ALLOC_ROWS, 40); }},
        {"rows allocated and parameters added, no column", 0,
         [](IRAFPointer tp) {
             // Two layout changes in one session: the second has to start from the sizes the first
             // one left.
             tbpset(tp, TPAR_ALLOC_ROWS, 40);
             tbpset(tp, TPAR_MAXPAR, 30);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IRAFPointer tp = open_new("g", 4);
        IRAFPointer a = def(tp, "a", DTYPE_INT);
        tbtcre(tp);
        tbepti(tp, a, 1, 7);
        tbtclo(tp);
        // used_rowlen and rowlen 2 -> 5 units, the blocks grown to match.
        auto b = bytes("g.tab");
        // Byte positions in the header of ncols, used_rowlen and rowlen. With ncols 0 the column's
        // cells stay in the file, but no column describes them any more.
        const int32_t words[][2] = {{16, c.ncols}, {24, 5}, {28, 5}};
        for (const auto& w : words)
            for (int k = 0; k < 4; k++) b[w[0] + k] = static_cast<uint8_t>(static_cast<uint32_t>(w[1]) >> (24 - 8 * k));
        // 3 extra units of 2 bytes for 4 rows are 24 bytes, which makes the data the 40 bytes that
        // 4 rows of 5 units need.
        b.resize(b.size() + 2 * 3 * 4, 0);
        write_bytes("g.tab", b);
        IRAFPointer fixture = open("g.tab", TMODE_READ);  // the fixture itself opens
        tbtclo(fixture);

        // Open, change and close all run inside the catch, so an error from any of them arrives as
        // text in the check; an empty message means none was raised.
        Caught e = catch_tb([&] {
            IRAFPointer u = open("g.tab", TMODE_UPDATE);
            c.change(u);
            tbtclo(u);
        });
        ASSERT_EQ(e.msg, "");
        e = catch_tb([&] {
            IRAFPointer r = open("g.tab", TMODE_READ);
            TbTable* t = T(r);
            EXPECT_GE(bytes("g.tab").size(), byte_of(t->data_start) + 2u * t->used_rowlen * t->alloc_rows);
            // Without a column there is no cell to read back, so only the file size is checked.
            if (c.ncols == 1) {
                EXPECT_EQ(geti(r, tbcnum(r, 1), 1), 7);
            }
            tbtclo(r);
        });
        EXPECT_EQ(e.msg, "");
        // A copy keeps the rows, cells or none.
        e = catch_tb([&] {
            tbtcpy(X(path("g.tab").c_str()), X(path("g2.tab").c_str()));
            IRAFPointer r = open("g2.tab", TMODE_READ);
            EXPECT_EQ(tbpsta(r, TPAR_NROWS), 1);
            tbtclo(r);
        });
        EXPECT_EQ(e.msg, "");
        // The next case uses the same two names and starts from a new table.
        std::remove(path("g.tab").c_str());
        std::remove(path("g2.tab").c_str());
    }
}
