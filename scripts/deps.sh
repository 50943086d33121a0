#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing gantrel need,
# only those that are missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev sqlite3 freetds-dev libcfitsio-dev fitsverify
      python3 python3-astropy  # astropy reads the round-trip test's FITS files
      clang-14 libclang-rt-14-dev)  # the last two: libFuzzer runs (run-fuzz.sh)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
