#!/usr/bin/env bash
# The clang compile check, run before merging (docs/architecture.md,
# section 10, says when), not by ./test.sh: clang 14 parses and checks the
# sources, each file alone and without generating code, in
# build/fuzz-compile (scripts/build-fuzz.sh --compile-only, which says which
# sources). It catches what GCC lets through (clang's errors, the
# thread-safety analysis of the locking annotations) and a file that
# compiles only with its unity batch-mates' includes. On two cores it takes
# some 25 minutes from nothing; a second run checks only what
# changed. KOV_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./scripts/build-fuzz.sh --compile-only
