#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test: each
# test program (or each shard of a long one) twice over in one process, each
# time in a random order (so a test that leans on another's leftovers, or
# leaves a process-wide setting changed, fails), the layering check and the
# replay of the fuzz seeds. The benchmarks are not built here: under the
# sanitizers they would measure nothing, so the Release build builds them,
# and the clang compile check
# (scripts/build-fuzz.sh --compile-only) checks that their sources compile.
# ThreadSanitizer runs separately: scripts/tsan.sh. What the run costs and
# how to measure it: docs/architecture.md, section 10.
set -euo pipefail
cd "$(dirname "$0")"

# GoogleTest reads these; the CTest tests already pass --gtest_shuffle.
export GTEST_SHUFFLE=1
export GTEST_REPEAT=${GTEST_REPEAT:-2}

exec ./scripts/build-and-test.sh "${KOV_TEST_BUILD_DIR:-build/sanitize}" \
  -DKOV_SANITIZE=ON \
  -DKOV_BUILD_BENCH=OFF
