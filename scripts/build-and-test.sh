#!/usr/bin/env bash
# Installs what is missing, configures and builds one build folder with
# warnings as errors, and runs the tests through CTest.
#   scripts/build-and-test.sh <build-dir> [cmake options...] [-- ctest options...]
# The build type is RelWithDebInfo; KOV_JOBS sets the parallel jobs.
# KOV_CPU_LOG=<file> logs every compile's, link's and test's CPU time there
# (cmake/BuildCost.cmake; docs/performance.md sums it).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$1
shift
CMAKE_ARGS=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  CMAKE_ARGS+=("$1")
  shift
done
[ $# -gt 0 ] && shift
JOBS=${KOV_JOBS:-$(nproc)}

./scripts/install-deps.sh

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOV_WERROR=ON \
  -DKOV_CPU_LOG="${KOV_CPU_LOG:-}" \
  "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
