#!/usr/bin/env bash
# run-fuzz.sh [seconds per target]: builds the libFuzzer targets with clang-14
# in build-fuzz and runs each for a bounded time (default 30 s) from its seed
# and regression corpora. A finding fails the run; its input is copied into
# fuzz/regress/<target>/ so that CTest replays it from then on (commit it
# with the fix). Without clang-14 it says so and succeeds: the ordinary
# builds still replay every corpus file.
#
# Environment: FUZZ_TARGETS (space-separated subset), FUZZ_JOBS (targets run
# at once, default half the processors), FUZZ_KEEP_CORPUS=1 to add new
# coverage-increasing inputs to the seed corpus (normally they go to a
# scratch directory and are dropped), FUZZ_CPU_SECONDS to stop each target
# once it has used that much processor time rather than at the wall-clock
# bound (for runs of more targets than processors, where wall time says
# little of how long a target ran).
#
# Every finding of every target fails the run: a known fault that is not
# mended yet is a failing replay in CTest, not an exemption here.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${1:-30}
if ! command -v clang++-14 >/dev/null || ! command -v clang-14 >/dev/null; then
  echo "run-fuzz: clang-14 not found; bounded fuzz runs skipped"
  exit 0
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGANTREL_FUZZ=ON -DGANTREL_TESTS=OFF -DGANTREL_BENCH=OFF \
      "${launcher[@]}" >/dev/null || exit 1
cmake --build "$top/build-fuzz" --target fuzz_all -j"$(nproc)" || exit 1

targets=${FUZZ_TARGETS:-"rowfile colfile text fits xcopy tablename rowsel colsel dates query dbquery loadfile"}
jobs=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
# The targets write every input to a file: memory-backed files keep that
# from bounding the rate.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
work=$(mktemp -d "${TMPDIR:-/tmp}/gantrel-fuzzrun.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Leaks matter (a table handle or a buffer lost on an error path), and a
# trap that the run-time turns into an exit is a finding too.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_one() {
  local t=$1
  local out=$work/$t
  mkdir -p "$out/new" "$out/crash" "$top/fuzz/regress/$t"
  local corpus=$out/new
  [ "${FUZZ_KEEP_CORPUS:-0}" = 1 ] && corpus=$top/fuzz/corpus/$t
  ( cd "$out" && exec "$top/build-fuzz/fuzz/fuzz_$t" "$corpus" "$top/fuzz/corpus/$t" "$top/fuzz/regress/$t" \
      -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$out/crash/" -print_final_stats=1 >"$out/log" 2>&1 ) &
  local pid=$! stopped=0
  if [ -n "${FUZZ_CPU_SECONDS:-}" ]; then
    # libFuzzer ends a run interrupted by SIGINT with its final stats and
    # status 72.
    local ticks
    ticks=$(getconf CLK_TCK)
    while :; do
      local state used
      read -r state used < <(awk -v hz="$ticks" '{ print $3, int(($14 + $15) / hz) }' "/proc/$pid/stat" 2>/dev/null)
      [ -z "$state" ] || [ "$state" = Z ] && break
      if [ "${used:-0}" -ge "$FUZZ_CPU_SECONDS" ]; then
        kill -INT "$pid" 2>/dev/null
        stopped=1
      fi
      sleep 10
    done
  fi
  wait "$pid"
  local rc=$?
  [ $stopped = 1 ] && [ $rc = 72 ] && grep -q 'run interrupted' "$out/log" && rc=0
  local found=0
  for f in "$out"/crash/*; do
    [ -e "$f" ] || continue
    found=1
    cp "$f" "$top/fuzz/regress/$t/$(basename "$f")"
  done
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$out/log" | tail -1)
  if [ $rc -ne 0 ] || [ $found -ne 0 ]; then
    echo "fuzz_$t: FINDING (exit $rc); input kept in fuzz/regress/$t/"
    grep -m1 -E 'fuzz finding|ERROR|SUMMARY|runtime error|exited' "$out/log" || true
    tail -40 "$out/log" >&2
    return 1
  fi
  echo "fuzz_$t: ok, ${execs:-?} executions, ${cov:-cov: ?}"
}

status=0
running=0
for t in $targets; do
  run_one "$t" > "$work/$t.result" 2>&1 &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for t in $targets; do cat "$work/$t.result"; done
exit $status
