#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need,
# and the browser tests' npm packages (tests/browser/package-lock.json).
# Idempotent: packages already present are left alone, apt is only asked
# when something is missing, and npm only when the installed packages are
# not those of the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build, tests, benchmarks
  cmake ninja-build g++ ccache pkg-config
  # the sanitizer build's test code (scripts/clang-test-code.sh) and the
  # clang compile check (scripts/clang-check.sh)
  clang
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  zlib1g-dev libpcre2-dev libssl-dev libxml2-dev libxslt1-dev
  nlohmann-json3-dev libvalijson-dev liblog4cplus-dev libboost-dev libboost-stacktrace-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libfontconfig-dev
  # text measurement of the portal controls: FreeType and the DejaVu font
  libfreetype-dev fonts-dejavu-core
  # Negotiate logons (GSS-API on MIT Kerberos)
  libkrb5-dev
  # test oracles
  python3 python3-dateutil python3-html5lib libxml2-utils curl openssl
  # the suite's calendar run on a later day (tests/bookingdata/CMakeLists.txt)
  faketime
  # the page layer's tests check and run the scripts they write
  nodejs
  # the browser tests drive Debian's chromium (no browser download)
  chromium
  # the test realm of the Negotiate logon tests: krb5kdc, kdb5_util, kadmin.local, kinit
  krb5-kdc krb5-admin-server krb5-user
)
# Wanted but not needed: the build links with lld when it is there and with
# the default linker otherwise, so a failed install of these only warns.
OPTIONAL_PACKAGES=(lld)

# npm comes with some builds of Node.js; Debian's own nodejs needs its npm.
if ! command -v npm > /dev/null 2>&1; then
  PACKAGES+=(npm)
fi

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

install_debian_packages() {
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
}

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_optional[@]} -gt 0 ]; then
  install_debian_packages
fi

# The browser tests' packages (playwright-core, pinned by the lock file),
# installed into tests/browser/node_modules; the copy of the lock file kept
# there says which lock they were installed from.
BROWSER_TESTS=tests/browser
if ! cmp -s "$BROWSER_TESTS/package-lock.json" "$BROWSER_TESTS/node_modules/.kov-installed-lock.json"; then
  echo "Installing the browser tests' npm packages (npm ci in $BROWSER_TESTS)"
  # Without the registry the build and the other tests still run; the
  # browser tests then report themselves skipped, naming the missing package.
  if (cd "$BROWSER_TESTS" && npm ci --no-audit --no-fund); then
    cp "$BROWSER_TESTS/package-lock.json" "$BROWSER_TESTS/node_modules/.kov-installed-lock.json"
  else
    echo "warning: npm ci failed in $BROWSER_TESTS; the browser tests will be skipped" >&2
  fi
fi
