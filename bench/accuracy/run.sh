#!/usr/bin/env bash
# How closely proctor's benchmark timer agrees with Google Benchmark, and how
# stable its median is. See bench/accuracy/README.md.
#
#   bench/accuracy/run.sh [ROUNDS]     (default 5; ACCURACY_ROUNDS works too)
#
# Builds bench/accuracy in build/accuracy at -O2 (installing Debian's
# libbenchmark-dev when missing), then, ROUNDS times, times every kernel
# once with proctor (one full measurement, default settings) and once with
# Google Benchmark (its median aggregate of 30 repetitions of at least
# 0.05 s, wall time; ACCURACY_GBENCH_REPETITIONS, ACCURACY_GBENCH_MIN_TIME),
# the two interleaved and their order alternating from round to round. Each
# side's figure is the median of its rounds; the ratio is the median of the
# per-round ratios proctor / Google Benchmark. Then proctor measures the
# stability kernel (add_1000; ACCURACY_STABILITY_KERNEL) five times in a row.
#
# Google Benchmark's repetitions are short so that its median, like
# proctor's, is made of many short spans: a repetition's figure is the mean
# over all of it, and at its default length (0.5 s) each mean absorbs
# whatever else a shared machine runs meanwhile.
#
# Targets: each kernel but the empty one within 10% of Google Benchmark;
# the empty closure under 1 ns per iteration; the five medians of the
# stability kernel within 5% of their median (max - min). Exits 1 when one
# is missed. Timings on a loaded machine are noisy: the load average is
# printed with the results.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
cd "$root"
rounds=${1:-${ACCURACY_ROUNDS:-5}}
gbench_repetitions=${ACCURACY_GBENCH_REPETITIONS:-30}
gbench_min_time=${ACCURACY_GBENCH_MIN_TIME:-0.05}
stability_kernel=${ACCURACY_STABILITY_KERNEL:-add_1000}
out=build/accuracy
kernels=(empty add_100 add_1000 memcpy_1k memcpy_64k)

log() { printf '%s\n' "$*" >&2; }

if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  log "accuracy: ROUNDS must be a positive count, not '$rounds'"
  exit 2
fi

# --- Tools ------------------------------------------------------------------
need_packages "accuracy" libbenchmark-dev jq cmake ninja-build g++

# --- Build ------------------------------------------------------------------
log "accuracy: building in $out"
cmake -S bench/accuracy -B "$out" -G Ninja >/dev/null
cmake --build "$out" -j2 >/dev/null
proctor_bin=$out/proctor_accuracy
gbench_bin=$out/gbench_accuracy

# --- Helpers ----------------------------------------------------------------
# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) exit 1
    if (NR % 2) printf "%.6f\n", v[(NR + 1) / 2]
    else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
  }'
}

# proctor's median ns/iter of one measurement of kernel $1.
proctor_ns() {
  "$proctor_bin" "$1" 1 | cut -f2
}

# Google Benchmark's median real time (ns/iter) over the repetitions of $1.
gbench_ns() {
  "$gbench_bin" --benchmark_filter="^$1(/|\$)" --benchmark_repetitions="$gbench_repetitions" \
    --benchmark_min_time="$gbench_min_time" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | select(.aggregate_name == "median")
           | if .time_unit == "ns" then .real_time else error("unit \(.time_unit)") end'
}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- Rounds -----------------------------------------------------------------
for ((round = 1; round <= rounds; ++round)); do
  log "accuracy: round $round of $rounds"
  for kernel in "${kernels[@]}"; do
    if ((round % 2)); then
      proctor_ns "$kernel" >>"$results/$kernel.proctor"
      gbench_ns "$kernel" >>"$results/$kernel.gbench"
    else
      gbench_ns "$kernel" >>"$results/$kernel.gbench"
      proctor_ns "$kernel" >>"$results/$kernel.proctor"
    fi
  done
done

# --- Stability --------------------------------------------------------------
log "accuracy: five measurements of $stability_kernel"
"$proctor_bin" "$stability_kernel" 5 | cut -f2 >"$results/stability"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- Report -----------------------------------------------------------------
missed=0
printf 'machine: %s cores, load average %s before, %s after (1, 5, 15 min)\n' \
  "$(nproc)" "$load_before" "$load_after"
printf 'rounds: %s; a round: one proctor measurement, and Google Benchmark'"'"'s median of %s repetitions of %s s\n\n' \
  "$rounds" "$gbench_repetitions" "$gbench_min_time"
printf '%-11s %14s %14s %7s %15s  %s\n' kernel 'proctor ns' 'gbench ns' ratio 'round ratios' target
for kernel in "${kernels[@]}"; do
  p=$(median <"$results/$kernel.proctor")
  g=$(median <"$results/$kernel.gbench")
  ratio=-
  range=-
  if [[ $kernel == empty ]]; then
    # Google Benchmark may time its empty loop as (next to) nothing, so the
    # empty closure has an absolute target and no ratio.
    verdict=$(awk -v p="$p" 'BEGIN { print (p < 1 ? "met (< 1 ns)" : "MISSED (< 1 ns)") }')
  else
    # The two figures of a round are taken seconds apart, under much the
    # same load and clock speed: the ratio is the median of the rounds'.
    paste "$results/$kernel.proctor" "$results/$kernel.gbench" |
      awk '{ printf "%.6f\n", $1 / $2 }' >"$results/$kernel.ratio"
    ratio=$(median <"$results/$kernel.ratio" | awk '{ printf "%.3f", $1 }')
    range=$(sort -g "$results/$kernel.ratio" |
      awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r >= 0.9 && r <= 1.1 ? "met (within 10%)" : "MISSED (within 10%)") }')
  fi
  [[ $verdict == MISSED* ]] && missed=1
  printf '%-11s %14.3f %14.3f %7s %15s  %s\n' "$kernel" "$p" "$g" "$ratio" "$range" "$verdict"
done

printf '\nstability: five proctor measurements of %s (ns/iter)\n' "$stability_kernel"
m=$(median <"$results/stability")
read -r lo hi < <(sort -g "$results/stability" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }')
spread=$(awk -v lo="$lo" -v hi="$hi" -v m="$m" 'BEGIN { printf "%.2f", (hi - lo) / m * 100 }')
printf '  %s\n' "$(tr '\n' ' ' <"$results/stability")"
verdict=$(awk -v s="$spread" 'BEGIN { print (s <= 5 ? "met (within 5%)" : "MISSED (within 5%)") }')
[[ $verdict == MISSED* ]] && missed=1
width=$(awk -v lo="$lo" -v hi="$hi" 'BEGIN { print hi - lo }')
printf '  median %.3f, max - min %.3f ns = %s%% of the median: %s\n' "$m" "$width" "$spread" \
  "$verdict"

exit "$missed"
