#!/usr/bin/env bash
# rapidjson's own GoogleTest suite, its files unmodified and read where they
# lie, built against proctor::gtest (only the link line differs) and against
# the system's GoogleTest, then:
#
#   - run from the suite's data folder: every test passes;
#   - listed: the same tests as GoogleTest lists, under the name mapping
#     (Suite.Name is Suite::Name, a typed Suite/1.Name is Suite::Name[1]);
#   - run from another folder: the tests that cannot open their data files
#     fail, the one that then crashes fails alone with SIGSEGV, and every
#     other test is reported (GoogleTest's run dies there with status 139).
#
# Prints build time, wall time and peak memory of both side by side.
# Usage: check.sh [RAPIDJSON_DIR] [WORK_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
suite=${1:-$here/../../../../shared/realsuites/rapidjson}
work=${2:-${TMPDIR:-/tmp}/proctor-rapidjson}
if [[ ! -d $suite/test/unittest ]]; then
  echo "SKIPPED: no rapidjson suite at $suite"
  exit 77
fi
suite=$(cd "$suite" && pwd)
if [[ ! -f /usr/include/gtest/gtest.h ]]; then
  echo "SKIPPED: GoogleTest is not installed; install the Debian package libgtest-dev"
  exit 77
fi
command -v ninja >/dev/null || { echo "SKIPPED: install the Debian package ninja-build"; exit 77; }
mkdir -p "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# build NAME EXTRA_CMAKE_ARGS...: configures and builds one variant, and
# prints the seconds the build took.
build() {
  local name=$1
  shift
  cmake -S "$here" -B "$work/$name" -G Ninja -DRAPIDJSON_DIR="$suite" "$@" >"$work/$name.configure.log"
  # The library's own objects first, so that the time is the suite's.
  if [[ $name == proctor ]]; then
    cmake --build "$work/$name" --target proctor_gtest_runtime >"$work/$name.library.log"
  fi
  local start=$EPOCHREALTIME
  cmake --build "$work/$name" -j 2 >"$work/$name.build.log" || {
    cat "$work/$name.build.log" >&2
    fail "the suite does not build against $name"
  }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# measure BINARY FOLDER ARGS...: runs it, prints "wall_s peak_kib status".
measure() {
  local binary=$1 folder=$2
  shift 2
  local log
  log=$(mktemp)
  if [[ -x /usr/bin/time ]]; then
    (cd "$folder" && /usr/bin/time -f '%e %M' -o "$log" "$binary" "$@" >/dev/null 2>&1) || true
  else
    echo "- -" >"$log"  # the Debian package time measures them
  fi
  local status
  status=$(cd "$folder" && { "$binary" "$@" >/dev/null 2>&1; echo $?; } 2>/dev/null)
  echo "$(tail -n 1 "$log") $status"
  rm -f "$log"
}

proctor_build=$(build proctor)
gtest_build=$(build gtest -DPROCTOR_PEER_GTEST=ON)
proctor_bin=$work/proctor/unittest
gtest_bin=$work/gtest/unittest

# ---- from the suite's folder: everything passes -------------------------------
out=$(cd "$suite/bin" && "$proctor_bin" 2>&1) || fail "the run from the data folder failed:
$out"
grep -q '^test result: ok\. 469 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;' <<<"$out" ||
  fail "not every test passed from the data folder:
$(tail -n 5 <<<"$out")"
[[ $(head -n 1 <<<"$out") == "RapidJSON v"* ]] || fail "the main's own line is not first"

# ---- the listing matches GoogleTest's under the mapping -------------------------
"$gtest_bin" --gtest_list_tests | awk '
  /^[^ ]/ { suite = $1; sub(/\.$/, "", suite); next }
  { name = $1
    n = split(suite, part, "/")
    if (n == 2) print part[1] "::" name "[" part[2] "]"; else print suite "::" name }' |
  sort >"$work/gtest.list"
"$proctor_bin" --list | sed -n 's/: test$//p' | sort >"$work/proctor.list"
diff -u "$work/gtest.list" "$work/proctor.list" || fail "the listings differ"
[[ $(wc -l <"$work/proctor.list") -eq 469 ]] || fail "469 tests are not listed"

# ---- from another folder: failures stay with their tests -----------------------
elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere"' EXIT
set +e
out=$(cd "$elsewhere" && "$proctor_bin" --test-threads 2 2>&1)
status=$?
set -e
[[ $status -eq 101 ]] || fail "status $status from another folder, not 101"
reported=$(grep -c '^test .* \.\.\. \(ok\|FAILED\)$' <<<"$out" || true)
[[ $reported -eq 469 ]] || fail "$reported of 469 tests reported from another folder"
grep -q '^test EncodedStreamTest::EncodedOutputStream \.\.\. FAILED$' <<<"$out" ||
  fail "the crashing test is not reported as failed"
awk '/^---- EncodedStreamTest::EncodedOutputStream stdout ----$/ { getline; print; exit }' <<<"$out" |
  grep -qx 'terminated by signal 11 (SIGSEGV)' || fail "the crash is not reported as SIGSEGV"
grep -q '^test result: FAILED\. 435 passed; 34 failed;' <<<"$out" ||
  fail "an unexpected tally from another folder: $(grep '^test result' <<<"$out")"
# The shell's own note of the crash is not this script's output.
gtest_status=$(cd "$elsewhere" && { "$gtest_bin" >/dev/null 2>&1; echo $?; } 2>/dev/null)

# ---- side by side --------------------------------------------------------------
read -r p_wall p_peak p_status <<<"$(measure "$proctor_bin" "$suite/bin")"
read -r g_wall g_peak g_status <<<"$(measure "$gtest_bin" "$suite/bin")"
printf '\nrapidjson suite (469 tests), from its data folder:\n'
printf '%-22s %12s %12s\n' "" "proctor" "GoogleTest"
printf '%-22s %11ss %11ss\n' "build (2 jobs)" "$proctor_build" "$gtest_build"
printf '%-22s %11ss %11ss\n' "run, wall" "$p_wall" "$g_wall"
printf '%-22s %9s KiB %8s KiB\n' "run, peak memory" "$p_peak" "$g_peak"
printf '%-22s %12s %12s\n' "status" "$p_status" "$g_status"
printf '%-22s %12s %12s\n' "status elsewhere" "$status" "$gtest_status"
echo "rapidjson under proctor::gtest: every check passed"
