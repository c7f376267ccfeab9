#!/usr/bin/env bash
# What proctor costs to compile, beside GoogleTest, Catch2 v2 and doctest.
# See bench/compile/README.md.
#
#   bench/compile/run.sh [ROUNDS]       (default 3)
#
# Environment:
#   COMPILE_BENCH_CXX     the compiler (default g++)
#   COMPILE_BENCH_JOBS    parallelism of the library builds (default 2)
#   COMPILE_BENCH_GTEST   GoogleTest's sources (default /usr/src/googletest)
#   COMPILE_BENCH_PARTS   which tables: "files", "library" or both (default)
#   COMPILE_BENCH_PROCTOR the proctor tree measured (default: this one), to
#                         compare with an earlier revision
#
# Files: every framework's header alone at -O0, and a file of 100 tests of
# 10 equality checks each at -O0 and -O2, compiled with `-std=c++20 -c`;
# rounds interleave the frameworks and each figure is the median of the
# rounds' wall times. Library: a project that brings the framework in from
# source (proctor by add_subdirectory, GoogleTest's gtest and gtest_main
# from the Debian sources) and links one test, built clean in Release:
# wall time, CPU time (user + system of every process of the build) and
# the build steps, medians of the rounds.
#
# Exits 2 when the benchmark itself fails; the tables are printed and kept
# in build/bench-compile/results.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib.sh
source "$root/bench/lib.sh"
rounds=${1:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: bench/compile/run.sh [ROUNDS]" >&2; exit 2; }
cxx=${COMPILE_BENCH_CXX:-g++}
jobs=${COMPILE_BENCH_JOBS:-2}
gtest_source=${COMPILE_BENCH_GTEST:-/usr/src/googletest}
parts=${COMPILE_BENCH_PARTS:-files library}
proctor_root=$(cd "${COMPILE_BENCH_PROCTOR:-$root}" && pwd)
out=$root/build/bench-compile
src=$out/src
mkdir -p "$src"

log() { printf '%s\n' "$*" >&2; }

# --- Peers --------------------------------------------------------------------
need_packages "compile bench" libgtest-dev catch2 doctest-dev

frameworks=(proctor doctest catch2 gtest)
declare -A include_of=(
  [proctor]='#include <proctor/proctor.h>'
  [doctest]='#include <doctest/doctest.h>'
  [catch2]='#include <catch2/catch.hpp>'
  [gtest]='#include <gtest/gtest.h>'
)
declare -A name_of=(
  [proctor]="proctor"
  [doctest]="doctest $(version doctest-dev)"
  [catch2]="Catch2 $(version catch2)"
  [gtest]="GoogleTest $(version libgtest-dev)"
)

# One test of ten checks that two ints are equal, as each framework writes
# it.
check_test() {
  local framework=$1 n=$2 i
  case $framework in
    proctor) printf 'PROCTOR_TEST(test_%d) {\n' "$n" ;;
    doctest | catch2) printf 'TEST_CASE("test_%d") {\n' "$n" ;;
    gtest) printf 'TEST(Suite, test_%d) {\n' "$n" ;;
  esac
  printf '  const int a = %d;\n  const int b = %d;\n' "$n" "$n"
  for ((i = 0; i < 10; i++)); do
    case $framework in
      proctor) printf '  PROCTOR_EXPECT(a + %d == b + %d);\n' "$i" "$i" ;;
      doctest | catch2) printf '  CHECK(a + %d == b + %d);\n' "$i" "$i" ;;
      gtest) printf '  EXPECT_EQ(a + %d, b + %d);\n' "$i" "$i" ;;
    esac
  done
  printf '}\n'
}

for framework in "${frameworks[@]}"; do
  printf '%s\n' "${include_of[$framework]}" >"$src/header_$framework.cc"
  {
    printf '%s\n' "${include_of[$framework]}"
    for ((n = 0; n < 100; n++)); do check_test "$framework" "$n"; done
  } >"$src/checks_$framework.cc"
done

# The wall time of one command, in milliseconds, on stdout; its CPU time
# (user + system, children included) in milliseconds in the file $2.
timed() {
  local cpu_file=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$cpu_file.raw" "$@" >/dev/null 2>"$cpu_file.err" ||
    { log "compile bench: failed: $*"; cat "$cpu_file.err" >&2; exit 2; }
  end=$(date +%s%N)
  awk '{ printf "%d\n", ($1 + $2) * 1000 }' "$cpu_file.raw" >"$cpu_file"
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# --- Test files -------------------------------------------------------------------
declare -A samples cpu_samples
if [[ " $parts " == *" files "* ]]; then
  command -v "$cxx" >/dev/null || { log "compile bench: no $cxx; install the Debian package g++"; exit 2; }
  log "compile bench: test files with $cxx, $rounds rounds"
  cases=("header -O0" "checks -O0" "checks -O2")
  for ((round = 0; round < rounds; round++)); do
    for c in "${cases[@]}"; do
      read -r file level <<<"$c"
      # Interleaved: the first framework of a round rotates.
      for ((k = 0; k < ${#frameworks[@]}; k++)); do
        framework=${frameworks[$(((k + round) % ${#frameworks[@]}))]}
        ms=$(timed "$out/cpu" "$cxx" -std=c++20 "$level" -I"$proctor_root/include" -c \
          "$src/${file}_$framework.cc" -o "$out/object.o")
        samples["$c/$framework"]+="$ms "
        cpu_samples["$c/$framework"]+="$(cat "$out/cpu") "
      done
    done
  done
fi

# --- The library a project builds ---------------------------------------------------
declare -A builds
library_project() {
  local framework=$1 dir=$out/project-$framework
  mkdir -p "$dir"
  case $framework in
    proctor)
      printf '#include <proctor/proctor.h>\nPROCTOR_TEST(one) { PROCTOR_EXPECT(1 + 1 == 2); }\n' \
        >"$dir/one_test.cc"
      cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
add_subdirectory("$proctor_root" proctor)
add_executable(one one_test.cc)
target_link_libraries(one PRIVATE proctor::main)
CMAKE
      ;;
    gtest)
      printf '#include <gtest/gtest.h>\nTEST(One, one) { EXPECT_EQ(1 + 1, 2); }\n' >"$dir/one_test.cc"
      cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("$gtest_source" googletest)
add_executable(one one_test.cc)
target_link_libraries(one PRIVATE gtest gtest_main)
CMAKE
      ;;
  esac
  echo "$dir"
}

if [[ " $parts " == *" library "* ]]; then
  [[ -f $gtest_source/CMakeLists.txt ]] ||
    { log "compile bench: no GoogleTest sources at $gtest_source; install libgtest-dev"; exit 2; }
  log "compile bench: library builds, -j$jobs, $rounds rounds"
  for ((round = 0; round < rounds; round++)); do
    for framework in proctor gtest; do
      dir=$(library_project "$framework")
      rm -rf "$dir/build"
      cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER="$cxx" >"$dir/configure.log" 2>&1 ||
        { tail -n 30 "$dir/configure.log" >&2; exit 2; }
      wall=$(timed "$out/cpu" cmake --build "$dir/build" --parallel "$jobs")
      cpu=$(cat "$out/cpu")
      steps=$(ninja -C "$dir/build" -t commands | wc -l)
      builds["wall/$framework"]+="$wall "
      builds["cpu/$framework"]+="$cpu "
      builds["steps/$framework"]=$steps
    done
  done
fi

# --- Tables ------------------------------------------------------------------------
{
  if [[ " $parts " == *" files "* ]]; then
    printf '\nA test file, %s -std=c++20 -c, median of %d rounds: wall ms (CPU ms)\n\n' \
      "$($cxx --version | head -n 1)" "$rounds"
    printf '| translation unit |'
    for framework in "${frameworks[@]}"; do printf ' %s |' "${name_of[$framework]}"; done
    printf '\n|---|'
    for framework in "${frameworks[@]}"; do printf '%s' '---:|'; done
    printf '\n'
    for c in "${cases[@]}"; do
      case $c in
        "header -O0") label="the header alone, -O0" ;;
        "checks -O0") label="100 tests x 10 checks, -O0" ;;
        "checks -O2") label="the same, -O2" ;;
      esac
      printf '| %s |' "$label"
      for framework in "${frameworks[@]}"; do
        printf ' %s (%s) |' "$(tr ' ' '\n' <<<"${samples["$c/$framework"]}" | grep . | median)" \
          "$(tr ' ' '\n' <<<"${cpu_samples["$c/$framework"]}" | grep . | median)"
      done
      printf '\n'
    done
  fi
  if [[ " $parts " == *" library "* ]]; then
    printf '\nThe library a project builds from source and links one test with, Release, -j%d, median of %d rounds\n\n' \
      "$jobs" "$rounds"
    printf '| framework | wall (s) | CPU (s) | build steps |\n|---|---:|---:|---:|\n'
    for framework in proctor gtest; do
      wall=$(tr ' ' '\n' <<<"${builds["wall/$framework"]}" | grep . | median)
      cpu=$(tr ' ' '\n' <<<"${builds["cpu/$framework"]}" | grep . | median)
      label=${name_of[$framework]}
      [[ $framework == gtest ]] && label="GoogleTest from source (gtest, gtest_main)"
      printf '| %s | %d.%01d | %d.%01d | %s |\n' "$label" $((wall / 1000)) $((wall % 1000 / 100)) \
        $((cpu / 1000)) $((cpu % 1000 / 100)) "${builds["steps/$framework"]}"
    done
  fi
} | tee "$out/results.txt"
