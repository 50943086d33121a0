// One small change of an existing FITS file, through the table library and
// through CFITSIO in place followed by fsync, on files of 1, 10 and 100 MB
// (and 1 GB when GANTREL_BENCH_GB is set): one row appended to the table,
// one cell changed, one keyword added (after the first ten of a run, the
// same keywords are set again). Each iteration opens, changes and closes
// the file, as a program making one change does. The files live in
// $GANTREL_BENCH_DIR (the working directory by default), which should be a
// disk rather than a memory file system, so that the syncs cost what they
// cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/plix/plix_error.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbcodes.h"

namespace {

constexpr long kRowBytes = 32;  // four doubles

std::string dir() {
    const char* d = std::getenv("GANTREL_BENCH_DIR");
    return d != nullptr && *d != 0 ? d : ".";
}

// A file of `mb` megabytes: a primary header and one binary table of four
// double columns; made once per size and kept for the run.
std::string file_of(long mb, const char* who) {
    static std::map<std::string, std::string> made;
    std::string name = dir() + "/fits_update_" + who + "_" + std::to_string(mb) + "mb.fits";
    if (made.count(name) != 0) return name;
    std::filesystem::remove(name);
    fitsfile* f = nullptr;
    int status = 0;
    ffdkinit(&f, name.c_str(), &status);
    char a[] = "A", b[] = "B", c[] = "C", d[] = "D", form[] = "1D";
    char* types[] = {a, b, c, d};
    char* forms[] = {form, form, form, form};
    ffcrtb(f, BINARY_TBL, 0, 4, types, forms, nullptr, "T", &status);
    const long rows = mb * 1000000 / kRowBytes;
    std::vector<unsigned char> chunk(kRowBytes * 10000, 0x3f);
    for (long r = 1; r <= rows; r += 10000) {
        long n = std::min(10000L, rows - r + 1);
        ffptbb(f, r, 1, n * kRowBytes, chunk.data(), &status);
    }
    ffclos(f, &status);
    if (status != 0) std::abort();
    // The made file's bytes go to the disk before the clock starts: the
    // first change's sync would otherwise write the whole file back.
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    made[name] = name;
    return name;
}

enum Change { APPEND, CELL, KEYWORD };

void library(benchmark::State& state, Change change) {
    const long mb = state.range(0);
    std::string name = file_of(mb, "lib");
    long i = 0;
    for (auto _ : state) {
        IRAFPointer tp = c_tbtopn(name.c_str(), TMODE_UPDATE, 0);
        IRAFPointer cp = 0;
        c_tbcfnd1(tp, "A", &cp);
        int rows = c_tbpsta(tp, TPAR_NROWS);
        if (change == APPEND) c_tbeptd(tp, cp, rows + 1, 1.5);
        if (change == CELL) c_tbeptd(tp, cp, rows / 2, static_cast<double>(i));
        if (change == KEYWORD) c_tbhadi(tp, ("K" + std::to_string(i % 10)).c_str(), static_cast<int>(i));
        c_tbtclo(tp);
        if (c_iraferr() != 0) state.SkipWithError(c_iraferrmsg());
        i++;
    }
}

void cfitsio(benchmark::State& state, Change change) {
    const long mb = state.range(0);
    std::string name = file_of(mb, "cfitsio");
    long i = 0;
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0, type = 0;
        ffdkopn(&f, name.c_str(), READWRITE, &status);
        ffmahd(f, 2, &type, &status);
        long rows = 0;
        ffgnrw(f, &rows, &status);
        double v = static_cast<double>(i);
        if (change == APPEND) ffpcld(f, 1, rows + 1, 1, 1, &v, &status);
        if (change == CELL) ffpcld(f, 1, rows / 2, 1, 1, &v, &status);
        if (change == KEYWORD) ffukyj(f, ("K" + std::to_string(i % 10)).c_str(), i, "", &status);
        ffclos(f, &status);
        int fd = ::open(name.c_str(), O_RDWR);
        if (fd < 0 || ::fsync(fd) != 0) status = 1;
        if (fd >= 0) ::close(fd);
        if (status != 0) state.SkipWithError("CFITSIO failed");
        i++;
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(10)->Arg(100);
    if (std::getenv("GANTREL_BENCH_GB") != nullptr) b->Arg(1000);
    b->Unit(benchmark::kMillisecond)->Iterations(30);
}

BENCHMARK_CAPTURE(library, append_row, APPEND)->Apply(sizes);
BENCHMARK_CAPTURE(cfitsio, append_row, APPEND)->Apply(sizes);
BENCHMARK_CAPTURE(library, change_cell, CELL)->Apply(sizes);
BENCHMARK_CAPTURE(cfitsio, change_cell, CELL)->Apply(sizes);
BENCHMARK_CAPTURE(library, add_keyword, KEYWORD)->Apply(sizes);
BENCHMARK_CAPTURE(cfitsio, add_keyword, KEYWORD)->Apply(sizes);

}  // namespace
