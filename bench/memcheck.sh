#!/usr/bin/env bash
# Runs proctor's main invocations under valgrind's memcheck and fails on any
# error or leak.
#
#   bench/memcheck.sh [PROCTOR]
#
# The release and dev executables are linked statically, and memcheck cannot
# intercept malloc in a static executable: heap misuse and leaks would go
# unseen. So by default this builds a dynamically linked proctor with
# debug information in build/memcheck and checks that one; a path given as
# argument (e.g. build/dev/src/main/proctor) is checked instead, with that
# limitation. Each invocation also has its exit status checked; the logs are
# in build/memcheck/logs/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if ! command -v valgrind >/dev/null; then
  if [[ $(id -u) == 0 ]]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >&2
  else
    echo "memcheck: valgrind is missing" >&2
    exit 2
  fi
fi

if [[ $# -ge 1 ]]; then
  proctor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  cmake --preset release -B build/memcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPROCTOR_STATIC=OFF -DPROCTOR_TESTS=OFF >/dev/null
  cmake --build build/memcheck >/dev/null
  proctor=$root/build/memcheck/src/main/proctor
fi
[[ -x $proctor ]] || { echo "memcheck: no executable at $proctor" >&2; exit 2; }

logs=$root/build/memcheck/logs
rm -rf "$logs"
mkdir -p "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
count=0
# check NAME EXPECTED_STATUS STDOUT ENV... -- ARG...
#   STDOUT: "null", "full", "closed" or "pipe".
check() {
  local name=$1 expected=$2 stdout=$3
  shift 3
  local -a env=(PATH=/usr/bin:/bin HOME="$scratch")
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  # shellcheck disable=SC2054  # the commas are in valgrind's option values
  local -a vg=(valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=all
               --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes
               --log-file="$logs/$name.log")
  local status=0
  case $stdout in
    null) env -i "${env[@]}" "${vg[@]}" "$proctor" "$@" >/dev/null 2>"$logs/$name.err" || status=$? ;;
    full) env -i "${env[@]}" "${vg[@]}" "$proctor" "$@" >/dev/full 2>"$logs/$name.err" || status=$? ;;
    closed) env -i "${env[@]}" "${vg[@]}" "$proctor" "$@" >&- 2>"$logs/$name.err" || status=$? ;;
    pipe)
      { env -i "${env[@]}" "${vg[@]}" "$proctor" "$@" 2>"$logs/$name.err" &&
          echo 0 >"$scratch/status" || echo $? >"$scratch/status"; } | cat >/dev/null
      status=$(<"$scratch/status")
      ;;
  esac
  count=$((count + 1))
  local errors
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$logs/$name.log" | tail -1)
  if [[ $status == 1 || ${errors:-x} != 0 ]]; then
    echo "memcheck: $name: memcheck errors (see $logs/$name.log)" >&2
    grep -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall param|Mismatched|.*definitely lost|.*indirectly lost|.*possibly lost|ERROR SUMMARY)' \
      "$logs/$name.log" | head -10 >&2 || true
    failures=$((failures + 1))
  elif [[ $status != "$expected" ]]; then
    echo "memcheck: $name: exit status $status, expected $expected" >&2
    failures=$((failures + 1))
  else
    echo "memcheck: $name: clean (exit $status)" >&2
  fi
}

u=(PROCTOR_UNSTABLE=1)
check no-arguments 0 pipe --
check list 0 pipe -- --list
check help 0 pipe -- --help
check quiet 0 pipe -- -q
check filters-skip-exact 0 pipe -- alpha beta --skip gamma --skip=delta --exact
check json 0 pipe "${u[@]}" -- -Z unstable-options --format json
check junit 0 pipe "${u[@]}" -- -Z unstable-options --format junit
check json-list 0 pipe "${u[@]}" -- -Z unstable-options --format json --list
check shuffle 0 pipe "${u[@]}" -- -Z unstable-options --shuffle --report-time
check logfile 0 pipe -- --logfile "$scratch/proctor.log"
check logfile-unwritable 101 pipe -- --logfile "$scratch/missing/dir/proctor.log"
check bad-option 101 pipe -- --no-such-option
check bad-threads 101 pipe -- --test-threads 0
check bad-env-threads 101 pipe PROCTOR_TEST_THREADS=many --
check invalid-utf8 101 pipe -- "$(printf 'caf\xe9')"
check stdout-dev-full 101 full --
check help-dev-full 101 full -- --help
check stdout-closed 0 closed --
check color-always-term 0 pipe TERM=xterm-256color -- --color always
check color-always-no-term 0 pipe -- --color always
check color-always-unknown-term 0 pipe TERM=no-such-terminal -- --color always

if ((failures)); then
  echo "memcheck: $failures of $count invocations failed" >&2
  exit 1
fi
echo "memcheck: all $count invocations clean ($proctor)" >&2
