// Scattered single-cell access to a table-sized binary file: the file layer
// of the host run-time against plain pread/pwrite and stdio, one system call
// or one stdio seek per cell. Each run makes one million accesses (half
// reads, half writes) of one double cell (4 units) at random cell positions
// of a file of rows of 50 units, flushing at the end. The argument is the
// number of rows: 20000 rows (2 MB) fit the layer's cache, 200000 rows
// (20 MB) do not.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lib/hostrt/hrt_file.h"

namespace {

constexpr long kRowUnits = 50;       // row length in 2-byte units
constexpr long kCellUnits = 4;       // a double cell
constexpr long kOps = 1000000;       // accesses per run

struct access {
    long unit;   // 1-based unit offset of the cell
    bool write;  // a write, else a read
};

std::vector<access> pattern(long rows)
{
    std::vector<access> v;
    v.reserve(kOps);
    std::mt19937_64 rng(20010410);
    const long cells_per_row = kRowUnits / kCellUnits;
    for (long i = 0; i < kOps; ++i) {
        const long row = static_cast<long>(rng() % static_cast<unsigned long>(rows));
        const long cell = static_cast<long>(rng() % cells_per_row);
        v.push_back(access{1 + row * kRowUnits + cell * kCellUnits, (rng() & 1) != 0});
    }
    return v;
}

// A fresh file of the table's size, filled with a pattern.
std::string make_file(long rows)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/file_io_benchXXXXXX";
    const int fd = mkstemp(path.data());
    std::vector<char> row(static_cast<size_t>(2 * kRowUnits), 'x');
    for (long r = 0; r < rows; ++r)
        if (write(fd, row.data(), row.size()) != static_cast<ssize_t>(row.size()))
            std::abort();
    close(fd);
    return path;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kOps);
    state.counters["time_per_cell"] = benchmark::Counter(
        static_cast<double>(kOps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HostRuntimeFile(benchmark::State& state)
{
    const std::string path = make_file(state.range(0));
    const std::vector<access> p = pattern(state.range(0));
    const int fd = hrt_open(path.c_str(), HRT_READ_WRITE, HRT_BINARY_FILE);
    double cell = 1.5;
    for (auto _ : state) {
        for (const access& a : p) {
            hrt_seek(fd, a.unit);
            if (a.write)
                hrt_write(fd, &cell, kCellUnits);
            else
                hrt_read(fd, &cell, kCellUnits);
        }
        hrt_flush(fd);
        benchmark::DoNotOptimize(cell);
    }
    hrt_close(fd);
    unlink(path.c_str());
    report(state);
}

void BM_PlainPreadPwrite(benchmark::State& state)
{
    const std::string path = make_file(state.range(0));
    const std::vector<access> p = pattern(state.range(0));
    const int fd = open(path.c_str(), O_RDWR);
    double cell = 1.5;
    for (auto _ : state) {
        for (const access& a : p) {
            const off_t at = 2 * (a.unit - 1);
            const ssize_t n = a.write ? pwrite(fd, &cell, sizeof cell, at) : pread(fd, &cell, sizeof cell, at);
            if (n != static_cast<ssize_t>(sizeof cell))
                std::abort();
        }
        benchmark::DoNotOptimize(cell);
    }
    close(fd);
    unlink(path.c_str());
    report(state);
}

void BM_StdioSeekPerCell(benchmark::State& state)
{
    const std::string path = make_file(state.range(0));
    const std::vector<access> p = pattern(state.range(0));
    FILE* f = std::fopen(path.c_str(), "r+b");
    double cell = 1.5;
    for (auto _ : state) {
        for (const access& a : p) {
            std::fseek(f, 2 * (a.unit - 1), SEEK_SET);
            const size_t n = a.write ? std::fwrite(&cell, sizeof cell, 1, f) : std::fread(&cell, sizeof cell, 1, f);
            if (n != 1)
                std::abort();
        }
        std::fflush(f);
        benchmark::DoNotOptimize(cell);
    }
    std::fclose(f);
    unlink(path.c_str());
    report(state);
}

}  // namespace

BENCHMARK(BM_HostRuntimeFile)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreadPwrite)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioSeekPerCell)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
