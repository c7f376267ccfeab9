#!/usr/bin/env bash
# Every check of this folder in order, outside CTest:
#
#   tests/tools/run.sh [WORK_DIR]
#
# WORK_DIR (default: a new temporary directory, removed at the end) holds
# the builds and what the checks leave behind. Exits 1 at the first failed
# check; a check that cannot work on this machine is reported and skipped.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -ge 1 ]]; then
  mkdir -p "$1"
  work=$(cd "$1" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

step() {
  local status=0
  printf '\n=== %s\n' "$*"
  bash "$here/$1" "${@:2}" || status=$?
  ((status == 0 || status == 77)) || exit 1
}

step build.sh gcc "$work"
step build.sh clang "$work"
step coverage.sh gcc "$work"
step coverage.sh clang "$work"
step sanitizers.sh address "$work"
step sanitizers.sh thread "$work"
step valgrind.sh "$work"
step gdb.sh "$work"
printf '\nrun.sh: every tool check passed\n'
