#!/bin/sh
# Linker launcher of the builds that link with lld (cmake/BuildCost.cmake):
# runs the link command it is given, and when that fails, runs it once more
# without -fuse-ld=lld, that is with the compiler's default linker, so that
# lld failing on a loaded machine costs a slower link instead of the run.
# A link that fails for a reason of its own fails both times.
"$@" && exit 0
status=$?
case " $* " in
  *" -fuse-ld=lld "*) ;;
  *) exit "$status" ;;
esac
echo "link-fallback.sh: the link with lld failed (exit status $status); linking again with the default linker" >&2
for arg; do
  shift
  [ "$arg" = "-fuse-ld=lld" ] || set -- "$@" "$arg"
done
exec "$@"
