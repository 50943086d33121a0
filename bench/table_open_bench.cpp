// Opening a small existing table for reading and closing it again, as the
// component-table tool does once per throughput table: row-ordered,
// column-ordered, FITS and text. Run under `strace -c` to count the system
// calls of one open. Also a FITS table of 1,000 and 1,000,000 rows opened
// for update and closed unchanged, which copies the whole file beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/tbtables/tbtables.h"

namespace {

std::vector<XCHAR> x(const std::string& s) {
    std::vector<XCHAR> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// One small table of each kind, made once.
struct Tables {
    std::string dir;
    Tables() {
        char tmpl[] = "/tmp/tbopenXXXXXX";
        dir = mkdtemp(tmpl);
        make("rows.tab", TKIND_ROW_ORDERED);
        make("cols.tab", TKIND_COLUMN_ORDERED);
        make("thru.fits", TKIND_FITS);
        make("thru.txt", TKIND_TEXT);
    }
    ~Tables() { std::filesystem::remove_all(dir); }
    void make(const std::string& file, int kind, int rows = 100) {
        auto name = x(dir + "/" + file);
        IRAFPointer tp = tbtopn(name.data(), TMODE_NEW, 0);
        if (kind != TKIND_FITS) tbpset(tp, TPAR_TABLE_TYPE, kind);
        IRAFPointer cp[2];
        auto empty = x("");
        tbcdef1(tp, cp[0], x("wavelength").data(), empty.data(), empty.data(), DTYPE_DOUBLE, 1);
        tbcdef1(tp, cp[1], x("throughput").data(), empty.data(), empty.data(), DTYPE_DOUBLE, 1);
        tbtcre(tp);
        for (int r = 1; r <= rows; r++) {
            tbeptd(tp, cp[0], r, 1000.0 + r);
            tbeptd(tp, cp[1], r, 0.5);
        }
        tbtclo(tp);
    }
};

Tables& tables() {
    static Tables t;
    return t;
}

void open_close(benchmark::State& state, const char* file) {
    auto name = x(tables().dir + "/" + file);
    for (auto _ : state) {
        IRAFPointer tp = tbtopn(name.data(), TMODE_READ, 0);
        benchmark::DoNotOptimize(tbpsta(tp, TPAR_NCOLS));
        tbtclo(tp);
    }
}

void BM_OpenRowOrdered(benchmark::State& state) { open_close(state, "rows.tab"); }
void BM_OpenColumnOrdered(benchmark::State& state) { open_close(state, "cols.tab"); }
void BM_OpenFits(benchmark::State& state) { open_close(state, "thru.fits"); }
void BM_OpenText(benchmark::State& state) { open_close(state, "thru.txt"); }

void BM_UpdateFits(benchmark::State& state) {
    int rows = static_cast<int>(state.range(0));
    std::string file = "update" + std::to_string(rows) + ".fits";
    if (!std::filesystem::exists(tables().dir + "/" + file)) tables().make(file, TKIND_FITS, rows);
    auto name = x(tables().dir + "/" + file);
    for (auto _ : state) {
        IRAFPointer tp = tbtopn(name.data(), TMODE_UPDATE, 0);
        benchmark::DoNotOptimize(tbpsta(tp, TPAR_NROWS));
        tbtclo(tp);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(tables().dir + "/" + file));
}

BENCHMARK(BM_OpenRowOrdered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenColumnOrdered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFits)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
