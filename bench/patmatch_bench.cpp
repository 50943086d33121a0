// Cost of the wildcard matcher on patterns with many '*' that fail to match,
// the case an exhaustive search of every split takes exponential time on.
#include <benchmark/benchmark.h>

#include <string>

#include "src/velmlib/patmatch.h"

namespace {

void BM_PatmatchManyStars(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < state.range(0); ++i) pattern += "*a";
  pattern += "b";
  std::string str(static_cast<std::size_t>(state.range(0)) * 4, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(patmatch(pattern.c_str(), str.c_str()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PatmatchManyStars)->RangeMultiplier(2)->Range(4, 256)->Complexity();

void BM_PatmatchCatalog(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(patmatch("*_*_thru.fits", "lamp_wide_001_thru.fits"));
    benchmark::DoNotOptimize(patmatch("cam?_*.fits", "cam1_red_002.fits"));
  }
}
BENCHMARK(BM_PatmatchCatalog);

}  // namespace
