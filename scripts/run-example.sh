#!/usr/bin/env bash
# Installs what is missing, builds gantrel and runs it on the bundled example
# data: the embedded database server (the build's example databases), the
# example password file, and the top directory the build fills with the
# example alias files and throughput tables. The output table is written
# under out/ and printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build

mkdir -p out
rm -f out/comptab.fits
export QORX_SQLITE_DIR="$top/build/examples/db"
export ACAREA="$top/examples/acarea"
export VELM_SERVER_2=embedded
export VELM_TOP="$top/build/examples"
set -x
status=0
./build/src/gantrel/gantrel v+ date=jan-01-2001 out/comptab.fits || status=$?
[ -f out/comptab.fits ] && ./build/examples/gantrel_dump_table out/comptab.fits
exit $status
