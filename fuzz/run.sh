#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS each.
#
#   fuzz/run.sh SECONDS
#
# A target build/fuzz/fuzz/NAME_fuzz starts from a scratch copy of its seed
# corpus fuzz/corpus/NAME/ (the committed corpus is never written to) under
# build/fuzz-work/NAME/, with the dictionary fuzz/NAME.dict when there is
# one. Crash, leak and timeout inputs land in build/fuzz-work/NAME/artifacts/.
# Exits non-zero when any target fails; a failing input belongs in the seed
# corpus as a regression case once the bug is fixed.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzz)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets in build/fuzz/fuzz" >&2
  exit 2
fi

failed=()
for target in "${targets[@]}"; do
  [[ -x $target ]] || continue
  name=$(basename "$target" _fuzz)
  work=build/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [[ -d fuzz/corpus/$name ]]; then
    cp -R "fuzz/corpus/$name/." "$work/corpus/"
  else
    echo "fuzz: $name has no seed corpus (fuzz/corpus/$name); starting empty" >&2
  fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/artifacts/")
  [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
  echo "fuzz: $name for ${seconds}s" >&2
  if "$target" "${options[@]}" "$work/corpus" >"$work/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    echo "fuzz: $name ok, ${runs:-?} runs, corpus $(find "$work/corpus" -type f | wc -l) inputs" >&2
  else
    echo "fuzz: $name FAILED; log $work/log, inputs:" >&2
    find "$work/artifacts" -type f >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/log" | head -5 >&2 || true
    failed+=("$name")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds}s without a failure" >&2
