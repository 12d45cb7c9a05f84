#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test under
# them: each test program (or each shard of a long one) in one process, in a
# random order, the fast programs twice over (so a test that leans on
# another's leftovers, or leaves a process-wide setting changed, fails), the
# slow server programs once (kov_test_area(... ONCE ...)); the layering
# check and the replay of the fuzz seeds. The benchmarks are not built here:
# under the sanitizers they would measure nothing, so the Release build
# builds them. Run before merging as well: scripts/clang-check.sh (clang
# checks every source alone) and scripts/tsan.sh (ThreadSanitizer). What the
# run costs and how to measure it (KOV_CPU_LOG=<file>): docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")"

# GoogleTest reads these; the CTest tests already pass --gtest_shuffle.
export GTEST_SHUFFLE=1
export GTEST_REPEAT=${GTEST_REPEAT:-2}

exec ./scripts/build-and-test.sh "${KOV_TEST_BUILD_DIR:-build/sanitize}" \
  -DKOV_SANITIZE=ON \
  -DKOV_BUILD_BENCH=OFF
