#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, ASan and UBSan into
# build/fuzz. Run one from its seeds, new inputs going to a scratch folder:
#   mkdir -p /tmp/form_parser_corpus
#   build/fuzz/tests/fuzz/form_parser_fuzz -max_total_time=60 \
#     /tmp/form_parser_corpus tests/fuzz/corpus/form_parser_fuzz
# The normal test run replays those seeds without clang (tests/fuzz/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKOV_SANITIZE=ON -DKOV_BUILD_FUZZ=ON -DKOV_BUILD_BENCH=OFF
cmake --build build/fuzz -j "${KOV_JOBS:-$(nproc)}" --target $(cd tests/fuzz && ls *.cpp | sed 's/\.cpp$//')
