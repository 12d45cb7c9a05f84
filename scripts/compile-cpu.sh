#!/bin/sh
# Compiler launcher that measures the build: runs the compile command it is
# given and appends "<user s> <sys s> <max KB> <object>" to $KOV_CPU_LOG
# (default build-cpu.log in the build folder). Configure a scratch build
# folder with it to see where the CPU goes (docs/architecture.md, section 10):
#   cmake ... -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/scripts/compile-cpu.sh"
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
exec /usr/bin/time -a -o "${KOV_CPU_LOG:-build-cpu.log}" -f "%U %S %M $out" "$@"
