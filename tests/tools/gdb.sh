#!/usr/bin/env bash
# gdb stops at a breakpoint in a test's body, then lets the test finish:
#
#   1. in one process: --force-run-in-process behind the unstable gate;
#   2. in the worker: `set follow-fork-mode child` with one worker, where
#      gdb leaves the harness and follows the worker it forks.
#
# Both in batch mode, as a script would; the test passes after `continue`.
# WORK holds the gcc build of tests/tools/build.sh.
check=gdb
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# == 1 ]] || fail "usage: gdb.sh WORK"
work=$(cd "$1" && pwd)
build=$(tree_dir "$work" gcc)
out=$work/gdb
rm -rf "$out"
mkdir -p "$out"
need gdb=gdb

source_file=$suites/checked/checked_test.cc
line=$(grep -nF '// gdb stops here' "$source_file" | cut -d: -f1)
[[ $line =~ ^[0-9]+$ ]] || fail "no single line of $source_file says where gdb stops"

# debug NAME COMMAND... -- PROGRAM ARGS...: gdb in batch mode runs the
# gdb COMMANDs, sets the breakpoint, runs PROGRAM with ARGS, prints the
# backtrace where it stops and lets it go on. gdb's own output lands in
# $out/NAME.out; the suite's standard output and error go to
# $out/NAME.suite through the `run` command's redirection, since on one
# stream a harness that gdb detached from prints its "ok" in the middle of
# gdb's lines. The suite writes to a FIFO, so $out/NAME.suite is whole once
# every process of the suite has ended, also one that gdb left running.
debug() {
  local name=$1 status=0 commands=() fifo=$out/$1.fifo
  shift
  while [[ $1 != -- ]]; do
    commands+=(-ex "$1")
    shift
  done
  shift
  local program=$1 run=run arg
  shift
  for arg in "$@"; do
    run+=" $(printf '%q' "$arg")"
  done
  run+=" >$(printf '%q' "$fifo") 2>&1"
  mkfifo "$fifo"
  timeout 120 cat "$fifo" >"$out/$name.suite" &
  local reader=$!
  timeout 120 gdb -nx -batch "${commands[@]}" -ex "break checked_test.cc:$line" -ex "$run" \
    -ex bt -ex continue "$program" >"$out/$name.out" 2>&1 || status=$?
  if [[ $status != 0 ]]; then
    kill "$reader" 2>/dev/null || true
    fail "gdb exited with $status: $(cat "$out/$name.out")"
  fi
  wait "$reader" || fail "$name: the suite's output was not read whole"
}

# expect_stop NAME: gdb stopped in the body at the line, and the test then
# passed.
expect_stop() {
  local report=$out/$1.out
  grep -qE "Breakpoint 1, checked::proctor_detail_body_adds_two_numbers \(\) at .*/checked/checked_test\.cc:$line\$" \
    "$report" || fail "$1: gdb did not stop at checked_test.cc:$line: $(cat "$report")"
  grep -qE "^#0  checked::proctor_detail_body_adds_two_numbers \(\) at .*checked_test\.cc:$line\$" \
    "$report" || fail "$1: the backtrace does not start in the test's body: $(cat "$report")"
  grep -qE '^#1  .* in proctor::run_body' "$report" ||
    fail "$1: the body was not called by proctor::run_body: $(cat "$report")"
  expect_summary "$out/$1.suite" "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out;"
}

PROCTOR_UNSTABLE=1 debug in-process -- "$build/checked_test" --exact checked::adds_two_numbers -Z unstable-options --force-run-in-process
expect_stop in-process
grep -qE '^\[Inferior 1 \(process [0-9]+\) exited normally\]$' "$out/in-process.out" ||
  fail "in-process: the suite did not exit normally: $(cat "$out/in-process.out")"
ok "in one process: stopped at checked_test.cc:$line in the test's body; the test passed"

debug worker 'set follow-fork-mode child' -- "$build/checked_test" --exact checked::adds_two_numbers --test-threads 1
expect_stop worker
grep -qE '^\[Detaching after fork from parent process [0-9]+\]$' "$out/worker.out" ||
  fail "worker: gdb did not follow the worker: $(cat "$out/worker.out")"
grep -qE '^\[Inferior 2 \(process [0-9]+\) exited normally\]$' "$out/worker.out" ||
  fail "worker: the worker did not exit normally: $(cat "$out/worker.out")"
ok "in the worker (follow-fork-mode child): stopped at the same line; the test passed"
