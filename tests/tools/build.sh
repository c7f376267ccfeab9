#!/usr/bin/env bash
# Builds the suites of examples/tools/ for the checks in this folder, in a
# project of their own so that the flags of proctor's own build are not
# theirs:
#
#   tests/tools/build.sh gcc WORK     g++; proctor plain, each suite with its
#                                     own flags (--coverage, the sanitizers,
#                                     a debug build for valgrind and gdb)
#   tests/tools/build.sh clang WORK   clang++ with source-based coverage in
#                                     CMAKE_CXX_FLAGS: proctor and the
#                                     coverage suite all instrumented
check=build
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# == 2 ]] || fail "usage: build.sh gcc|clang WORK"
flavour=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)
check="build $flavour"

case $flavour in
  gcc)
    tools=("cmake=cmake" "ninja=ninja-build" "g++=g++")
    args=(-DCMAKE_CXX_COMPILER=g++)
    ;;
  clang)
    tools=("cmake=cmake" "ninja=ninja-build" "clang++=clang")
    args=(-DCMAKE_CXX_COMPILER=clang++ -DTOOLS_SUITES=coverage
          "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping")
    ;;
  *) fail "unknown flavour $flavour" ;;
esac
# The checks that use this build skip with the same reason.
rm -f "$work/$flavour.skipped"
if ! reason=$(missing "${tools[@]}"); then
  printf '%s\n' "$reason" >"$work/$flavour.skipped"
  skip "$reason"
fi

printf '%s: building proctor and the suites of examples/tools in %s (a few minutes)\n' \
  "$check" "$work/$flavour"
cmake -S "$suites" -B "$work/$flavour" -G Ninja -DPROCTOR_SOURCE_DIR="$root" "${args[@]}" \
  >"$work/$flavour.configure.log" 2>&1 ||
  fail "configuring $work/$flavour failed:"$'\n'"$(cat "$work/$flavour.configure.log")"
cmake --build "$work/$flavour" -j "$jobs" >"$work/$flavour.build.log" 2>&1 ||
  fail "building $work/$flavour failed:"$'\n'"$(tail -50 "$work/$flavour.build.log")"
ok "built the $flavour suites in $work/$flavour"
