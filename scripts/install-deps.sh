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
  nlohmann-json3-dev libvalijson-dev liblog4cplus-dev libboost-dev libboost-stacktrace-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libfontconfig-dev
  # Negotiate logons (GSS-API on MIT Kerberos)
  libkrb5-dev
  # test oracles
  python3 python3-dateutil python3-html5lib libxml2-utils curl openssl
  # the page layer's tests check and run the scripts they write
  nodejs
  # the test realm of the Negotiate logon tests: krb5kdc, kdb5_util, kadmin.local, kinit
  krb5-kdc krb5-admin-server krb5-user
)
# Wanted but not needed: the build links with lld when it is there and with
# the default linker otherwise, so a failed install of these only warns.
OPTIONAL_PACKAGES=(lld)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${OPTIONAL_PACKAGES[@]}"; do
  installed "$p" || missing_optional+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
# When only optional packages are missing, a failed update only warns.
$SUDO apt-get update -q || [ ${#missing[@]} -eq 0 ]
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
for p in "${missing_optional[@]}"; do
  echo "Installing (optional): $p"
  $SUDO apt-get install -y -q --no-install-recommends "$p" ||
    echo "warning: could not install $p; the build goes on without it" >&2
done
