// Growth of a column-ordered table: rows appended one cell at a time from a
// small allocation, so that every few rows the allocation grows by the
// fixed rule and the table is rewritten with the new rows of every column
// filled with nulls. The rewrite and the null fill dominate.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/tbgrowXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

std::vector<XCHAR> x(const std::string& s) {
    std::vector<XCHAR> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

void BM_ColumnOrderedGrowth(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Scratch s;
    auto name = x(s.dir + "/grow.tab");
    auto empty = x("");
    auto text = x("twenty characters...");
    static const struct {
        const char* name;
        int type;
    } cols[] = {{"i", DTYPE_INT}, {"d", DTYPE_DOUBLE}, {"r", DTYPE_REAL},
                {"s", DTYPE_SHORT}, {"b", DTYPE_BOOL}, {"t", -20}};
    for (auto _ : state) {
        IRAFPointer tp = tbtopn(name.data(), TMODE_NEW, 0);
        tbpset(tp, TPAR_TABLE_TYPE, TKIND_COLUMN_ORDERED);
        IRAFPointer cp[6];
        for (int c = 0; c < 6; c++) tbcdef1(tp, cp[c], x(cols[c].name).data(), empty.data(), empty.data(), cols[c].type, 1);
        tbtcre(tp);
        for (int r = 1; r <= rows; r++) {
            tbepti(tp, cp[0], r, r);
            tbeptd(tp, cp[1], r, r * 0.5);
            tbeptt(tp, cp[5], r, text.data());
        }
        tbtclo(tp);
        state.PauseTiming();
        std::filesystem::remove(s.dir + "/grow.tab");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_ColumnOrderedGrowth)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);
