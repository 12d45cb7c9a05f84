#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the portal on its
# embedded default.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${KOV_RUN_BUILD_DIR:-build/release}
# The configure's and the build's own output goes to a log beside the build;
# what is shown is its progress, and the log only when a step fails.
mkdir -p "$BUILD_DIR"
LOG="$BUILD_DIR/build.log"
echo "Building kovaniweb in Release in $BUILD_DIR (the first build takes a while; log: $LOG)"
if ! cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOV_BUILD_TESTS=OFF > "$LOG" 2>&1; then
  cat "$LOG" >&2
  exit 1
fi
./scripts/build-progress.sh "$BUILD_DIR" "$LOG" -j "${KOV_JOBS:-$(nproc)}"

# kovaniweb reads its settings (the samples of config/, laid beside it by the
# build), starts its log and checks a session on the embedded default (the
# first start creates the demonstration database beside the programs), then
# serves HTTP on [Global] WebPort of Config/Kovani.ini (7002, on 127.0.0.1
# unless BoundIP says otherwise) and prints its URL. Ctrl-C (or SIGTERM)
# stops it cleanly.
exec "$BUILD_DIR/src/apps/kovaniweb" "$@"
