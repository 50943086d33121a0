#!/usr/bin/env bash
# make-seeds.sh [build dir]: writes the seed corpora into fuzz/corpus/ with
# the fuzz_seedgen of a gcc build tree (default: build). The seeds are
# committed; run this again when a format or a target changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cmake --build "$top/$build" --target fuzz_seedgen -j4 >/dev/null
"$top/$build/fuzz/fuzz_seedgen" "$top/fuzz/corpus"
