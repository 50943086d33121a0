// Writing and reading back a row-ordered table cell by cell, as the
// component-table tool writes its output (each put of a new row appends a
// null row, then one put per cell), against a plain sequential write of
// the same bytes through the same buffered file layer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"
#include "lib/tbtables/tbtables.h"

namespace {

constexpr int kRows = 1000000;

// Declared first in each benchmark, so it is destroyed last, after the other locals. mkdtemp fills
// in the X characters of tmpl in place, which is why tmpl is a writable array.
struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/tbbenchXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

std::vector<XCHAR> x(const std::string& s) {
    std::vector<XCHAR> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// Fills cp in the order of cols, which the callers index by position: cp[0] is the int column and
// cp[5] the text column. Must run before tbtcre. A negative type is a character column of that
// width, so -20 holds the 20 characters of the text the callers put.
void define(IRAFPointer tp, IRAFPointer cp[6]) {
    static const struct {
        const char* name;
        int type;
    } cols[] = {{"i", DTYPE_INT}, {"d", DTYPE_DOUBLE}, {"r", DTYPE_REAL},
                {"s", DTYPE_SHORT}, {"b", DTYPE_BOOL}, {"t", -20}};
    auto empty = x("");
    for (int c = 0; c < 6; c++) tbcdef1(tp, cp[c], x(cols[c].name).data(), empty.data(), empty.data(), cols[c].type, 1);
}

void BM_WriteCells(benchmark::State& state) {
    Scratch s;
    auto name = x(s.dir + "/rows.tab");
    auto text = x("twenty characters...");
    for (auto _ : state) {
        IRAFPointer tp = tbtopn(name.data(), TMODE_NEW, 0);
        IRAFPointer cp[6];
        define(tp, cp);
        tbtcre(tp);
        for (int r = 1; r <= kRows; r++) {
            tbepti(tp, cp[0], r, r);
            tbeptd(tp, cp[1], r, r * 0.5);
            tbeptr(tp, cp[2], r, static_cast<float>(r));
            // The mask keeps the value within 0 to 16383, so it fits a short: row 16383 stores
            // 16383 and row 16384 stores 0.
            tbepts(tp, cp[3], r, static_cast<short>(r & 0x3FFF));
            tbeptb(tp, cp[4], r, r & 1);
            tbeptt(tp, cp[5], r, text.data());
        }
        // Closing is timed along with the puts, so the cost of finishing the file counts. Removing
        // it is not, but it must happen before the next iteration creates the same name.
        tbtclo(tp);
        state.PauseTiming();
        std::filesystem::remove(s.dir + "/rows.tab");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * 6);
    // One row is 23 units of 2 bytes, 46 bytes, so each iteration counts 46,000,000 bytes. The
    // 64-bit operand keeps the product from overflowing over many iterations.
    state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 2 * 23);
}

void BM_ReadCells(benchmark::State& state) {
    Scratch s;
    auto name = x(s.dir + "/rows.tab");
    auto text = x("twenty characters...");
    {
        IRAFPointer tp = tbtopn(name.data(), TMODE_NEW, 0);
        IRAFPointer cp[6];
        define(tp, cp);
        tbtcre(tp);
        // Only the int and text cells are put; the other four columns keep the nulls of the
        // appended row, and the timed loop reads those too.
        for (int r = 1; r <= kRows; r++) {
            tbepti(tp, cp[0], r, r);
            tbeptt(tp, cp[5], r, text.data());
        }
        tbtclo(tp);
    }
    for (auto _ : state) {
        IRAFPointer tp = tbtopn(name.data(), TMODE_READ, 0);
        IRAFPointer cp[6];
        // The column pointers from the writing block went with its closed table, so they are
        // looked up again for each open, by number from 1 in the order of define.
        for (int c = 0; c < 6; c++) cp[c] = tbcnum(tp, c + 1);
        int i, b;
        double d;
        float f;
        short sh;
        XCHAR buf[32];
        for (int r = 1; r <= kRows; r++) {
            tbegti(tp, cp[0], r, i);
            tbegtd(tp, cp[1], r, d);
            tbegtr(tp, cp[2], r, f);
            tbegts(tp, cp[3], r, sh);
            tbegtb(tp, cp[4], r, b);
            // The limit of 31 leaves room in buf for the terminating zero.
            tbegtt(tp, cp[5], r, buf, 31);
            benchmark::DoNotOptimize(i + b + d + f + sh + buf[0]);
        }
        tbtclo(tp);
    }
    state.SetItemsProcessed(state.iterations() * kRows * 6);
    state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 2 * 23);
}

// The floor: the same bytes written in order, one row per write.
void BM_SequentialWrite(benchmark::State& state) {
    Scratch s;
    std::string name = s.dir + "/plain";
    // The buffer is sized in bytes, 46 of them, while hrt_write below counts 2-byte units, hence
    // 23.
    std::vector<uint8_t> row(2 * 23, 0x5A);
    for (auto _ : state) {
        int fd = hrt_open(name.c_str(), HRT_NEW_FILE, HRT_BINARY_FILE);
        for (int r = 0; r < kRows; r++) hrt_write(fd, row.data(), 23);
        hrt_close(fd);
        state.PauseTiming();
        std::filesystem::remove(name);
        state.ResumeTiming();
    }
    // The same byte count as in the cell benchmarks, so bytes per second can be compared across
    // all three.
    state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 2 * 23);
}

}  // namespace

BENCHMARK(BM_WriteCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialWrite)->Unit(benchmark::kMillisecond);
