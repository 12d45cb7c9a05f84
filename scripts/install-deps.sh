#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

PACKAGES=(
  # build, tests, benchmarks
  cmake ninja-build g++ ccache pkg-config
  # the compile check of the fuzz targets (scripts/build-fuzz.sh --compile-only)
  clang
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  zlib1g-dev libpcre2-dev libssl-dev libxml2-dev libxslt1-dev
  nlohmann-json3-dev liblog4cplus-dev libboost-dev libboost-stacktrace-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libfontconfig-dev
  # test oracles
  python3 python3-dateutil libxml2-utils curl openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
