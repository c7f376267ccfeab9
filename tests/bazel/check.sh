#!/usr/bin/env bash
# proctor under a real Bazel, offline: the example workspace of
# examples/bazel, and the proctor library's sources as Bazel and CMake see
# them.
#
#   check.sh CHECK WORK [CMAKE_SOURCES]
#
# WORK holds Bazel's output root, shared by every check so that proctor is
# built once. Exits 77 (skipped) when bazel or the offline repositories are
# missing.
set -euo pipefail

check=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
example="$root/examples/bazel"
offline=${PROCTOR_BAZEL_OFFLINE:-$root/../shared/bazel-offline}

if ! command -v bazel >/dev/null; then
  echo "skipped: bazel not found (Debian package bazel-bootstrap)"
  exit 77
fi
if [[ ! -x "$offline/setup.sh" ]]; then
  echo "skipped: no offline Bazel repositories at $offline"
  exit 77
fi

# One server per output root, gone a minute after the last check.
bazel_in() {
  local dir=$1
  shift
  local command=$1
  shift
  # shellcheck disable=SC2046
  (cd "$dir" && bazel --output_user_root="$work/root" --max_idle_secs=60 "$command" \
    $("$offline/setup.sh") "$@")
}
# No convenience symlinks in the source tree; the test logs are found
# through `bazel info`.
bazel_build() { bazel_in "$example" build --symlink_prefix=/ --spawn_strategy=local "$@"; }
# The hung test's size is small (60 s); the checks shorten every limit.
bazel_test() {
  bazel_in "$example" test --symlink_prefix=/ --spawn_strategy=local --test_timeout=10 \
    --nocache_test_results "$@"
}
testlogs() { bazel_in "$example" info bazel-testlogs 2>/dev/null; }

fail() {
  echo "FAIL: $*"
  exit 1
}

# testcases FILE...: "classname::name outcome" per testcase of JUnit files,
# in document order, outcome being passed, failed or skipped.
testcases() {
  python3 - "$@" <<'PY'
import sys
import xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    for case in ET.parse(path).getroot().iter("testcase"):
        outcome = "passed"
        if case.find("failure") is not None or case.find("error") is not None:
            outcome = "failed"
        elif case.find("skipped") is not None:
            outcome = "skipped"
        print(f"{case.get('classname')}::{case.get('name')} {outcome}")
PY
}

expect_equal() {
  local what=$1 expected=$2 actual=$3
  if [[ "$expected" != "$actual" ]]; then
    echo "FAIL: $what"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    exit 1
  fi
}

calendar_tests="calendar::april_has_30_days passed
calendar::distant_years skipped
calendar::february_has_28_days passed
calendar::february_has_29_days_in_leap_years passed
calendar::first_of_2024_is_a_monday passed
calendar::january_has_31_days passed
calendar::leap_day_2024_is_a_thursday passed
calendar::leap_every_fourth_century passed
calendar::leap_every_fourth_year passed
calendar::leap_new_years_eve_is_day_366 passed
calendar::millennium_day_is_a_saturday passed
calendar::new_years_day_is_day_one passed
calendar::new_years_eve_is_day_365 passed
calendar::no_leap_in_most_centuries passed
calendar::no_leap_in_ordinary_years passed
calendar::no_thirteenth_month passed"

case $check in
  build)
    bazel_build //...
    ;;

  shards)
    # Every test once across the three shards, none twice, none missing.
    bazel_test //:calendar_test
    logs=$(testlogs)/calendar_test
    for shard in 1 2 3; do
      [[ -s "$logs/shard_${shard}_of_3/test.xml" ]] || fail "no test.xml for shard $shard"
      [[ ! -e "$logs/shard_${shard}_of_3/test.exited_prematurely" ]] ||
        fail "shard $shard left its premature-exit marker"
      count=$(testcases "$logs/shard_${shard}_of_3/test.xml" | wc -l)
      ((count >= 5)) || fail "shard $shard ran $count tests, expected 5 or 6"
    done
    expect_equal "the tests of all shards" "$calendar_tests" \
      "$(testcases "$logs"/shard_*_of_3/test.xml | sort)"
    ;;

  merge)
    # The shards' JUnit files merge into one report of the whole suite.
    # The Debian package installs it for the system's python3.
    python=python3
    [[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
    "$python" -c 'import junitparser' 2>/dev/null || {
      echo "skipped: junitparser not found (Debian package python3-junitparser)"
      exit 77
    }
    bazel_test //:calendar_test
    logs=$(testlogs)/calendar_test
    merged="$work/merged.xml"
    "$python" -m junitparser merge "$logs"/shard_*_of_3/test.xml "$merged"
    expect_equal "the merged report" "$calendar_tests" "$(testcases "$merged" | sort)"
    ;;

  alone)
    # The crashing and the hung test fail; the tests beside them pass.
    status=0
    bazel_test //:crash_test //:hang_test >"$work/alone.log" 2>&1 || status=$?
    ((status == 3)) || { cat "$work/alone.log"; fail "bazel test ended with $status, not 3"; }
    logs=$(testlogs)
    expect_equal "the crashing suite" "crashing::dies_by_a_signal failed
crashing::june_has_30_days passed
crashing::march_has_31_days passed" "$(testcases "$logs/crash_test/test.xml" | sort)"
    expect_equal "the hung suite" "hanging::may_has_31_days passed
hanging::september_has_30_days passed
hanging::waits_forever failed" "$(testcases "$logs/hang_test/test.xml" | sort)"
    grep -q "interrupted by signal 15 (SIGTERM)" "$logs/hang_test/test.xml" ||
      fail "the hung test's failure does not say it was ended"
    expect_equal "the hung suite's warning" \
      "the tests still running were ended after 9 s, before the run's time limit of 10 s (TEST_TIMEOUT)" \
      "$(cat "$logs/hang_test/test.warnings")"
    # Ended by the harness, not by Bazel: a failure, not a timeout.
    grep -Eq '//:hang_test +FAILED' "$work/alone.log" || fail "bazel did not report //:hang_test FAILED"
    ;;

  filter)
    bazel_test //:calendar_test --test_filter=leap
    expect_equal "the tests --test_filter=leap selects" \
      "$(grep leap <<<"$calendar_tests" | grep -v skipped)" \
      "$(testcases "$(testlogs)"/calendar_test/shard_*_of_3/test.xml | sort)"
    ;;

  fail_fast)
    # One worker, name order: the first test fails and nothing follows it.
    status=0
    bazel_test //:crash_test --test_runner_fail_fast --test_env=PROCTOR_TEST_THREADS=1 \
      >"$work/fail_fast.log" 2>&1 || status=$?
    ((status == 3)) || { cat "$work/fail_fast.log"; fail "bazel test ended with $status, not 3"; }
    expect_equal "the tests run with --test_runner_fail_fast" "crashing::dies_by_a_signal failed" \
      "$(testcases "$(testlogs)/crash_test/test.xml")"
    ;;

  runs)
    # Three runs of a shuffled suite, three orders, each seeded by its run.
    bazel_test //:calendar_shuffled_test --runs_per_test=3 --test_env=PROCTOR_TEST_THREADS=1
    logs=$(testlogs)/calendar_shuffled_test
    orders=()
    for run in 1 2 3; do
      order=$(testcases "$logs/run_${run}_of_3/test.xml")
      expect_equal "the tests of run $run" "$calendar_tests" "$(sort <<<"$order")"
      grep -q "^running 16 tests (shuffle seed: $run)\$" "$logs/run_${run}_of_3/test.log" ||
        fail "run $run was not seeded by its number (TEST_RANDOM_SEED)"
      orders+=("$order")
    done
    [[ "${orders[0]}" != "${orders[1]}" && "${orders[1]}" != "${orders[2]}" &&
      "${orders[0]}" != "${orders[2]}" ]] || fail "two runs had the same order"
    ;;

  premature)
    # A harness killed mid-run leaves its marker; Bazel keeps it among the
    # test's outputs and fails the test.
    status=0
    bazel_test //:killed_test >"$work/premature.log" 2>&1 || status=$?
    ((status == 3)) || { cat "$work/premature.log"; fail "bazel test ended with $status, not 3"; }
    grep -Eq '//:killed_test +FAILED' "$work/premature.log" || fail "bazel did not report //:killed_test FAILED"
    [[ -e "$(testlogs)/killed_test/test.exited_prematurely" ]] ||
      fail "no test.exited_prematurely for the killed harness"
    ;;

  sources)
    # The library Bazel builds has the sources and flags of the CMake one.
    cmake_sources=$3
    cmake_flags=$4
    labels=$(bazel_in "$root" query 'labels(srcs, //:proctor) union labels(srcs, //:main)')
    expect_equal "the sources of //:proctor and //:main (left: CMake)" \
      "$(sort "$cmake_sources")" "$(sed -n 's|^//:||p' <<<"$labels" | grep '\.cc$' | sort)"
    copts=$(bazel_in "$root" query --output=build //:proctor |
      python3 -c 'import re,sys; m=re.search(r"copts = \[(.*?)\]", sys.stdin.read(), re.S); print("\n".join(re.findall(r"\"([^\"]*)\"", m.group(1))))')
    expect_equal "the warning flags of //:proctor (left: CMake)" \
      "$(tr ';' '\n' <"$cmake_flags" | grep -v -- '-Werror' | grep .)" \
      "$(grep -v -- '-std=' <<<"$copts")"
    ;;

  *)
    fail "unknown check $check"
    ;;
esac
echo "passed: $check"
