#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, ASan and UBSan into
# build/fuzz. Run one from its seeds, new inputs going to a scratch folder:
#   mkdir -p /tmp/form_parser_corpus
#   build/fuzz/tests/fuzz/form_parser_fuzz -max_total_time=60 \
#     /tmp/form_parser_corpus tests/fuzz/corpus/form_parser_fuzz
# The normal test run replays those seeds through its own build
# (tests/fuzz/CMakeLists.txt). This script's --compile-only mode (the clang
# compile check, scripts/clang-check.sh, run before merging) checks that
# clang still compiles every source the fuzzers are built from, the
# benchmarks' sources and the tests' sources, each file alone (the test
# builds compile them in batches, where a file may lean on the includes of
# the files before it): parsed and checked only
# (-fsyntax-only), without code generation or linking, in build/fuzz-compile
# (KOV_FUZZ_COMPILE_DIR), so that it costs little.
set -euo pipefail
cd "$(dirname "$0")/.."

COMPILE_ONLY=0
[ "${1:-}" = "--compile-only" ] && COMPILE_ONLY=1
JOBS=${KOV_JOBS:-$(nproc)}

./scripts/install-deps.sh

if [ "$COMPILE_ONLY" = 1 ]; then
  DIR=${KOV_FUZZ_COMPILE_DIR:-build/fuzz-compile}
  # Every compile runs with -fsyntax-only (scripts/syntax-only.sh): clang's
  # errors and its thread-safety analysis come from parsing and checking,
  # and generating code would only add to the cost. The links some files
  # wait for (a test program that starts the server program) only write an
  # empty file (scripts/syntax-link.sh); without lld the build sets no
  # linker launcher of its own (cmake/BuildCost.cmake), so this one holds.
  cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG= \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER_LAUNCHER="$PWD/scripts/syntax-only.sh" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/syntax-only.sh" \
    -DKOV_USE_LLD=OFF \
    -DCMAKE_C_LINKER_LAUNCHER="$PWD/scripts/syntax-link.sh" \
    -DCMAKE_CXX_LINKER_LAUNCHER="$PWD/scripts/syntax-link.sh" \
    -DKOV_BUILD_FUZZ=ON -DKOV_BUILD_BENCH=ON -DKOV_BUILD_TESTS=ON \
    -DCMAKE_UNITY_BUILD=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
  # The object files of the libraries, the server and the fuzz targets
  # (everything the fuzzers are built from), of the benchmarks, which the
  # sanitizer test run does not build, and of every test program: checked
  # but not linked. The test programs' shared precompiled GoogleTest header
  # is left out (a header this launcher checks is never written); the
  # test files get GoogleTest with the standard headers instead
  # (scripts/syntax-pch.py).
  mapfile -t objects < <(ninja -C "$DIR" -t targets all |
    sed -n 's#^\(\(src\|appserver\|tests\|bench\)/[^:]*\.o\): .*#\1#p')
  # The standard headers each file reaches alone are precompiled for it
  # (scripts/syntax-pch.py, scripts/syntax-only.sh). The plan is made again
  # on every run (some 30 CPU seconds), so that it follows changed includes.
  python3 scripts/syntax-pch.py "$DIR" "${objects[@]}"
  KOV_SYNTAX_PCH_PLAN="$PWD/$DIR/syntax-pch/plan" ninja -C "$DIR" -j "$JOBS" "${objects[@]}"
  exit 0
fi

if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends libclang-rt-14-dev
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKOV_SANITIZE=ON -DKOV_BUILD_FUZZ=ON -DKOV_BUILD_BENCH=OFF
cmake --build build/fuzz -j "$JOBS" --target $(cd tests/fuzz && ls *.cpp | sed 's/\.cpp$//')
