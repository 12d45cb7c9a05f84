#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer into build/tsan and runs them: every
# test program, the lock-heavy ones (core's sync and shared INI tests, the
# concurrent hash tables, the process lock service) among them. Kept out of
# ./test.sh because the second full build costs far more than the run.
# Extra arguments go to ctest, for example: scripts/tsan.sh -R test_core
set -euo pipefail
cd "$(dirname "$0")/.."

exec ./scripts/build-and-test.sh "${KOV_TSAN_BUILD_DIR:-build/tsan}" \
  -DKOV_TSAN=ON \
  -DKOV_BUILD_BENCH=OFF \
  -- "$@"
