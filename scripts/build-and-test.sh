#!/usr/bin/env bash
# Installs what is missing, configures and builds one build folder with
# warnings as errors, and runs the tests through CTest.
#   scripts/build-and-test.sh <build-dir> [cmake options...] [-- ctest options...]
# The build type is RelWithDebInfo; KOV_JOBS sets the parallel jobs (the
# machine's cores by default) and KOV_TEST_JOBS the tests run at once;
# KOV_UNITY_BATCH the largest unity batch (by default 96 files where the
# memory free gives each job at least 4 GB, the peak of the largest batch
# and some room, and 32 elsewhere: cmake/BuildCost.cmake).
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
# The server tests wait on their sockets about a quarter of the time, so
# half as many tests again as there are jobs keep the cores busy; each
# server shard holds up to about 1.5 GB under the sanitizers, so the
# memory available caps that (never below one test per job).
if [ -z "${KOV_TEST_JOBS:-}" ]; then
  MEM_GB=$(awk '/^MemAvailable:/ {print int($2 / 1048576)}' /proc/meminfo)
  KOV_TEST_JOBS=$((JOBS + (JOBS + 1) / 2))
  MEM_CAP=$((MEM_GB * 2 / 3))
  [ "$KOV_TEST_JOBS" -gt "$MEM_CAP" ] && KOV_TEST_JOBS=$MEM_CAP
  [ "$KOV_TEST_JOBS" -lt "$JOBS" ] && KOV_TEST_JOBS=$JOBS
fi

if [ -z "${KOV_UNITY_BATCH:-}" ]; then
  MEM_MB=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  # A container's memory limit, where lower than what the host has free.
  for LIMIT_FILE in /sys/fs/cgroup/memory.max /sys/fs/cgroup/memory/memory.limit_in_bytes; do
    LIMIT=$(head -n1 "$LIMIT_FILE" 2>/dev/null || true)
    if [[ "$LIMIT" =~ ^[0-9]{1,15}$ ]] && [ "$((LIMIT / 1048576))" -lt "$MEM_MB" ]; then
      MEM_MB=$((LIMIT / 1048576))
    fi
  done
  if [ "$((MEM_MB / JOBS))" -ge 4096 ]; then KOV_UNITY_BATCH=96; else KOV_UNITY_BATCH=32; fi
fi

./scripts/install-deps.sh

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOV_WERROR=ON \
  -DKOV_CPU_LOG="${KOV_CPU_LOG:-}" \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE="$KOV_UNITY_BATCH" \
  "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$KOV_TEST_JOBS" "$@"
