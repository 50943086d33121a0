// Row selection over a row-ordered and a column-ordered table of 200,000
// rows (numbers compared a block of rows at a time), and column-name
// wildcards with many stars (the host pattern matcher).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_pattern.h"
#include "lib/tbtables/selector/rowset.h"
#include "lib/tbtables/selector/trs.h"
#include "lib/tbtables/tbcodes.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int kRows = 200000;

// Copies s into a zero-terminated XCHAR array. Where the result is a temporary, as in
// x(name).data(), the pointer is good only until the end of that full expression.
std::vector<XCHAR> x(const std::string& s) {
    std::vector<XCHAR> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

struct Table {
    std::string dir;
    std::string name;
    explicit Table(int type) {
        char tmpl[] = "/tmp/tbselbenchXXXXXX";
        dir = mkdtemp(tmpl);
        name = dir + "/t.tab";
        IRAFPointer tp = tbtopn(x(name).data(), TMODE_NEW, 0);
        // Type 0 leaves the library's default in place, which the row-ordered benchmarks rely on.
        // Any other type is set before tbtcre creates the table.
        if (type != 0) tbpset(tp, TPAR_TABLE_TYPE, type);
        IRAFPointer cd = 0, cb = 0;
        tbcdef1(tp, cd, x("d8").data(), x("").data(), x("").data(), DTYPE_DOUBLE, 1);
        tbcdef1(tp, cb, x("b").data(), x("").data(), x("").data(), DTYPE_INT, 1);
        tbtcre(tp);
        std::vector<double> d(kRows);
        std::vector<int> b(kRows);
        for (int r = 0; r < kRows; r++) {
            // Index r holds table row r + 1. d8 cycles through 0 to 1999 and b is 1 on every third
            // row, so "d8 = 1000:, b = 1" picks 33,333 of the 200,000 rows, about one in six.
            d[static_cast<size_t>(r)] = r % 2000;
            b[static_cast<size_t>(r)] = r % 3 == 0;
        }
        tbcptd(tp, cd, d.data(), 1, kRows);
        tbcpti(tp, cb, b.data(), 1, kRows);
        tbtclo(tp);
    }
    ~Table() { std::filesystem::remove_all(dir); }
};

// Building and opening the table stay outside the loop. Each iteration evaluates the expression
// from its text and frees the resulting set, so nothing is carried over to the next one.
void select(benchmark::State& state, int type) {
    Table t(type);
    IRAFPointer tp = tbtopn(x(t.name).data(), TMODE_READ, 0);
    std::vector<XCHAR> expr = x("d8 = 1000:, b = 1");
    for (auto _ : state) {
        RowSet* s = trsrows(tp, expr.data());
        benchmark::DoNotOptimize(rstnem(s));
        rstfre(s);
    }
    tbtclo(tp);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same selection one row at a time, as trseval answers for one row:
// every cell through the single-cell get.
void row_by_row(benchmark::State& state, int type) {
    Table t(type);
    IRAFPointer tp = tbtopn(x(t.name).data(), TMODE_READ, 0);
    std::vector<XCHAR> expr = x("d8 = 1000:, b = 1");
    for (auto _ : state) {
        // The expression is opened and closed within the iteration, so its preparation is timed
        // here just as trsrows has to do it in select.
        int code = trsopen(tp, expr.data());
        int n = 0;
        // Table rows count from 1, so the loop includes kRows itself.
        for (int r = 1; r <= kRows; r++) n += trseval(tp, r, code) ? 1 : 0;
        trsclose(code);
        benchmark::DoNotOptimize(n);
    }
    tbtclo(tp);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RowByRowRowOrdered(benchmark::State& state) { row_by_row(state, 0); }
void BM_RowByRowColumnOrdered(benchmark::State& state) { row_by_row(state, TKIND_COLUMN_ORDERED); }
void BM_SelectRowOrdered(benchmark::State& state) { select(state, 0); }
void BM_SelectColumnOrdered(benchmark::State& state) { select(state, TKIND_COLUMN_ORDERED); }

void BM_PatternManyStars(benchmark::State& state) {
    std::string pat = "^c";
    // An argument of 28 gives "^c", 28 times "?*", then "q$", 60 characters in all. The subject
    // has no q, so the match can't succeed.
    for (int i = 0; i < state.range(0); i++) pat += "?*";
    pat += "q$";
    hrt_pattern p{};
    // The pattern is compiled once, before the loop, so only matching is timed.
    hrt_patmake(pat.c_str(), &p);
    for (auto _ : state) benchmark::DoNotOptimize(hrt_patmatch("throughput", p));
}

}  // namespace

// The row-by-row and whole-selection runs use the same data, expression and item count, so their
// items per second compare directly.
BENCHMARK(BM_RowByRowRowOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowByRowColumnOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectRowOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectColumnOrdered)->Unit(benchmark::kMillisecond);
// The pattern is 60 characters long for 28 and 204 for 100, which shows how the cost grows with
// the number of stars.
BENCHMARK(BM_PatternManyStars)->Arg(28)->Arg(100);
