#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the portal on its
# embedded default.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${KOV_RUN_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOV_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j "${KOV_JOBS:-$(nproc)}"

# kovaniweb reads its settings (the samples of config/, laid beside it by the
# build), starts its log and checks a session on the embedded default (the
# first start creates the demonstration database beside the programs), then
# serves HTTP on [Global] WebPort of Config/Kovani.ini (7002, on 127.0.0.1
# unless BoundIP says otherwise) and prints its URL. Ctrl-C (or SIGTERM)
# stops it cleanly.
exec "$BUILD_DIR/src/apps/kovaniweb" "$@"
