#!/usr/bin/env bash
# Compiler launcher for the clang compile check (scripts/build-fuzz.sh
# --compile-only): runs the compile command it is given with -fsyntax-only,
# so clang parses, instantiates and checks everything (the thread-safety
# analysis included) but generates no code. On success it leaves an empty
# file where the object was to be written, so that the build tool's next run
# checks only what changed, and an archive of such files is still made.
# When $KOV_SYNTAX_PCH_PLAN names the plan of scripts/syntax-pch.py and it
# gives the object a set of standard headers (all of which the file reaches
# through its own includes), the file is checked with that set precompiled;
# the header is built on first use, once for each set and set of options.
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done

pch=()
plan=${KOV_SYNTAX_PCH_PLAN:-}
if [ -n "$plan" ] && [ -n "$out" ] && [ -f "$plan" ]; then
  set_name=$(awk -v o="$out" '$1 == o { print $2; exit }' "$plan")
  if [ -n "$set_name" ]; then
    # The header's options: the command's own, less what names the file, its
    # output and its macros and include folders (which the standard headers
    # do not depend on), so that the files of many targets share one header.
    flags=()
    skip=0
    for arg in "${@:2}"; do
      if [ "$skip" = 1 ]; then skip=0; continue; fi
      case $arg in
        -o|-MT|-MF|-isystem) skip=1 ;;
        -c|-MD|-D*|-I*) ;;
        *.cpp|*.cxx|*.cc|*.c) ;;
        *) flags+=("$arg") ;;
      esac
    done
    dir=$(dirname "$plan")
    key=$(printf '%s\n' "$1" "${flags[@]}" | md5sum | cut -c1-12)
    header="$dir/$set_name-$key.pch"
    (
      flock 9
      if [ ! -f "$header" ]; then
        "$1" "${flags[@]}" -x c++-header "$dir/$set_name.h" -o "$header.tmp" &&
          mv "$header.tmp" "$header"
      fi
    ) 9> "$header.lock"
    [ -f "$header" ] && pch=(-include-pch "$header")
  fi
fi

if [ ${#pch[@]} -gt 0 ]; then
  # A failure with the precompiled header (or one made stale by an update of
  # the system's headers) is settled by checking the file without it.
  log=$(mktemp)
  if "$1" "${pch[@]}" "${@:2}" -fsyntax-only 2> "$log"; then
    cat "$log" >&2
    rm -f "$log"
    [ -z "$out" ] || : > "$out"
    exit 0
  fi
  rm -f "$log"
  # Passing alone, the file failed only through the header: made again on
  # the next use, in case the system's headers changed since it was built.
  "$1" "${@:2}" -fsyntax-only || exit
  rm -f "$header"
  [ -z "$out" ] || : > "$out"
  exit 0
fi
"$1" "${@:2}" -fsyntax-only || exit
[ -z "$out" ] || : > "$out"
