#!/bin/sh
# Measures the test run (KOV_CPU_LOG=<file> ./test.sh; cmake/BuildCost.cmake
# puts it before every compile, link and test program):
#   scripts/cpu-log.sh <log> <command...>
# runs the command and appends "<user s> <sys s> <max KB> <wall s> <what>" to
# <log>, <what> being the file the command writes (its -o) or, for a test,
# "test <program> <arguments>" and the shard it runs. CPU time counts the
# processes the command waited for (the servers a test starts, a compile's
# cc1plus), so it is what the run costs whatever else the machine is doing.
log=$1
shift
what=$(printf '%s\n' "$@" | sed -n '/^-o$/{n;p;q;}')
if [ -z "$what" ]; then
  program=$1
  shift
  what="test $(basename "$program") $*"
  [ -n "${GTEST_SHARD_INDEX:-}" ] && what="$what shard $GTEST_SHARD_INDEX of $GTEST_TOTAL_SHARDS"
  set -- "$program" "$@"
fi
exec /usr/bin/time -a -o "$log" -f "%U %S %M %e $what" "$@"
