#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the portal on its
# embedded default.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${KOV_RUN_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOV_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "${KOV_JOBS:-$(nproc)}"

if [ -x "$BUILD_DIR/src/apps/kovaniweb" ]; then
  exec "$BUILD_DIR/src/apps/kovaniweb" "$@"
fi

# The embedded default: the first start creates the demonstration database
# beside the programs and opens an in-process session on it.
"$BUILD_DIR/src/apps/kovanisession"

cat <<MSG
Built everything in $BUILD_DIR.
The portal server (kovaniweb) is not part of the build yet. What runs so far:
a portal session on the embedded default ($BUILD_DIR/src/apps/kovanisession,
just run above), the libraries and their test suites (./test.sh), the
benchmarks ($BUILD_DIR/bench/bench_*), and the stand-in application server
over the demonstration database: $BUILD_DIR/src/apps/kovaniserver (listens on
127.0.0.1:11372 unless KovaniServer.ini or Port=... on its command line says
otherwise; set passwords first with --set-password USER, see README.md).
MSG
