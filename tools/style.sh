#!/usr/bin/env bash
# Checks the style of the tree: clang-format over every C++ source, and the
# fault-finding clang-tidy checks over the product sources, using the
# compilation database of a configured build (the dev preset by default).
#
#   tools/style.sh [BUILD_DIR]     check (exits 1 on any finding)
#   tools/style.sh --fix           reformat the tree in place
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mapfile -t sources < <(git ls-files -- '*.cc' '*.h' | grep -v '^fuzz/corpus/')

if [[ ${1:-} == --fix ]]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

build=${1:-build/dev}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "style: $build/compile_commands.json is missing; configure that build first" >&2
  exit 2
fi

echo "style: clang-format over ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

mapfile -t product < <(git ls-files -- 'src/*.cc')
echo "style: clang-tidy over ${#product[@]} product files"
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${product[@]/#/$root/}" >"$build/clang-tidy.log" 2>&1 ||
  {
    grep -E 'warning:|error:' "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
    exit 1
  }
echo "style: clean"
