#!/usr/bin/env bash
# A sanitizer's finding fails the test that made it, with the report in
# that test's failure block, and no other test:
#
#   tests/tools/sanitizers.sh address WORK   memory_test under
#       -fsanitize=address,undefined with UBSAN_OPTIONS halt_on_error=1:
#       the heap buffer overflow and the signed overflow fail, each with its
#       own report; two tests pass. Without halt_on_error UBSan goes on:
#       the signed overflow passes, its report shown with --show-output
#   tests/tools/sanitizers.sh thread WORK    threads_test under
#       -fsanitize=thread with TSAN_OPTIONS halt_on_error=1: the racing test
#       fails with the race report; the test using an atomic and a plain
#       test pass. Without halt_on_error every test passes, and the worker
#       that saw the race says so on the harness's standard error as it
#       leaves
#
# Each suite runs in two workers and in one, the status is 101 and the
# counts are exact. WORK holds the builds of tests/tools/build.sh.
check=sanitizers
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# == 2 ]] || fail "usage: sanitizers.sh address|thread WORK"
kind=$1
work=$(cd "$2" && pwd)
check="sanitizers $kind"
build=$(tree_dir "$work" gcc)
out=$work/sanitizers-$kind
rm -rf "$out"
mkdir -p "$out"

# line_of TEXT FILE: the number of the one line of FILE that contains TEXT.
line_of() {
  local numbers
  numbers=$(grep -nF -- "$1" "$2" | cut -d: -f1)
  [[ $numbers =~ ^[0-9]+$ ]] || fail "$2 has not exactly one line with '$1': $numbers"
  printf '%s
' "$numbers"
}

# the_block NAME REPORT: NAME's failure block, which must not be empty.
the_block() {
  local text
  text=$(block "$1" "$2")
  [[ -n $text ]] || fail "$2 has no failure block for $1:"$'\n'"$(cat "$2")"
  printf '%s\n' "$text"
}

address() {
  local threads report overflow signed source=$suites/sanitizers/memory_test.cc
  local write_line sum_line
  write_line=$(line_of "buffer[size] = 'x';" "$source")
  sum_line=$(line_of "const int sum = large + runtime_value(1);" "$source")
  for threads in 2 1; do
    report=$out/memory-$threads.out
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      run_suite 101 "$report" "$build/memory_test" --test-threads "$threads"
    expect_summary "$report" \
      "test result: FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out;"
    grep -qxF 'test memory::fills_a_vector ... ok' "$report" || fail "fills_a_vector did not pass"
    grep -qxF 'test memory::joins_strings ... ok' "$report" || fail "joins_strings did not pass"

    overflow=$(the_block memory::overflows_a_heap_buffer "$report")
    expect_in "$overflow" "overflows_a_heap_buffer's block" \
      "ERROR: AddressSanitizer: heap-buffer-overflow" \
      "WRITE of size 1" \
      "in proctor_detail_body_overflows_a_heap_buffer" \
      "sanitizers/memory_test.cc:$write_line" \
      "SUMMARY: AddressSanitizer: heap-buffer-overflow" \
      "exited with status 1 before the test finished"
    expect_not_in "$overflow" "overflows_a_heap_buffer's block" "runtime error"

    signed=$(the_block memory::overflows_a_signed_integer "$report")
    expect_in "$signed" "overflows_a_signed_integer's block" \
      "sanitizers/memory_test.cc:$sum_line:" \
      "runtime error: signed integer overflow: 2147483647 + 1 cannot be represented in type 'int'" \
      "in proctor_detail_body_overflows_a_signed_integer" \
      "exited with status 1 before the test finished"
    expect_not_in "$signed" "overflows_a_signed_integer's block" "AddressSanitizer"
    ok "address,undefined with $threads worker(s): each report in its own test's block, status 101"
  done

  report=$out/memory-recover.out
  UBSAN_OPTIONS=halt_on_error=0 run_suite 101 "$report" "$build/memory_test" --show-output
  expect_summary "$report" \
    "test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"
  grep -qxF 'test memory::overflows_a_signed_integer ... ok' "$report" ||
    fail "without halt_on_error, overflows_a_signed_integer did not pass: $(cat "$report")"
  expect_in "$(the_block memory::overflows_a_signed_integer "$report")" \
    "overflows_a_signed_integer's output" "runtime error: signed integer overflow"
  ok "without halt_on_error: the signed overflow passes, its report in its output"
}

thread() {
  local threads report race runner source=$suites/sanitizers/threads_test.cc
  local racing_lines
  racing_lines=$(grep -nF -- '++counter;' "$source" | cut -d: -f1)
  # Some kernels lay out memory where ThreadSanitizer cannot map its
  # shadow ("FATAL: ThreadSanitizer: unexpected memory mapping"); without
  # address space randomisation it can.
  runner=()
  if ! TSAN_OPTIONS=halt_on_error=1 "$build/threads_test" --exact threads::runs_on_one_thread \
    >"$out/start.out" 2>&1; then
    if grep -q 'unexpected memory mapping' "$out/start.out"; then
      need setarch=util-linux
      runner=(setarch "$(uname -m)" -R)
      printf '%s: ThreadSanitizer needs setarch -R on this kernel\n' "$check"
      "${runner[@]}" true || skip "ThreadSanitizer cannot map its memory, and setarch -R is refused"
    else
      fail "threads_test does not start: $(cat "$out/start.out")"
    fi
  fi
  for threads in 2 1; do
    report=$out/threads-$threads.out
    TSAN_OPTIONS=halt_on_error=1 \
      run_suite 101 "$report" "${runner[@]}" "$build/threads_test" --test-threads "$threads"
    expect_summary "$report" \
      "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out;"
    grep -qxF 'test threads::counts_with_an_atomic ... ok' "$report" ||
      fail "counts_with_an_atomic did not pass"
    grep -qxF 'test threads::runs_on_one_thread ... ok' "$report" ||
      fail "runs_on_one_thread did not pass"
    race=$(the_block threads::races_on_a_plain_counter "$report")
    expect_in "$race" "races_on_a_plain_counter's block" \
      "WARNING: ThreadSanitizer: data race" \
      " proctor_detail_body_races_on_a_plain_counter " \
      "SUMMARY: ThreadSanitizer: data race" \
      "exited with status 66 before the test finished"
    local line found=""
    for line in $racing_lines; do
      grep -qF -- "sanitizers/threads_test.cc:$line " <<<"$race" && found=$line
    done
    [[ -n $found ]] || fail "the race report names neither line that increments: $racing_lines"
    ok "thread with $threads worker(s): the race report in the racing test's block, status 101"
  done

  report=$out/threads-recover.out
  TSAN_OPTIONS=halt_on_error=0 run_suite 0 "$report" "${runner[@]}" "$build/threads_test" \
    --test-threads 2
  expect_summary "$report" "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"
  [[ $(cat "$report.err") == "ThreadSanitizer: reported 1 warnings" ]] ||
    fail "without halt_on_error, standard error is not the racing worker's count: $(cat "$report.err")"
  ok "without halt_on_error: status 0, and the racing worker's count on standard error"
}

case $kind in
  address) address ;;
  thread) thread ;;
  *) fail "unknown sanitizer $kind" ;;
esac
