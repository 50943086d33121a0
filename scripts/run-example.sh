#!/usr/bin/env bash
# Installs what is missing, builds gantrel and runs it on the bundled example
# data. The output table is written under out/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build

mkdir -p out
export VELM_TOP="$top/examples"
set -x
./build/src/gantrel/gantrel v+ date=jan-01-2001 out/comptab.tab || echo "gantrel exited with status $?"
