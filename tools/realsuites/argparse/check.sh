#!/usr/bin/env bash
# argparse's own doctest suite, its files unmodified and read where they
# lie, built against proctor::doctest (proctor's include directory before
# the suite's vendored doctest.hpp) and against that vendored doctest, then:
#
#   - run: every test case passes, the skipped one is ignored, and the
#     tallies agree with doctest's;
#   - listed: the same test cases as doctest lists, under the documented
#     names (a second case of one name is "name (2)"; the skipped case,
#     which doctest leaves out of its listing, is listed as ignored);
#   - with --breaks: each of two faults put into a scratch copy of the
#     library's header makes the same test cases fail under both.
#
# Prints build and wall times side by side.
# Usage: check.sh [--breaks] [ARGPARSE_DIR] [WORK_DIR]
set -euo pipefail

breaks=0
if [[ ${1:-} == --breaks ]]; then
  breaks=1
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
suite=${1:-$here/../../../../shared/realsuites/argparse}
work=${2:-${TMPDIR:-/tmp}/proctor-argparse}
if [[ ! -d $suite/test ]]; then
  echo "SKIPPED: no argparse suite at $suite"
  exit 77
fi
suite=$(cd "$suite" && pwd)
command -v ninja >/dev/null || { echo "SKIPPED: install the Debian package ninja-build"; exit 77; }
mkdir -p "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# build NAME SUITE_DIR EXTRA_CMAKE_ARGS...: prints the seconds the suite's
# own build took (proctor's libraries are built first, apart).
build() {
  local name=$1 from=$2
  shift 2
  cmake -S "$here" -B "$work/$name" -G Ninja -DARGPARSE_DIR="$from" "$@" >"$work/$name.configure.log"
  if [[ $name == proctor* ]]; then
    cmake --build "$work/$name" --target proctor_doctest_runtime >"$work/$name.library.log"
  fi
  local start=$EPOCHREALTIME
  cmake --build "$work/$name" -j 2 >"$work/$name.build.log" 2>&1 || {
    tail -n 40 "$work/$name.build.log" >&2
    fail "the suite does not build ($name)"
  }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# failed_cases BINARY KIND: the names of the failing test cases, sorted.
failed_cases() {
  local binary=$1 kind=$2
  if [[ $kind == proctor ]]; then
    "$binary" --test-threads 2 2>&1 | sed -n 's/^test \(.*\) \.\.\. FAILED$/\1/p' |
      sed 's/ ([0-9]*)$//' | sort
  else
    "$binary" --no-colors=true 2>&1 | sed -n 's/^TEST CASE:  *//p' | sed 's/ *$//' | sort -u
  fi
}

proctor_build=$(build proctor "$suite")
doctest_build=$(build doctest "$suite" -DPROCTOR_PEER_DOCTEST=ON)
ours=$work/proctor/tests
theirs=$work/doctest/tests

# ---- every case passes, as under doctest -----------------------------------
out=$("$ours" 2>&1) || fail "the run failed:
$(tail -n 20 <<<"$out")"
grep -q '^test result: ok\. 246 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out;' <<<"$out" ||
  fail "not every case passed: $(grep '^test result' <<<"$out")"
grep -q '^\[doctest\] test cases: 246 | 246 passed | 0 failed | 1 skipped' <(
  "$theirs" --no-colors=true 2>&1) || fail "doctest's own tally is not 246 passed, 1 skipped"

# ---- the same names -----------------------------------------------------------
"$ours" --list | sed -n 's/: test$//p' | sed 's/ (2)$//' | sort >"$work/proctor.list"
{
  "$theirs" --list-test-cases --no-colors=true | grep -v '^\[doctest\]\|^=====*$'
  # doctest leaves the skipped case out of its listing.
  "$ours" --ignored --list | sed -n 's/: test$//p'
} | sort >"$work/doctest.list"
diff -u "$work/doctest.list" "$work/proctor.list" || fail "the listings differ"

# ---- two faults in a scratch copy of the header --------------------------------
if ((breaks)); then
  declare -A faults=(
    [messages]='s/"Unknown argument: "/"Unrecognised argument: "/'
    [used]='759s/m_is_used = true;/m_is_used = false;/'
  )
  for fault in "${!faults[@]}"; do
    scratch=$work/scratch-$fault
    rm -rf "$scratch"
    mkdir -p "$scratch"
    cp -r "$suite/include" "$scratch/include"
    ln -s "$suite/test" "$scratch/test"
    sed -i "${faults[$fault]}" "$scratch/include/argparse/argparse.hpp"
    cmp -s "$suite/include/argparse/argparse.hpp" "$scratch/include/argparse/argparse.hpp" &&
      fail "the fault $fault changed nothing"
    build "proctor-$fault" "$scratch" >/dev/null
    build "doctest-$fault" "$scratch" -DPROCTOR_PEER_DOCTEST=ON >/dev/null
    failed_cases "$work/proctor-$fault/tests" proctor >"$work/$fault.proctor.failed"
    failed_cases "$work/doctest-$fault/tests" doctest >"$work/$fault.doctest.failed"
    [[ -s $work/$fault.doctest.failed ]] || fail "the fault $fault fails nothing under doctest"
    diff -u "$work/$fault.doctest.failed" "$work/$fault.proctor.failed" ||
      fail "the fault $fault fails other cases under proctor"
    echo "fault $fault: the same $(wc -l <"$work/$fault.proctor.failed") test cases fail under both"
  done
fi

# ---- side by side ------------------------------------------------------------
wall() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
printf '\nargparse suite (247 test cases):\n'
printf '%-22s %12s %12s\n' "" "proctor" "doctest"
printf '%-22s %11ss %11ss\n' "build (2 jobs)" "$proctor_build" "$doctest_build"
printf '%-22s %11ss %11ss\n' "run, wall" "$(wall "$ours")" "$(wall "$theirs")"
echo "argparse under proctor::doctest: every check passed"
