#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an ordinary
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build; then runs
# each fuzz target for a bounded time (scripts/run-fuzz.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
jobs=$(nproc)
status=0

echo "== ordinary build =="
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs") || status=1

echo "== sanitizer build =="
bash scripts/build.sh build-asan -DGANTREL_SANITIZE=ON -DGANTREL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1

# Both trees have replayed every fuzz corpus file above; here each libFuzzer
# target runs for a bounded time (FUZZ_SECONDS, default 30) in a clang tree.
echo "== bounded fuzz runs =="
bash scripts/run-fuzz.sh "${FUZZ_SECONDS:-30}" || status=1

exit $status
