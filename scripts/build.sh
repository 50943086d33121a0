#!/usr/bin/env bash
# build.sh <dir> [cmake options...]: configures and builds one build tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$top" -B "$top/$dir" -DGANTREL_WERROR=ON "$@" >/dev/null
cmake --build "$top/$dir" -j"$(nproc)"
