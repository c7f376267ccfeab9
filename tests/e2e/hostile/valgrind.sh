#!/usr/bin/env bash
# Runs the hostile suite under valgrind's memcheck, the harness and every
# worker it forks, and fails on any memcheck error in any of them. The
# suite fails on purpose (status 101); what is checked here is that no
# process of the run misuses memory while tests crash, stop, signal their
# group and leave threads and processes behind.
#
#   tests/e2e/hostile/valgrind.sh [BUILD_DIR]     (build/dev by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
build=${1:-$root/build/dev}
suite=$build/tests/e2e/proctor_hostile_tests
if ! command -v valgrind >/dev/null; then
  echo "hostile under valgrind: SKIPPED: missing valgrind (Debian package valgrind)"
  exit 0
fi
[[ -x $suite ]] || { echo "hostile under valgrind: no suite at $suite" >&2; exit 2; }

logs=$build/hostile-valgrind
rm -rf "$logs"
mkdir -p "$logs" "$logs/daemons"

status=0
# The minute-long sleeper is there for interrupting; everything else runs,
# with two workers side by side. The daemons the suite starts write their
# process ids into $logs/daemons.
HOSTILE_DAEMON_DIR=$logs/daemons timeout 600 valgrind --trace-children=yes --trace-children-skip='/bin/*,/usr/bin/*' \
  --child-silent-after-fork=no --error-exitcode=42 --log-file="$logs/%p.log" \
  "$suite" --skip sleeps_for_a_minute --test-threads 2 >"$logs/stdout" 2>"$logs/stderr" ||
  status=$?

failed=0
if [[ $status != 101 ]]; then
  echo "hostile under valgrind: the suite exited with $status, expected 101" >&2
  failed=1
fi
if ! grep -q '^test result: FAILED' "$logs/stdout"; then
  echo "hostile under valgrind: the report has no summary line" >&2
  failed=1
fi
processes=$(find "$logs" -name '*.log' | wc -l)
# A worker killed with SIGKILL (stopped, or its group ended) writes no
# summary; any error it met before stands in its log all the same.
errors='^==[0-9]+== (Invalid|Conditional|Use of|Syscall param|Mismatched|Source and destination|.*uninitialised)|ERROR SUMMARY: [1-9]'
with_errors=$(grep -lE "$errors" "$logs"/*.log || true)
if [[ -n $with_errors ]]; then
  echo "hostile under valgrind: memcheck errors in:" >&2
  for log in $with_errors; do
    echo "  $log" >&2
    grep -E "$errors" "$log" | head -10 >&2 || true
  done
  failed=1
fi
# No daemon outlives the run (a zombie has ended).
for file in "$logs"/daemons/*; do
  [[ -e $file ]] || continue
  pid=$(<"$file")
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
  if [[ -n $state && $state != Z && $state != X ]]; then
    echo "hostile under valgrind: daemon $pid ($(basename "$file")) outlived the run" >&2
    kill -KILL "$pid" 2>/dev/null || true
    failed=1
  fi
done
if ((failed)); then
  echo "--- stdout" >&2
  cat "$logs/stdout" >&2
  exit 1
fi
echo "hostile under valgrind: clean in $processes processes (logs in $logs)"
