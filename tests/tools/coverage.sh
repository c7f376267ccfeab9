#!/usr/bin/env bash
# Coverage through the workers: examples/tools/coverage's suite runs three
# times, and each run must find exactly the same lines covered:
#
#   1. in one process (--force-run-in-process, behind the unstable gate),
#      where the last test's exit(3) ends the run;
#   2. in two workers (--test-threads 2): the worker of the exiting test
#      writes its counters through the runtime's exit handlers, the other
#      when the harness dismisses it at the end;
#   3. in one worker, shuffled so that the exiting test comes first: a fresh
#      worker takes its place and runs the other five.
#
# The lines left uncovered must be exactly those marked "// not covered"
# in the sources, so a run that lost counters cannot pass by losing the
# same ones twice. Then twice without the exiting test, whose exit handlers
# no longer write anything: in one process, where the harness writes the
# counters as it ends, and in two workers. Both must cover the same lines,
# all but the ones that only the exiting test reaches.
#
#   tests/tools/coverage.sh gcc WORK     g++ --coverage, read with gcovr:
#       inventory_test, line coverage equal (code that runs before the
#       workers start is counted again by each worker); and
#       inventory_counts_test, linked with gcov's reset, every count equal
#   tests/tools/coverage.sh clang WORK   clang source-based coverage, read
#       with llvm-profdata and llvm-cov: every count equal
#
# WORK holds the builds of tests/tools/build.sh.
check=coverage
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# == 2 ]] || fail "usage: coverage.sh gcc|clang WORK"
flavour=$1
work=$(cd "$2" && pwd)
check="coverage $flavour"
build=$(tree_dir "$work" "$flavour")
sources=("$suites/coverage/inventory.cc" "$suites/coverage/inventory_test.cc")

case $flavour in
  gcc) need gcovr=gcovr python3=python3 ;;
  clang) need llvm-profdata-14=llvm-14 llvm-cov-14=llvm-14 python3=python3 ;;
  *) fail "unknown flavour $flavour" ;;
esac

# run NAME STATUS ARGS...: one run of $suite from zeroed counters; its
# report in $out/NAME.out, its total in $out/NAME.total and its line
# coverage in $out/NAME.lines.
run() {
  local name=$1 status=$2
  shift 2
  case $flavour in
    gcc)
      local objects
      objects=$build/CMakeFiles/$(basename "$suite").dir
      find "$objects" -name '*.gcda' -delete
      run_suite "$status" "$out/$name.out" "$suite" "$@"
      gcovr --root "$suites" --filter "$suites/coverage/" --json "$out/$name.json" \
        --print-summary "$objects" >"$out/$name.summary" 2>"$out/$name.gcovr.err" ||
        fail "gcovr failed: $(cat "$out/$name.gcovr.err")"
      grep '^lines: ' "$out/$name.summary" >"$out/$name.total"
      python3 "$tools_dir/coverage_lines.py" gcovr "$suites" "$out/$name.json" >"$out/$name.lines"
      ;;
    clang)
      LLVM_PROFILE_FILE="$out/$name-%p.profraw" run_suite "$status" "$out/$name.out" "$suite" "$@"
      llvm-profdata-14 merge -sparse -o "$out/$name.profdata" "$out/$name"-*.profraw
      llvm-cov-14 report "$suite" -instr-profile="$out/$name.profdata" "${sources[@]}" \
        >"$out/$name.summary"
      grep '^TOTAL ' "$out/$name.summary" >"$out/$name.total"
      llvm-cov-14 show "$suite" -instr-profile="$out/$name.profdata" "${sources[@]}" \
        >"$out/$name.show"
      python3 "$tools_dir/coverage_lines.py" llvm-cov "$suites" "$out/$name.show" >"$out/$name.lines"
      ;;
  esac
}

covered_lines() { awk '$3 > 0 { print $1, $2 }' "$1"; }

# check_suite NAME lines|counts: every check above on $build/NAME; with
# "counts", the runs must agree on every line's count, not only on which
# lines are covered.
check_suite() {
  suite=$build/$1
  local compare=$2 name
  out=$work/coverage-$flavour/$1
  rm -rf "$out"
  mkdir -p "$out"
  local all="test result: FAILED. 4 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out;"
  local open="test result: FAILED. 4 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out;"

  run in-process 3 -Z unstable-options --force-run-in-process
  grep -qxF 'test inventory::taking_some_leaves_the_rest ... FAILED' "$out/in-process.out" ||
    fail "$1 in one process: taking_some_leaves_the_rest did not fail: $(cat "$out/in-process.out")"
  run workers 101 --test-threads 2
  expect_summary "$out/workers.out" "$all"
  expect_in "$(block inventory::zz_closing_the_shop_exits "$out/workers.out")" \
    "the exiting test's block" "exited with status 3 before the test finished"
  if [[ $flavour == clang ]]; then
    # "%p" names a file per process: the harness's, and one for each of
    # the two workers, which their death-test children append to while the
    # worker waits. One shared file let a child and the other worker's
    # exit write into it at once.
    local files
    files=$(find "$out" -name 'workers-*.profraw' | wc -l)
    ((files == 3)) || fail "$1 in two workers: $files raw profiles, not the harness's and one per worker"
  fi
  run replaced 101 --test-threads 1 -Z unstable-options --shuffle-seed 13
  local first
  first=$(grep -m1 '^test ' "$out/replaced.out")
  [[ $first == 'test inventory::zz_closing_the_shop_exits ... FAILED' ]] ||
    fail "shuffle seed 13 no longer starts with the exiting test (first: $first); pick another"
  expect_summary "$out/replaced.out" "$all"
  run staying-open 101 -Z unstable-options --force-run-in-process --skip zz_closing
  expect_summary "$out/staying-open.out" "$open"
  run staying-open-workers 101 --test-threads 2 --skip zz_closing
  expect_summary "$out/staying-open-workers.out" "$open"
  ok "$1: statuses 3 in one process and 101 in workers, and the counts of each report"

  # Lines that are not code have no count and are not in the lists.
  python3 "$tools_dir/coverage_lines.py" marked "$suites" "${sources[@]}" >"$out/marked"
  [[ -s $out/marked ]] || fail "no line of the sources is marked as not covered"
  awk '$3 == 0 { print $1, $2 }' "$out/in-process.lines" >"$out/in-process.uncovered"
  diff -u "$out/marked" "$out/in-process.uncovered" >"$out/uncovered.diff" ||
    fail "$1 in one process: the uncovered lines are not the marked ones:"$'\n'"$(cat "$out/uncovered.diff")"
  local covered
  covered=$(covered_lines "$out/in-process.lines" | wc -l)
  ((covered >= 20)) || fail "$1 in one process: only $covered lines are covered"

  for name in workers replaced; do
    diff -u "$out/in-process.total" "$out/$name.total" >"$out/$name.total.diff" ||
      fail "$1 $name: the total differs from one process:"$'\n'"$(cat "$out/$name.total.diff")"
    if [[ $compare == counts ]]; then
      diff -u "$out/in-process.lines" "$out/$name.lines" >"$out/$name.diff" ||
        fail "$1 $name: counts differ from one process:"$'\n'"$(cat "$out/$name.diff")"
    else
      diff -u <(covered_lines "$out/in-process.lines") <(covered_lines "$out/$name.lines") \
        >"$out/$name.diff" ||
        fail "$1 $name: line coverage differs from one process:"$'\n'"$(cat "$out/$name.diff")"
    fi
  done
  ok "$1: $covered lines covered and exactly the $(wc -l <"$out/marked") marked ones not," \
    "the same $compare in one process, in two workers and with a replaced worker" \
    "($(tr -s ' ' <"$out/in-process.total"))"

  # Without the exiting test: the same lines in one process and in
  # workers, and only lines of the exiting test's own path uncovered.
  diff -u <(covered_lines "$out/staying-open.lines") \
    <(covered_lines "$out/staying-open-workers.lines") >"$out/staying-open.diff" ||
    fail "$1 without the exiting test: workers cover other lines than one process:"$'\n'"$(cat "$out/staying-open.diff")"
  comm -23 <(covered_lines "$out/in-process.lines") <(covered_lines "$out/staying-open.lines") \
    >"$out/exit-only"
  [[ -s $out/exit-only ]] || fail "$1: leaving out the exiting test left every line covered"
  local file number text
  while read -r file number; do
    text=$(sed -n "${number}p" "$suites/$file")
    [[ $text == *close_the_shop* || $text == *'"low"'* || $text == *zz_closing* ]] ||
      fail "$1 without the exiting test: $file:$number went uncovered too: $text"
  done <"$out/exit-only"
  ok "$1 without the exiting test: the same $(covered_lines "$out/staying-open.lines" | wc -l)" \
    "lines covered in one process and in workers; only the exiting test's $(wc -l <"$out/exit-only") not"
}

export PROCTOR_UNSTABLE=1
case $flavour in
  gcc)
    check_suite inventory_test lines
    check_suite inventory_counts_test counts
    ;;
  clang) check_suite inventory_test counts ;;
esac
