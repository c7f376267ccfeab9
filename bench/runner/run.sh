#!/usr/bin/env bash
# The runner benchmark: the same suites under GoogleTest, Catch2, doctest and
# proctor. See bench/runner/README.md.
#
#   bench/runner/run.sh [ROUNDS]        (default 5)
#
# Environment:
#   RUNNER_BENCH_JOBS             build parallelism (default 2)
#   RUNNER_BENCH_PER_TEST_SAMPLE  how many tests of the trivial suite the
#                                 one-process-per-test GoogleTest runs start:
#                                 an evenly spread sample (every 5000/N-th
#                                 test) whose wall time is scaled to 5000
#                                 (default 1000; 5000 runs them all, about
#                                 45 s a round on 2 loaded cores)
#   RUNNER_BENCH_RSS_RUNS         traced runs per program for the peak RSS
#                                 (default 3; the highest is reported)
#   RUNNER_BENCH_SUITES           the suites to build and measure, among
#                                 trivial cpu output puts printf cout large
#                                 (default all); the targets of the suites
#                                 left out are not checked
#
# Builds bench/runner into build/bench-runner (Release, -O2): the suites of
# every framework found, proctor's only when the tree has proctor::main.
# Then, round after round, runs every program of every suite once, in an
# order that rotates each round, after one warm-up round; each run has a
# fixed environment, standard input /dev/null, and standard output and error
# on pipes that the meter drains. Every run must exit 0 and report the
# suite's test count (a run of fewer tests is an error, exit 2). Peak RSS
# comes from separate runs in which the meter reads the program's own VmHWM
# at its exit, so forked workers are not counted in it.
#
# Exits 1 when proctor was built and misses a target, 2 when the benchmark
# itself fails; the report and raw samples are in build/bench-runner/results.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
cd "$root"
rounds=${1:-5}
jobs=${RUNNER_BENCH_JOBS:-2}
rss_runs=${RUNNER_BENCH_RSS_RUNS:-3}
per_test_sample=${RUNNER_BENCH_PER_TEST_SAMPLE:-1000}
for n in "$rounds" "$jobs" "$rss_runs" "$per_test_sample"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/runner/run.sh [ROUNDS]" >&2; exit 2; }
done
all_suites=(trivial cpu output puts printf cout large)
read -r -a chosen <<<"${RUNNER_BENCH_SUITES:-${all_suites[*]}}"
for suite in "${chosen[@]}"; do
  [[ " ${all_suites[*]} " == *" $suite "* ]] ||
    { echo "run.sh: no suite $suite (RUNNER_BENCH_SUITES: ${all_suites[*]})" >&2; exit 2; }
done
chose() { [[ " ${chosen[*]} " == *" $1 "* ]]; }
out=build/bench-runner
bin=$root/$out/bin
results=$out/results

log() { printf '%s\n' "$*" >&2; }

# --- Peers --------------------------------------------------------------------
need_packages "runner bench" libgtest-dev catch2 doctest-dev

# --- Build ----------------------------------------------------------------------
mkdir -p "$out"
log "runner bench: building in $out (-j$jobs)"
if ! cmake -S bench/runner -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$out/configure.log" 2>&1; then
  tail -n 50 "$out/configure.log" >&2
  exit 2
fi
mapfile -t frameworks <"$out/frameworks.txt"
# Only the programs of the chosen suites are built.
targets=(meter burn_probe)
for suite in "${chosen[@]}"; do
  if [[ $suite == large ]]; then
    [[ " ${frameworks[*]} " == *" proctor "* ]] && targets+=(proctor_large)
    continue
  fi
  for framework in "${frameworks[@]}"; do targets+=("${framework}_$suite"); done
done
if ! cmake --build "$out" --parallel "$jobs" --target "${targets[@]}" >"$out/build.log" 2>&1; then
  tail -n 50 "$out/build.log" >&2
  exit 2
fi
[[ " ${frameworks[*]} " == *" gtest "* ]] || { log "runner bench: GoogleTest, the reference, was not built"; exit 2; }
have_proctor=0
[[ " ${frameworks[*]} " == *" proctor "* ]] && have_proctor=1
meter=$bin/meter

rm -rf "$results"
mkdir -p "$results/tails"

# --- Programs ---------------------------------------------------------------------
suites=()
for suite in "${chosen[@]}"; do [[ $suite == large ]] || suites+=("$suite"); done
declare -A expected=([trivial]=5000 [cpu]=100 [output]=1000 [puts]=1000 [printf]=1000
                     [cout]=1000 [large]=100000)
declare -A suite_title=([trivial]="(a) 5,000 trivial tests"
                        [cpu]="(b) 100 tests of ~10 ms CPU"
                        [output]="(c) 1,000 tests writing 100 KiB each"
                        [puts]="(e) 1,000 tests x 100 lines of 1 KiB, puts"
                        [printf]="(f) 1,000 tests x 1,280 lines of 80 bytes, printf"
                        [cout]="(g) 1,000 tests x 1,280 lines of 80 bytes, std::cout")

# The one-process-per-test runs: one --gtest_filter per test, two at a time.
total=${expected[trivial]}
((per_test_sample <= total)) || per_test_sample=$total
step=$((total / per_test_sample))
filters=$results/gtest_trivial.filters
awk -v step="$step" '(NR - 1) % step == 0' "$out/gtest_trivial.filters" >"$filters"
per_test_count=$(wc -l <"$filters")
per_test_scale=$(awk -v t="$total" -v n="$per_test_count" 'BEGIN {print t / n}')

labels_of() { # SUITE
  local -a l=("${frameworks[@]}")
  [[ $1 == trivial ]] && l+=(gtest-per-test)
  echo "${l[@]}"
}

# command_of SUITE LABEL -> the array cmd
command_of() {
  if [[ $2 == gtest-per-test ]]; then
    cmd=(xargs -P2 -d '\n' -n1 -a "$root/$filters" "$bin/gtest_trivial")
  elif [[ $2 == proctor-list ]]; then
    cmd=("$bin/proctor_$1" --list)
  else
    cmd=("$bin/$2_$1")
  fi
}

# verify SUITE LABEL STATUS COUNT TAIL: the run passed every test of the suite.
verify() {
  local suite=$1 label=$2 status=$3 count=$4 tail=$5 n=${expected[$1]} ok=1
  [[ $status == 0 ]] || ok=0
  case $label in
    gtest) grep -qxF "[  PASSED  ] $n tests." "$tail.out" || ok=0 ;;
    catch2) grep -qxF "All tests passed ($n assertions in $n test cases)" "$tail.out" || ok=0 ;;
    doctest) grep -qxF "[doctest] test cases: $n | $n passed | 0 failed | 0 skipped" "$tail.out" || ok=0 ;;
    proctor) grep -qE "^test result: ok\. $n passed; 0 failed; " "$tail.out" || ok=0 ;;
    proctor-list) grep -qxF "$n tests, 0 benchmarks" "$tail.out" || ok=0 ;;
    gtest-per-test) [[ $count == "$per_test_count" ]] || ok=0 ;;
  esac
  if ((!ok)); then
    log "runner bench: $label on the $suite suite did not pass all $n tests (exit status $status);"
    log "  the end of its output is in $tail.out and $tail.err:"
    tail -n 5 "$tail.out" "$tail.err" >&2 || true
    exit 2
  fi
}

run_env=(env -i "PATH=/usr/bin:/bin" "HOME=${HOME:-/root}")

# measure SUITE LABEL [METER OPTIONS] -> "WALL_NS STATUS TREE_KIB SELF_KIB"
measure() {
  local suite=$1 label=$2
  shift 2
  local tail=$results/tails/$suite.$label
  local -a cmd opts=(-t "$tail")
  [[ $label == gtest-per-test ]] && opts+=(-c "[  PASSED  ] 1 test.")
  command_of "$suite" "$label"
  local line wall status tree self count
  line=$("${run_env[@]}" "$meter" "${opts[@]}" "$@" -- "${cmd[@]}")
  read -r wall status tree self count <<<"$line"
  verify "$suite" "$label" "$status" "$count" "$tail"
  echo "$wall $status $tree $self"
}

# --- Wall time --------------------------------------------------------------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
burn_us=$("$bin/burn_probe")
samples=$results/samples.tsv
: >"$samples"
log "runner bench: ${frameworks[*]}; $rounds rounds after 1 warm-up round"
start=$SECONDS
for ((round = 0; round <= rounds; round++)); do
  for suite in "${suites[@]}"; do
    read -r -a labels <<<"$(labels_of "$suite")"
    k=${#labels[@]}
    for ((i = 0; i < k; i++)); do
      label=${labels[(i + round) % k]}
      result=$(measure "$suite" "$label")
      read -r wall status tree _ <<<"$result"
      # Round 0 warms the caches and is not counted.
      ((round == 0)) || printf '%s\t%s\t%d\t%s\t%s\t%s\n' \
        "$suite" "$label" "$round" "$wall" "$status" "$tree" >>"$samples"
    done
  done
  log "runner bench: round $round done ($((SECONDS - start)) s)"
done

# --- The large suite: proctor alone -------------------------------------------------
large=$results/large.tsv
: >"$large"
if ((have_proctor)) && chose large; then
  log "runner bench: the large suite (100,000 tests), $rounds runs and as many listings"
  for ((round = 0; round <= rounds; round++)); do
    for label in proctor proctor-list; do
      read -r wall _ <<<"$(measure large "$label")"
      ((round == 0)) || printf '%s\t%s\n' "$label" "$wall" >>"$large"
    done
  done
  for ((run = 0; run < rss_runs; run++)); do
    read -r _ _ _ self <<<"$(measure large proctor -r)"
    printf 'rss\t%s\n' "$self" >>"$large"
  done
fi

# --- Peak RSS ----------------------------------------------------------------------
rss=$results/rss.tsv
: >"$rss"
log "runner bench: $rss_runs traced runs per program for the peak RSS"
for ((run = 0; run < rss_runs; run++)); do
  for suite in "${suites[@]}"; do
    for label in "${frameworks[@]}"; do
      result=$(measure "$suite" "$label" -r)
      read -r _ _ _ self <<<"$result"
      [[ $self =~ ^[0-9]+$ ]] || { log "runner bench: no VmHWM for $label on $suite"; exit 2; }
      printf '%s\t%s\t%s\n' "$suite" "$label" "$self" >>"$rss"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- Statistics ---------------------------------------------------------------------
median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
scale_of() { if [[ $1 == gtest-per-test ]]; then echo "$per_test_scale"; else echo 1; fi; }
# wall_ms SUITE LABEL: the median wall time in ms, scaled for a sample.
wall_ms() {
  awk -F'\t' -v s="$1" -v l="$2" -v k="$(scale_of "$2")" \
    '$1 == s && $2 == l {print $4 * k / 1e6}' "$samples" | median
}
# paired SUITE NUM DEN: the median over rounds of NUM's wall over DEN's.
paired() {
  awk -F'\t' -v s="$1" -v a="$2" -v b="$3" -v ka="$(scale_of "$2")" -v kb="$(scale_of "$3")" '
    $1 == s && $2 == a {x[$3] = $4 * ka}
    $1 == s && $2 == b {y[$3] = $4 * kb}
    END {for (r in x) if (r in y) print x[r] / y[r]}' "$samples" | median
}
rss_mib() { awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l && $3 > m {m = $3} END {printf "%.1f", m / 1024}' "$rss"; }
tree_mib() { awk -F'\t' -v s="$1" -v l="$2" '$1 == s && $2 == l {print $6}' "$samples" | median | awk '{printf "%.1f", $1 / 1024}'; }

declare -A name=([gtest]="GoogleTest $(version libgtest-dev)" [catch2]="Catch2 $(version catch2)"
                 [doctest]="doctest $(version doctest-dev)" [proctor]="proctor")
if ((per_test_count == total)); then
  name[gtest-per-test]="GoogleTest, one process per test, 2 at a time"
else
  name[gtest-per-test]="GoogleTest, one process per test, 2 at a time ($per_test_count-test sample, scaled x$per_test_scale)"
fi

# --- Report ----------------------------------------------------------------------------
report=$results/report.md
missed=0
check() { # WHAT VALUE OP LIMIT
  if awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN {exit !(op == "<=" ? v <= l : op == ">=" ? v >= l : v < l)}'; then
    echo "- $1: $2 (target $3 $4): met"
  else
    echo "- $1: $2 (target $3 $4): MISSED"
    missed=1
  fi
}
{
  echo "proctor runner benchmark, $(date -u +%Y-%m-%d); rounds: $rounds after 1 warm-up, programs interleaved"
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r);" \
    "load average $load_before before, $load_after after"
  echo "one burn of the cpu suite: $((burn_us / 1000)).$(printf '%03d' $((burn_us % 1000))) ms CPU (median of 21)"
  echo
  echo "| suite | framework | wall median (ms) | x GoogleTest in-process | peak RSS, own (MiB) | peak RSS, largest in tree (MiB) |"
  echo "|---|---|---:|---:|---:|---:|"
  for suite in "${suites[@]}"; do
    read -r -a labels <<<"$(labels_of "$suite")"
    for label in "${labels[@]}"; do
      own="-"
      [[ $label == gtest-per-test ]] || own=$(rss_mib "$suite" "$label")
      printf '| %s | %s | %.1f | %.3f | %s | %s |\n' "${suite_title[$suite]}" "${name[$label]}" \
        "$(wall_ms "$suite" "$label")" "$(paired "$suite" "$label" gtest)" "$own" "$(tree_mib "$suite" "$label")"
    done
  done
  echo
  echo "wall: fork to exit and end of output, stdout and stderr drained pipes; ratios: median of per-round ratios;"
  echo "peak RSS, own: the highest VmHWM of the process itself at exit over the traced runs ($rss_runs; forked workers not included);"
  echo "largest in tree: median ru_maxrss from wait4, the largest single process among it and its waited-for children."
  if ((have_proctor)) && chose large; then
    large_ms=$(awk -F'\t' '$1 == "proctor" {print $2 / 1e6}' "$large" | median)
    list_ms=$(awk -F'\t' '$1 == "proctor-list" {print $2 / 1e6}' "$large" | median)
    large_rss=$(awk -F'\t' '$1 == "rss" && $2 > m {m = $2} END {printf "%.1f", m / 1024}' "$large")
    echo
    echo "| (d) 100,000 trivial tests (10 files of 10,000), proctor | wall median (ms) | peak RSS, own (MiB) |"
    echo "|---|---:|---:|"
    printf '| run | %.1f | %s |\n' "$large_ms" "$large_rss"
    printf '| --list | %.1f | |\n' "$list_ms"
  fi
  echo
  if ((have_proctor)); then
    echo "Targets:"
    if chose trivial; then
      check "(a) proctor / GoogleTest in-process" "$(printf '%.3f' "$(paired trivial proctor gtest)")" "<=" 1.2
      check "(a) GoogleTest one process per test x2 / proctor" \
        "$(printf '%.1f' "$(paired trivial gtest-per-test proctor)")" ">=" 10
    fi
    if chose cpu; then
      check "(b) proctor / GoogleTest in-process" "$(printf '%.3f' "$(paired cpu proctor gtest)")" "<=" 0.55
    fi
    if chose output; then
      check "(c) proctor / GoogleTest in-process" "$(printf '%.3f' "$(paired output proctor gtest)")" "<=" 1.0
      check "(c) proctor harness peak RSS (MiB)" "$(rss_mib output proctor)" "<" 32
    fi
    if chose large; then
      check "(d) proctor, 100,000 tests: wall (ms)" "$(printf '%.1f' "$large_ms")" "<" 1500
      check "(d) proctor, 100,000 tests: harness peak RSS (MiB)" "$large_rss" "<" 32
      check "(d) proctor, 100,000 tests: --list wall (ms)" "$(printf '%.1f' "$list_ms")" "<" 300
    fi
    for suite in puts printf cout; do
      chose "$suite" || continue
      check "${suite_title[$suite]%%)*}) proctor / GoogleTest in-process" \
        "$(printf '%.3f' "$(paired "$suite" proctor gtest)")" "<=" 1.0
    done
  else
    echo "proctor: absent (this tree has no proctor::main); the peers were measured, no target checked."
  fi
} >"$report"
cat "$report"
exit "$missed"
