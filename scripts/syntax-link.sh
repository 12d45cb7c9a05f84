#!/bin/sh
# Linker launcher of the clang compile check (scripts/build-fuzz.sh
# --compile-only): its objects are the empty files scripts/syntax-only.sh
# leaves, so nothing can be linked from them. Yet the build tool still
# links a program before it compiles the files of a target that depends on
# it (test_appserver's files wait for kovaniserver and libkovaniserver.so);
# this leaves an empty file where the program or library was to be
# written, so that those compiles go ahead and the next run links nothing
# that has not changed.
out=""
prev=""
for arg; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
if [ -z "$out" ]; then
  echo "syntax-link.sh: no -o in the link command: $*" >&2
  exit 1
fi
: > "$out"
