#!/usr/bin/env bash
# Compiles the test programs' own code with clang in the sanitizer build
# (cmake/KovaniTargets.cmake sets it as those targets' compiler launcher):
# the code under test, the libraries and programs, stays with the project's
# compiler, GCC; the test code, compiled at -O0, takes clang about half the
# CPU it takes GCC, whose code generation is most of such a compile. Both
# compilers instrument for the same AddressSanitizer and
# UndefinedBehaviorSanitizer run-time (GCC's, which the link takes), and
# both follow the same C++ ABI and standard library.
#
#   clang-test-code.sh <clang++> <project compiler> [launcher...] <project compiler> <options...>
#
# The launchers the build puts before the compiler otherwise (the compiler
# cache, the CPU log) still run, in front of clang. GCC's option for
# AddressSanitizer's checks as calls is given in clang's form and its unity
# batch warning option is dropped.
set -euo pipefail
clang=$1
compiler=$2
shift 2
launchers=()
while [ $# -gt 0 ] && [ "$1" != "$compiler" ]; do
  launchers+=("$1")
  shift
done
if [ $# -eq 0 ]; then
  echo "clang-test-code.sh: the compiler $compiler is not in the command" >&2
  exit 2
fi
shift
options=()
for option in "$@"; do
  case "$option" in
    # The same instrumentation: memory checks as calls into the run-time.
    --param=asan-instrumentation-with-call-threshold=*)
      options+=(-mllvm "-asan-instrumentation-with-call-threshold=${option##*=}") ;;
    # GCC's warning about types with internal linkage in a unity batch;
    # clang has no such warning.
    -Wno-subobject-linkage) ;;
    *) options+=("$option") ;;
  esac
done
# The precompiled header without its time stamp, so that the compiler cache
# can keep it and the compiles that read it (ccache's manual). Its compile
# names the header with -include, and clang, unlike GCC, would read the
# header's earlier precompiled form beside it while writing the new one
# (and refuse it when the options changed): that form goes first.
header=0
output=""
previous=""
for option in "${options[@]}"; do
  [ "$option" = c++-header ] && header=1
  [ "$previous" = -o ] && output=$option
  previous=$option
done
if [ "$header" = 1 ]; then
  options+=(-Xclang -fno-pch-timestamp)
  [ -n "$output" ] && rm -f "$output"
  # clang's precompiled header names the header it was made from by its
  # absolute path, so one made in another checkout or build folder is
  # refused ("could not find file ... referenced by AST file"); a compiler
  # cache shared between checkouts (CCACHE_BASEDIR with CCACHE_NOHASHDIR)
  # would hand it over. The build folder is part of this compile's key.
  unset CCACHE_NOHASHDIR
  export CCACHE_HASHDIR=1
fi
exec "${launchers[@]}" "$clang" "${options[@]}"
