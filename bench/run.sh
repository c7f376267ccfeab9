#!/usr/bin/env bash
# The start-up benchmark of proctor. See the README's "Benchmark" section.
#
#   bench/run.sh [ROUNDS]        (default 500; BENCH_ROUNDS works too)
#
# Builds the release proctor (cmake --preset release) and, in build/bench,
# the timing driver, the limit anchors and the empty suites of GoogleTest,
# Catch2 and doctest; checks that every limit anchor writes exactly the bytes
# proctor writes; then measures, for each case and program:
#   - the median wall time of a whole process (fork + exec + wait4, standard
#     output a pipe that the driver drains), the programs of a case run
#     interleaved round after round;
#   - its ratio to the limit, the median of the ratios taken round by round;
#   - instructions (Ir) under valgrind --tool=callgrind, dynamic loader and
#     libc start-up included, standard output /dev/null;
#   - the median peak RSS (ru_maxrss from wait4) and the file size;
# and proctor's instructions per argument for many filters and --skip pairs.
# Every run sees the same fixed environment (PATH and HOME, plus the case's
# own variables), never the caller's.
#
# Exits 1 when proctor misses a target: wall time at most 1.10x the limit,
# instructions at most 1.5x the limit, in every case; per-argument costs at
# 1,000 and 100,000 arguments within 10% of each other.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds=${1:-${BENCH_ROUNDS:-500}}
warmup=20
out=build/bench
bin=$out/bin
results=$out/results

log() { printf '%s\n' "$*" >&2; }

# --- Tools and peers --------------------------------------------------------
missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
for pkg in libgtest-dev catch2 doctest-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$pkg")
done
if ((${#missing[@]})); then
  log "bench: installing ${missing[*]}"
  if [[ $(id -u) == 0 ]]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
  else
    log "bench: not root; install ${missing[*]} first"
    exit 2
  fi
fi

# --- Build ------------------------------------------------------------------
log "bench: building the release proctor"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
log "bench: building the anchors and peers in $out"
cmake --preset release -B "$out" -DPROCTOR_BENCH=ON >/dev/null
cmake --build "$out" >/dev/null

# Every program is started through $bin by its short name, which is its
# argv[0] and what proctor's help shows.
rm -rf "$bin" "$results"
mkdir -p "$bin" "$results"
ln -s "$root/build/release/src/main/proctor" "$bin/proctor"
for anchor in limit limit_term limit_color limit_list limit_help limit_json; do
  [[ -x $out/bench/$anchor ]] || { log "bench: $anchor was not built"; exit 2; }
  ln -s "$root/$out/bench/$anchor" "$bin/$anchor"
done
peers=()
for peer in gtest catch2 doctest; do
  if [[ -x $out/bench/peer_$peer ]]; then
    ln -s "$root/$out/bench/peer_$peer" "$bin/$peer"
    peers+=("$peer")
  else
    log "bench: peer $peer not built; left out"
  fi
done
driver=$out/bench/bench_driver

base_env=("PATH=$root/$bin:/usr/bin:/bin" "HOME=${HOME:-/root}")

# --- Cases ------------------------------------------------------------------
# The job file: CASE LABEL REF PATH NARGS ARGV... ENV..., TAB-separated.
jobs=$results/jobs.tsv
: >"$jobs"
# add_job CASE LABEL REF EXE "ENV..." ARG...
add_job() {
  local case=$1 label=$2 ref=$3 exe=$4 env=$5
  shift 5
  local -a fields=("$case" "$label" "$ref" "$root/$bin/$exe" $(($# + 1)) "$exe" "$@"
                   "${base_env[@]}")
  local e
  for e in $env; do fields+=("$e"); done
  (IFS=$'\t'; printf '%s\n' "${fields[*]}") >>"$jobs"
}

# The peers' natural equivalents: no arguments, colour forced, their
# listing, their help, their machine-readable report on standard output.
catch2_colour="--use-colour yes"  # Catch2 2.x; 3.x has --colour-mode
if [[ " ${peers[*]} " == *" catch2 "* ]] && "$bin/catch2" --help 2>/dev/null | grep -q -- --colour-mode; then
  catch2_colour="--colour-mode ansi"
fi
peer_args() { # PEER CASE
  case $1:$2 in
    *:run | *:run-term) ;;
    gtest:run-color) echo --gtest_color=yes ;;
    catch2:run-color) echo "$catch2_colour" ;;
    doctest:run-color) echo --force-colors=true ;;
    gtest:list) echo --gtest_list_tests ;;
    gtest:help) echo --help ;;
    gtest:json) echo --gtest_output=json:/dev/stdout ;;
    catch2:list) echo --list-tests ;;
    catch2:help) echo --help ;;
    catch2:json) echo --reporter xml ;;
    doctest:list) echo --list-test-cases ;;
    doctest:help) echo --help ;;
    doctest:json) echo --reporters=xml ;;
  esac
}

cases=(run run-term run-color list help json)
declare -A case_env=([run]="" [run-term]="TERM=xterm-256color" [run-color]="TERM=xterm-256color"
                     [list]="" [help]="" [json]="PROCTOR_UNSTABLE=1")
declare -A case_limit=([run]=limit [run-term]=limit_term [run-color]=limit_color
                       [list]=limit_list [help]=limit_help [json]=limit_json)
declare -A case_args=([run]="" [run-term]="" [run-color]="--color always" [list]="--list"
                      [help]="--help" [json]="-Z unstable-options --format json")
declare -A case_title=([run]="no arguments, TERM unset"
                       [run-term]="no arguments, TERM=xterm-256color"
                       [run-color]="--color always, TERM=xterm-256color"
                       [list]="--list" [help]="--help"
                       [json]="-Z unstable-options --format json, PROCTOR_UNSTABLE=1")
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086  # the argument lists are word lists
  add_job "$c" limit 1 "${case_limit[$c]}" "${case_env[$c]}"
  # shellcheck disable=SC2086
  add_job "$c" proctor 0 proctor "${case_env[$c]}" ${case_args[$c]}
  for p in "${peers[@]}"; do
    # shellcheck disable=SC2046  # the peer's arguments are a word list
    add_job "$c" "$p" 0 "$p" "${case_env[$c]}" $(peer_args "$p" "$c")
  done
done

# --- The anchors write proctor's bytes ---------------------------------------
one_job() { # CASE LABEL -> a job file of that single job
  awk -F'\t' -v c="$1" -v l="$2" '$1 == c && $2 == l' "$jobs" >"$results/one.tsv"
  echo "$results/one.tsv"
}
for c in "${cases[@]}"; do
  "$driver" capture "$(one_job "$c" limit)" >"$results/$c.limit.out"
  "$driver" capture "$(one_job "$c" proctor)" >"$results/$c.proctor.out"
  # The JSON report carries the measured time; everything else is fixed.
  if [[ $c == json ]]; then
    sed -i -E 's/"exec_time": [0-9.e-]+/"exec_time": T/' "$results/$c".*.out
  fi
  if ! cmp -s "$results/$c.limit.out" "$results/$c.proctor.out"; then
    log "bench: the limit of case $c does not write proctor's bytes:"
    diff <(od -c "$results/$c.limit.out") <(od -c "$results/$c.proctor.out") >&2 || true
    exit 2
  fi
done

# --- Instructions -------------------------------------------------------------
# callgrind_ir OUTNAME "ENV..." EXE ARG... -> the total Ir
callgrind_ir() {
  local name=$1 env=$2
  shift 2
  local -a e=("${base_env[@]}")
  local v
  for v in $env; do e+=("$v"); done
  env -i "${e[@]}" valgrind --tool=callgrind --callgrind-out-file="$results/$name.callgrind" \
    "$@" >/dev/null 2>"$results/$name.valgrind" </dev/null || true
  local ir
  ir=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$results/$name.valgrind")
  [[ -n $ir ]] || { log "bench: callgrind failed for $name"; cat "$results/$name.valgrind" >&2; exit 2; }
  echo "$ir"
}

declare -A ir
log "bench: counting instructions"
while IFS=$'\t' read -r -a f; do
  c=${f[0]} label=${f[1]} nargs=${f[4]}
  argv=("${f[@]:5:nargs}")
  ir[$c:$label]=$(callgrind_ir "$c.$label" "${case_env[$c]}" "${argv[@]}")
done <"$jobs"

# --- Wall time and peak RSS -----------------------------------------------------
log "bench: timing, $rounds rounds (+$warmup warm-up) of $(wc -l <"$jobs") processes"
start=$SECONDS
"$driver" run "$rounds" "$warmup" "$jobs" >"$results/samples.tsv"
log "bench: timing took $((SECONDS - start)) s"
"$driver" stats "$jobs" "$results/samples.tsv" >"$results/stats.tsv"

# --- Cost per argument ------------------------------------------------------------
log "bench: counting instructions per argument"
mapfile -t filters < <(printf 'f%05x\n' {0..99999})
skips=()
for ((i = 0; i < 50000; i++)); do skips+=(--skip "${filters[i]}"); done
ir_base=${ir[run:proctor]}
ir_f1k=$(callgrind_ir filters-1000 "" proctor "${filters[@]:0:1000}")
ir_f100k=$(callgrind_ir filters-100000 "" proctor "${filters[@]}")
ir_s500=$(callgrind_ir skip-500 "" proctor "${skips[@]:0:1000}")
ir_s50k=$(callgrind_ir skip-50000 "" proctor "${skips[@]}")

# --- Report ---------------------------------------------------------------------
report=$results/report.md
missed=0
{
  echo "proctor start-up benchmark, $(date -u +%Y-%m-%d), $rounds rounds"
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
  echo
  for c in "${cases[@]}"; do
    echo "### ${case_title[$c]}"
    echo
    echo "| program | wall median | x limit (paired) | instructions | x limit | peak RSS | size | exit |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    limit_ir=${ir[$c:limit]}
    while IFS=$'\t' read -r sc label ns ratio rss status; do
      [[ $sc == "$c" ]] || continue
      exe=$(awk -F'\t' -v c="$c" -v l="$label" '$1 == c && $2 == l {print $6}' "$jobs")
      size=$(stat -L -c %s "$bin/$exe")
      irr=$(awk -v a="${ir[$c:$label]}" -v b="$limit_ir" 'BEGIN {printf "%.2f", a / b}')
      verdict=""
      if [[ $label == proctor ]]; then
        if awk -v r="$ratio" -v i="$irr" 'BEGIN {exit !(r <= 1.10 && i <= 1.5)}'; then
          verdict=" (met)"
        else
          verdict=" (MISSED)"
          missed=1
        fi
      fi
      name=$label
      [[ $label == limit ]] && name="limit ($exe)"
      printf '| %s | %.1f us | %.3f%s | %s | %s | %s KiB | %s | %s |\n' \
        "$name" "$(awk -v n="$ns" 'BEGIN {print n / 1000}')" "$ratio" "$verdict" \
        "${ir[$c:$label]}" "$irr" "$rss" "$size" "$status"
    done <"$results/stats.tsv"
    echo
  done
  echo "### proctor: instructions per argument (beyond no arguments: $ir_base)"
  echo
  echo "| arguments | instructions | per argument |"
  echo "|---|---:|---:|"
  per() { awk -v t="$1" -v b="$ir_base" -v n="$2" 'BEGIN {printf "%.1f", (t - b) / n}'; }
  pf1=$(per "$ir_f1k" 1000) pf2=$(per "$ir_f100k" 100000)
  ps1=$(per "$ir_s500" 500) ps2=$(per "$ir_s50k" 50000)
  echo "| 1,000 filters | $ir_f1k | $pf1 |"
  echo "| 100,000 filters | $ir_f100k | $pf2 |"
  echo "| 500 --skip pairs | $ir_s500 | $ps1 per pair |"
  echo "| 50,000 --skip pairs | $ir_s50k | $ps2 per pair |"
  echo
  for pair in "filters:$pf1:$pf2" "--skip pairs:$ps1:$ps2"; do
    IFS=: read -r what a b <<<"$pair"
    if awk -v a="$a" -v b="$b" 'BEGIN {r = a > b ? a / b : b / a; exit !(r <= 1.10)}'; then
      echo "$what: per-argument cost at the small and large count within 10% (met)"
    else
      echo "$what: per-argument cost at the small and large count differs by more than 10% (MISSED)"
      missed=1
    fi
  done
  echo
  echo "wall: fork+exec+wait4, stdout a drained pipe; instructions: callgrind Ir, stdout /dev/null;"
  echo "peak RSS: ru_maxrss; size: the executable file (the peers' shared libraries not counted)."
} >"$report"
cat "$report"
exit "$missed"
