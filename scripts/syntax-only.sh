#!/bin/sh
# Compiler launcher for the clang compile check (scripts/build-fuzz.sh
# --compile-only): runs the compile command it is given with -fsyntax-only,
# so clang parses, instantiates and checks everything (the thread-safety
# analysis included) but generates no code. On success it leaves an empty
# file where the object was to be written, so that the build tool's next run
# checks only what changed, and an archive of such files is still made.
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : > "$out"
