// Damaged and hostile row- and column-ordered table files: each header word
// and column-record field set to values that do not fit the rest, cut
// files, random bytes with fixed seeds, and stored bit patterns of reals and
// doubles that are no numbers. Open refuses what does not fit; whatever it
// accepts reads, changes and reopens without a crash or a trap.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lib/hostrt/hrt_except.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/tests/tbfixture.h"
#include "lib/tbtables/tests/tbtest_util.h"

namespace {

constexpr size_t REC1 = 48 + 5 * 80;  // first column record with maxpar 5

void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * k));
}

int32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                b[at + 3]);
}

class Damaged : public TbScratchDir {
protected:
    // A small table of every column kind, three rows; column-ordered tables
    // have no array column.
    void make(const std::string& name, int type) {
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        if (type == TKIND_COLUMN_ORDERED) {
            tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
            tbpset(tp, TPAR_ALLOC_ROWS, 4);
        }
        IRAFPointer c[7];
        tbcdef1(tp, c[0], X("b"), X(""), X(""), DTYPE_BOOL, 1);
        tbcdef1(tp, c[1], X("s"), X(""), X(""), DTYPE_SHORT, 1);
        tbcdef1(tp, c[2], X("i"), X("m"), X(""), DTYPE_INT, 1);
        tbcdef1(tp, c[3], X("r"), X(""), X(""), DTYPE_REAL, 1);
        tbcdef1(tp, c[4], X("d"), X(""), X(""), DTYPE_DOUBLE, 1);
        tbcdef1(tp, c[5], X("t"), X(""), X(""), -7, 1);
        if (type == TKIND_ROW_ORDERED) tbcdef1(tp, c[6], X("a"), X(""), X(""), DTYPE_DOUBLE, 3);
        tbtcre(tp);
        tbhadt(tp, X("NOTE"), X("hello"));
        for (int r = 1; r <= 3; r++) {
            tbeptb(tp, c[0], r, r % 2);
            tbepts(tp, c[1], r, static_cast<short>(r));
            tbepti(tp, c[2], r, 1000 + r);
            tbeptr(tp, c[3], r, 1.5f * r);
            tbeptd(tp, c[4], r, 2.25 * r);
            tbeptt(tp, c[5], r, X("abc"));
            if (type == TKIND_ROW_ORDERED) {
                double a[3] = {1.0 * r, 2.0 * r, 3.0 * r};
                tbaptd(tp, c[6], r, a, 1, 3);
            }
        }
        tbtclo(tp);
    }

    // Reads every cell of an open table in every caller type, by cell,
    // column, row and array.
    void read_all(IRAFPointer tp) {
        int nrows = tbpsta(tp, TPAR_NROWS), ncols = tbpsta(tp, TPAR_NCOLS);
        ASSERT_LE(nrows, 100000);
        std::vector<IRAFPointer> cols;
        for (int j = 1; j <= ncols; j++) cols.push_back(tbcnum(tp, j));
        size_t n = static_cast<size_t>(nrows > 0 ? nrows : 1);
        std::vector<double> d(n);
        std::vector<float> r(n);
        std::vector<int> i(n), nul(std::max<size_t>(n, cols.size() + 1));
        std::vector<short> s(n);
        std::vector<XCHAR> t(n * 31);
        for (IRAFPointer cp : cols) {
            for (int row = 1; row <= nrows; row++) {
                double dv;
                float rv;
                int iv;
                short sv;
                XCHAR tv[64];
                tbegtd(tp, cp, row, dv);
                tbegtr(tp, cp, row, rv);
                tbegti(tp, cp, row, iv);
                tbegts(tp, cp, row, sv);
                tbegtb(tp, cp, row, iv);
                tbegtt(tp, cp, row, tv, 63);
                int nelem = tbcigi(cp, CPAR_NELEM);
                if (tbpsta(tp, TPAR_TABLE_TYPE) == TKIND_ROW_ORDERED && nelem >= 1 && nelem <= 64) {
                    std::vector<double> ad(nelem);
                    std::vector<XCHAR> at(static_cast<size_t>(nelem) * 21);
                    tbagtd(tp, cp, row, ad.data(), 1, nelem);
                    tbagtt(tp, cp, row, at.data(), 20, 1, nelem);
                }
            }
            if (nrows > 0) {
                tbcgtd(tp, cp, d.data(), nul.data(), 1, nrows);
                tbcgtr(tp, cp, r.data(), nul.data(), 1, nrows);
                tbcgti(tp, cp, i.data(), nul.data(), 1, nrows);
                tbcgts(tp, cp, s.data(), nul.data(), 1, nrows);
                tbcgtb(tp, cp, i.data(), nul.data(), 1, nrows);
                tbcgtt(tp, cp, t.data(), nul.data(), 30, 1, nrows);
            }
        }
        if (cols.empty()) return;
        std::vector<double> rd(cols.size());
        std::vector<XCHAR> rt(cols.size() * 31);
        std::vector<int> ri(cols.size());
        for (int row = 1; row <= nrows; row++) {
            tbrgtd(tp, cols.data(), rd.data(), nul.data(), static_cast<int>(cols.size()), row);
            tbrgtb(tp, cols.data(), ri.data(), nul.data(), static_cast<int>(cols.size()), row);
            tbrgtt(tp, cols.data(), rt.data(), nul.data(), 30, static_cast<int>(cols.size()), row);
        }
        for (int p = 1; p <= tbpsta(tp, TPAR_NPARAMS); p++) {
            XCHAR kw[100], val[100];
            int dt;
            tbhgnp(tp, p, kw, dt, val);
        }
    }

    // Opens the file as a caller would; when open accepts it, every cell is
    // read, then (in update mode) a row appended, a column added and one
    // renamed; a table so changed and closed must open again.
    void exercise(const std::string& name, const std::string& label, bool read_only_too = true) {
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            if (mode == TMODE_READ && !read_only_too) continue;
            IRAFPointer tp = 0;
            Caught e = catch_tb([&] { tp = tbtopn(X(path(name).c_str()), mode, 0); });
            if (e.code != 0) continue;
            Caught r = catch_tb([&] { read_all(tp); });
            EXPECT_EQ(r.msg, "") << label << ": a table accepted does not read";
            if (mode == TMODE_UPDATE) {
                catch_tb([&] {
                    int ncols = tbpsta(tp, TPAR_NCOLS), nrows = tbpsta(tp, TPAR_NROWS);
                    if (ncols > 0) tbeptt(tp, tbcnum(tp, 1), nrows + 1, X("7"));
                    if (ncols > 0) tbcnam(tp, tbcnum(tp, 1), X("renamed"));
                    IRAFPointer cp = 0;
                    tbcdef1(tp, cp, X("extra"), X(""), X(""), DTYPE_INT, 1);
                    tbepti(tp, cp, 1, 5);
                    tbhadi(tp, X("ADDED"), 3);
                });
            }
            Caught closed = catch_tb([&] { tbtclo(tp); });
            if (closed.code != 0) {
                if (tb_table_or_null(tp) != nullptr) catch_tb([&] { tbtclo(tp); });
                continue;
            }
            if (mode == TMODE_UPDATE) {
                Caught again = catch_tb([&] {
                    IRAFPointer t2 = tbtopn(X(path(name).c_str()), TMODE_READ, 0);
                    read_all(t2);
                    tbtclo(t2);
                });
                EXPECT_EQ(again.msg, "") << label << ": a table accepted and changed no longer opens";
            }
        }
    }

    Caught open_error(const std::string& name, int mode) {
        return catch_tb([&] {
            IRAFPointer tp = tbtopn(X(path(name).c_str()), mode, 0);
            tbtclo(tp);
        });
    }
};

// Each named damage is refused at open, in both modes, with its message.
TEST_F(Damaged, NamedDamageIsRefusedAtOpen) {
    make("row.tab", TKIND_ROW_ORDERED);
    make("col.tab", TKIND_COLUMN_ORDERED);
    const auto row = bytes("row.tab"), col = bytes("col.tab");
    const char* header = "tbtrsi:  table header is damaged";
    struct Case {
        bool column_ordered;
        size_t at;
        int32_t value;
        const char* msg;
        const char* what;
    } cases[] = {
        {true, REC1 + 2 * 64 + 8, 1, "tbcrcd:  bad column record 3 in table header", "int in a 1-unit cell"},
        {true, REC1 + 4 * 64 + 8, 2, "tbcrcd:  bad column record 5 in table header", "double in a 2-unit cell"},
        {true, REC1 + 1 * 64 + 8, 0, "tbcrcd:  bad column record 2 in table header", "short in no cell"},
        {true, REC1 + 5 * 64 + 8, 3, "tbcrcd:  bad column record 6 in table header", "7 chars in 3 units"},
        {false, REC1 + 2 * 64 + 8, 1, "tbcrcd:  bad column record 3 in table header", "row int in a 1-unit cell"},
        {true, 28, 5, header, "rowlen below used_rowlen"},
        {true, 28, 0x7fffffff, header, "rowlen beyond any row"},
        {false, 24, 6, "tbcrcd:  bad column record 4 in table header", "used_rowlen understated"},
        {true, 24, 6, "tbcrcd:  bad column record 4 in table header", "column-ordered used_rowlen understated"},
        {false, REC1 + 0, 2, "tbcrcd:  bad column record 1 in table header", "column number of another slot"},
        {false, REC1 + 64, INT_MIN, "tbcrcd:  bad column record 2 in table header", "column number INT_MIN"},
        {true, REC1 + 0, 7, "tbcrcd:  bad column record 1 in table header", "column number of a spare slot"},
        {false, REC1 + 12, 0, "tbcrcd:  bad column record 1 in table header", "datatype 0"},
        {false, REC1 + 12, DTYPE_LONG, "tbcrcd:  bad column record 1 in table header", "datatype long"},
        {false, 20, 0x7ffffff0, header, "alloc_cols"},
    };
    for (const auto& c : cases) {
        auto b = c.column_ordered ? col : row;
        put32(b, c.at, c.value);
        write_bytes("x.tab", b);
        for (int mode : {TMODE_READ, TMODE_UPDATE}) {
            Caught e = open_error("x.tab", mode);
            EXPECT_EQ(e.msg, c.msg) << c.what;
            EXPECT_NE(e.code, 0) << c.what;
        }
        EXPECT_EQ(bytes("x.tab"), b) << c.what << ": a refused file is left as it was";
    }
}

// An empty row-ordered table may not declare a row of any length: the
// first put would write it whole.
TEST_F(Damaged, EmptyTableWithAHugeRowIsRefused) {
    IRAFPointer tp = tbtopn(X(path("e.tab").c_str()), TMODE_NEW, 0);
    IRAFPointer cp = 0;
    tbcdef1(tp, cp, X("i"), X(""), X(""), DTYPE_INT, 1);
    tbtcre(tp);
    tbtclo(tp);
    auto b = bytes("e.tab");
    put32(b, 28, 0x10000000);
    write_bytes("e.tab", b);
    Caught e = open_error("e.tab", TMODE_UPDATE);
    EXPECT_EQ(e.msg, "tbtrsi:  table header is damaged");
    EXPECT_EQ(std::filesystem::file_size(path("e.tab")), b.size());
}

// A table without columns may hold rows, which no file size bounds: the
// library's own such table reopens, a declared count beyond the bound is
// refused.
TEST_F(Damaged, RowsWithoutColumns) {
    for (int type : {TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED}) {
        std::string name = "e" + std::to_string(type) + ".tab";
        IRAFPointer tp = tbtopn(X(path(name).c_str()), TMODE_NEW, 0);
        tbpset(tp, TPAR_TABLE_TYPE, type);
        tbtcre(tp);
        tbtwer(tp, 7);
        tbtclo(tp);
        tp = tbtopn(X(path(name).c_str()), TMODE_READ, 0);
        EXPECT_EQ(tbpsta(tp, TPAR_NROWS), 7) << name;
        tbtclo(tp);
        auto b = bytes(name);
        put32(b, 8, 0x7fffffff);
        put32(b, 12, 0x7fffffff);
        write_bytes(name, b);
        EXPECT_EQ(open_error(name, TMODE_READ).msg, "tbtrsi:  table header is damaged") << name;
    }
}

// A column-ordered file with a damaged row length is refused before a copy
// can hand it on.
TEST_F(Damaged, CopyOfADamagedColumnOrderedTableFails) {
    make("col.tab", TKIND_COLUMN_ORDERED);
    for (int32_t rowlen : {3, 0x7fffffff}) {
        auto b = bytes("col.tab");
        put32(b, 28, rowlen);
        write_bytes("x.tab", b);
        c_tbtcpy(path("x.tab").c_str(), path("y.tab").c_str());
        EXPECT_NE(c_iraferr(), 0) << rowlen;
        EXPECT_FALSE(std::filesystem::exists(path("y.tab"))) << rowlen;
    }
}

// Every header word and every number of every column record, set to values
// at and around the edges: open refuses or the table reads, changes and
// reopens.
class EveryField : public Damaged, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// Param: the format, and the size record (false) or the column records (true).
TEST_P(EveryField, RefusedOrReadsChangesAndReopens) {
    make("t.tab", std::get<0>(GetParam()));
    const auto good = bytes("t.tab");
    int ncols = get32(good, 16);
    std::vector<size_t> fields;
    if (!std::get<1>(GetParam()))
        for (size_t w = 0; w < 12; w++) fields.push_back(4 * w);
    else
        for (int j = 0; j < ncols + 1; j++)
            for (size_t w = 0; w < 4; w++) fields.push_back(REC1 + 64 * j + 4 * w);
    for (size_t at : fields) {
        int32_t was = get32(good, at);
        for (int32_t v : {0, 1, -1, 0x10000000, INT_MAX, INT_MIN, was - 1, was + 1}) {
            auto b = good;
            put32(b, at, v);
            write_bytes("x.tab", b);
            exercise("x.tab", "byte " + std::to_string(at) + " = " + std::to_string(v), false);
        }
    }
}

// The largest doubles as header parameters, with the traps on: the shortest
// text that reads back must be chosen without an overflow trap, and every
// kind of table gives the values back exactly.
TEST_F(Damaged, LargestNumbersAsHeaderParametersKeepTheirValues) {
    // A new text table is made over an empty file, which it replaces.
    write_bytes("p.txt", {});
    setenv("clobber", "yes", 1);
    for (const char* name : {"p.tab", "c.tab", "p.txt", "p.fits[1]"}) {
        auto add_and_read = [&] {
            hrt_fptraps_enable();
            std::string file = path(name);
            IRAFPointer tp = tbtopn(X(file.c_str()), TMODE_NEW, 0);
            if (std::string(name) == "c.tab") tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
            IRAFPointer c;
            tbcdef1(tp, c, X("x"), X(""), X(""), DTYPE_DOUBLE, 1);
            tbtcre(tp);
            tbhadd(tp, X("BIG"), DBL_MAX);
            tbhadd(tp, X("LOW"), -DBL_MAX);
            tbtclo(tp);
            tp = tbtopn(X(file.c_str()), TMODE_READ, 0);
            double big = tbhgtd(tp, X("BIG")), low = tbhgtd(tp, X("LOW"));
            bool same = big == DBL_MAX && low == -DBL_MAX;
            if (!same) std::fprintf(stderr, "read %.17g %.17g\n", big, low);
            tbtclo(tp);
            hrt_fptraps_disable();
            std::exit(same ? 0 : 1);
        };
        EXPECT_EXIT(add_and_read(), ::testing::ExitedWithCode(0), "") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothBinaryFormats, EveryField,
                         ::testing::Combine(::testing::Values(TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED),
                                            ::testing::Bool()));

class PerFormat : public Damaged, public ::testing::WithParamInterface<int> {};

// Cut anywhere: refused, or (a cut inside a trailing unused part) reads.
TEST_P(PerFormat, TruncatedAnywhere) {
    make("t.tab", GetParam());
    {
        const char* name = "t.tab";
        const auto good = bytes(name);
        for (size_t len = 0; len < good.size(); len += (len < 600 ? 37 : 3)) {
            std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(len));
            write_bytes("x.tab", b);
            exercise("x.tab", std::string(name) + " cut at " + std::to_string(len));
        }
    }
}

// Random bytes over the size record, the parameter and column records and
// the data, fixed seeds, with the floating-point traps on as the tool runs.
TEST_P(PerFormat, RandomDamageWithFixedSeeds) {
    make("t.tab", GetParam());
    {
        const char* name = "t.tab";
        const auto good = bytes(name);
        size_t records_end = REC1 + 64 * static_cast<size_t>(get32(good, 20));
        for (unsigned seed = 1; seed <= 150; seed++) {
            std::mt19937 rng(seed);
            auto b = good;
            int hits = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < hits; k++) {
                size_t at;
                switch (rng() % 4) {
                case 0:
                    at = rng() % 48;
                    break;
                case 1:
                    at = 48 + rng() % (REC1 - 48);
                    break;
                case 2:
                    at = REC1 + rng() % (records_end - REC1);
                    break;
                default:
                    at = rng() % b.size();
                }
                b[at] = static_cast<uint8_t>(rng());
            }
            if (rng() % 4 == 0) b.resize(rng() % b.size());
            write_bytes("x.tab", b);
            hrt_fptraps_enable();
            exercise("x.tab", std::string(name) + " seed " + std::to_string(seed));
            hrt_fptraps_disable();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothBinaryFormats, PerFormat, ::testing::Values(TKIND_ROW_ORDERED, TKIND_COLUMN_ORDERED));

// Real and double cells holding bit patterns that are no ordinary numbers
// read as a value or a null with the floating-point traps on, through every
// reader (the process would die of SIGFPE otherwise).
TEST_F(Damaged, StoredNaNsAndExtremesNeverTrap) {
    make("row.tab", TKIND_ROW_ORDERED);
    make("col.tab", TKIND_COLUMN_ORDERED);
    const uint64_t doubles[] = {0x7FF0000000000001ull, 0x7FF8000000000000ull, 0xFFF4000000000000ull,
                                0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                                0x0000000000000001ull, 0x47EFFFFFF0000000ull};
    const uint32_t floats[] = {0x7F800001u, 0x7FC00000u, 0xFFA00000u, 0x7F800000u, 0xFF800000u, 0x7F7FFFFFu, 1u};
    for (const char* name : {"row.tab", "col.tab"}) {
        auto b = bytes(name);
        bool col = std::string(name) == "col.tab";
        int maxpar = get32(b, 4), alloc_cols = get32(b, 20), rowlen = get32(b, 28), alloc_rows = get32(b, 12);
        size_t data = 2 * (40 * static_cast<size_t>(maxpar) + 32 * static_cast<size_t>(alloc_cols));
        data += 48;
        auto cell = [&](int colnum, int row) {
            size_t rec = 48 + 80 * static_cast<size_t>(maxpar) + 64 * static_cast<size_t>(colnum - 1);
            size_t off = static_cast<size_t>(get32(b, rec + 4)), len = static_cast<size_t>(get32(b, rec + 8));
            if (col) return data + 2 * (off * static_cast<size_t>(alloc_rows) + (row - 1) * len);
            return data + 2 * ((row - 1) * static_cast<size_t>(rowlen) + off);
        };
        for (int k = 0; k < 3; k++) {
            // Row k + 1 of the real and double columns (and the array's
            // first elements) hold patterns k, k + 3, k + 6.
            for (int m = 0; m < 3; m++) {
                size_t pick = static_cast<size_t>(k + 3 * m);
                uint64_t dv = doubles[pick % 8];
                uint32_t fv = floats[pick % 7];
                if (m == 0) {
                    for (int q = 0; q < 8; q++) b[cell(5, k + 1) + q] = static_cast<uint8_t>(dv >> (56 - 8 * q));
                    for (int q = 0; q < 4; q++) b[cell(4, k + 1) + q] = static_cast<uint8_t>(fv >> (24 - 8 * q));
                } else if (!col) {
                    for (int q = 0; q < 8; q++)
                        b[cell(7, k + 1) + 8 * (m - 1) + q] = static_cast<uint8_t>(dv >> (56 - 8 * q));
                }
            }
        }
        write_bytes("nan.tab", b);
        std::string file = path("nan.tab");
        auto read_with_traps = [&] {
            hrt_fptraps_enable();
            IRAFPointer tp = tbtopn(X(file.c_str()), TMODE_UPDATE, 0);
            read_all(tp);
            // Sorting compares the same values.
            int rows[3] = {1, 2, 3};
            IRAFPointer keys[2] = {tbcnum(tp, 5), tbcnum(tp, 4)};
            tbtsrt(tp, 2, keys, false, 3, rows);
            tbtclo(tp);
            hrt_fptraps_disable();
            std::exit(0);
        };
        EXPECT_EXIT(read_with_traps(), ::testing::ExitedWithCode(0), "") << name;
    }
}

}  // namespace
