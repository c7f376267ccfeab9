#!/usr/bin/env bash
# valgrind's memcheck over checked_test, whose workers it follows into
# every fork (no --trace-children needed: that is for exec). One log per
# process (--log-file=vg.%p):
#
#   1. --exit-on-first-error=yes --error-exitcode=99: the test that reads
#      uninitialised memory fails alone ("exited with status 99"), status
#      101, and its worker's log names it in the error's stack;
#   2. without --exit-on-first-error every test passes and the run exits 0:
#      the errors are only in the workers' logs. The leak is among them,
#      reported by the worker that ran the leaking test as it leaves at the
#      end of the run, with that test in the block's stack.
#
# The harness's own log is clean in both. WORK holds the gcc build of
# tests/tools/build.sh.
check=valgrind
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# == 1 ]] || fail "usage: valgrind.sh WORK"
work=$(cd "$1" && pwd)
build=$(tree_dir "$work" gcc)
out=$work/valgrind
need valgrind=valgrind

memcheck=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite)

# logs DIR: sorts the logs in DIR into the harness's (the process whose
# parent has no log) and the workers' (whose parent is the harness), and
# checks that the harness's is clean.
harness_log=""
worker_logs=()
logs() {
  local dir=$1 log pid parent harness_pid=""
  harness_log=""
  worker_logs=()
  declare -A parent_of=()
  for log in "$dir"/vg.*; do
    pid=${log##*/vg.}
    parent=$(sed -n 's/^==[0-9]*== Parent PID: \([0-9]*\)$/\1/p' "$log")
    [[ -n $parent ]] || fail "$log names no parent: $(head -5 "$log")"
    parent_of[$pid]=$parent
  done
  for pid in "${!parent_of[@]}"; do
    [[ -n ${parent_of[${parent_of[$pid]}]+set} ]] && continue
    [[ -z $harness_pid ]] || fail "two logs in $dir have parents without a log: $harness_pid $pid"
    harness_pid=$pid
  done
  [[ -n $harness_pid ]] || fail "no log of the harness in $dir: $(ls "$dir")"
  harness_log=$dir/vg.$harness_pid
  for pid in "${!parent_of[@]}"; do
    [[ $pid == "$harness_pid" ]] && continue
    [[ ${parent_of[$pid]} == "$harness_pid" ]] ||
      fail "vg.$pid's parent ${parent_of[$pid]} is not the harness $harness_pid"
    worker_logs+=("$dir/vg.$pid")
  done
  grep -q 'ERROR SUMMARY: 0 errors from 0 contexts' "$harness_log" ||
    fail "the harness's own log has errors: $(cat "$harness_log")"
}

# erring_logs DIR: the logs without a clean summary, as the README's "Running under other tools"
# tells to look for them; never the harness's.
erring_logs() {
  local listed
  listed=$(grep -L 'ERROR SUMMARY: 0 errors' "$1"/vg.* || true)
  [[ -n $listed ]] || fail "no log in $1 lacks a clean summary"
  grep -qxF "$harness_log" <<<"$listed" && fail "the harness's log is listed as erring"
  printf '%s\n' "$listed"
}

# the_log DIR TEXT...: the one worker log that holds every TEXT.
the_log() {
  local dir=$1 log found=()
  shift
  for log in "${worker_logs[@]}"; do
    local all=1 needle
    for needle in "$@"; do grep -qF -- "$needle" "$log" || all=0; done
    ((all)) && found+=("$log")
  done
  ((${#found[@]} == 1)) || fail "${#found[@]} worker logs in $dir hold: $*"
  printf '%s\n' "${found[0]}"
}

uninitialised="Conditional jump or move depends on uninitialised value(s)"
uninitialised_at="checked::proctor_detail_body_reads_uninitialised_memory() (checked_test.cc:"
leaked="32 bytes in 1 blocks are definitely lost"
leaked_at="checked::proctor_detail_body_leaks_a_block() (checked_test.cc:"

# 1. The erring test fails by itself.
rm -rf "$out"
mkdir -p "$out/first-error"
(
  cd "$out/first-error"
  run_suite 101 run.out "${memcheck[@]}" --exit-on-first-error=yes --log-file=vg.%p \
    "$build/checked_test" --test-threads 2
)
report=$out/first-error/run.out
expect_summary "$report" "test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"
# Its first line: a second one names the test its worker ran before, which
# depends on how the tests fell to the workers.
[[ $(block checked::reads_uninitialised_memory "$report" | head -n 1) == \
  "exited with status 99 before the test finished" ]] ||
  fail "reads_uninitialised_memory's block: $(block checked::reads_uninitialised_memory "$report")"
for test in adds_two_numbers leaks_a_block copies_a_string; do
  grep -qxF "test checked::$test ... ok" "$report" || fail "$test did not pass: $(cat "$report")"
done
logs "$out/first-error"
((${#worker_logs[@]} == 2)) ||
  fail "${#worker_logs[@]} worker logs, not 2"
log=$(the_log "$out/first-error" "$uninitialised" "$uninitialised_at")
grep -qxF "$log" <<<"$(erring_logs "$out/first-error")" || fail "$log is not among the erring logs"
ok "--exit-on-first-error: reads_uninitialised_memory failed alone, status 101, its error" \
  "in its worker's log; the harness's log is clean"

# 2. Errors only in the logs.
mkdir -p "$out/all-errors"
(
  cd "$out/all-errors"
  run_suite 0 run.out "${memcheck[@]}" --log-file=vg.%p "$build/checked_test" --test-threads 2
)
expect_summary "$out/all-errors/run.out" \
  "test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"
logs "$out/all-errors"
((${#worker_logs[@]} == 2)) || fail "${#worker_logs[@]} worker logs, not 2"
erring=$(erring_logs "$out/all-errors")
for needles in "$uninitialised|$uninitialised_at" "$leaked|$leaked_at"; do
  log=$(the_log "$out/all-errors" "${needles%%|*}" "${needles#*|}")
  grep -qE 'ERROR SUMMARY: [1-9][0-9]* errors' "$log" || fail "$log has no errors in its summary"
  grep -qxF "$log" <<<"$erring" || fail "$log is not among the erring logs"
done
ok "without it: status 0, and both errors in the workers' logs with the test in the stack"
