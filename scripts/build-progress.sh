#!/usr/bin/env bash
# Builds a configured build folder and shows only its progress: one line that
# counts the steps, updated in place on a terminal, or a line at every tenth
# of the build otherwise. The build tool's whole output is appended to the
# log; when the build fails, the log's last lines are shown, and when it gives
# warnings, their count.
#   scripts/build-progress.sh <build-dir> <log> [cmake --build options...]
set -euo pipefail
BUILD_DIR=$1
LOG=$2
shift 2

# Ninja starts each step's line with [done/total]; the steps are counted
# from those lines as they come (a shell loop, so that no reader buffers them).
show_progress() {
  local shown=-1 line step total tenth
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    step=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
    tenth=$((10 * step / total))
    if [ -t 1 ]; then
      printf '\r  built %d of %d steps (%d%%)' "$step" "$total" $((100 * step / total))
    elif [ "$tenth" -gt "$shown" ]; then
      printf '  built %d of %d steps (%d%%)\n' "$step" "$total" $((100 * step / total))
      shown=$tenth
    fi
  done
  if [ -t 1 ]; then printf '\n'; fi
}

status=0
cmake --build "$BUILD_DIR" "$@" 2>&1 | tee -a "$LOG" | show_progress || status=$?
if [ "$status" != 0 ]; then
  echo "The build failed; the end of $LOG:" >&2
  tail -n 40 "$LOG" >&2
  exit 1
fi
# The build is meant to be free of warnings; one that appears is counted
# here rather than scrolled past.
warnings=$(grep -c 'warning:' "$LOG" || true)
if [ "$warnings" != 0 ]; then
  echo "The build gave $warnings compiler warning(s): see $LOG" >&2
fi
