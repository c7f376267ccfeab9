#!/usr/bin/env bash
# Builds and runs the example projects that use proctor, from scratch:
#
#   1. builds proctor (release, no tests), installs it into a prefix and
#      moves the prefix elsewhere, which a relocatable package survives;
#   2. installed/     configures against that prefix alone (find_package);
#      subdirectory/  adds this source tree with add_subdirectory;
#      fetchcontent/  brings this source tree in with FetchContent;
#      each is configured, built with its own flags (-Wall -Wextra -Werror)
#      and tested with ctest, and must list exactly the expected CTest tests;
#   3. checks that no consumer build built proctor's own tests or its
#      executable, and that no consumer compile command carries proctor's
#      warning flags or its src/;
#   4. test_library/: tests kept in a static and an object library, linked
#      with proctor_link_test_libraries, all run; taken in each of the three
#      ways above; and linked plainly, where the static library's tests
#      vanish, which shows that the check can fail;
#   4b. googletest/: a GoogleTest suite linked with proctor::gtest_main and
#      discovered with proctor_discover_tests, taken in each of the three ways;
#   5. own_main/: a main of its own links with proctor::proctor, and fails
#      to link with proctor::main ("multiple definition of `main'"); the
#      package version is checked (0.1 is found, 0.2 is not);
#      pkg-config: builds and runs a one-file test executable with
#      `pkg-config --cflags --libs proctor-main`, and the same two-main
#      checks with `proctor` and `proctor-main`;
#   the README: its example projects, built against the moved prefix, and
#      the output of every command it shows (tests/docs/check_docs.py);
#   6. runs the installed consumer's executable in shards
#      (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE) and with
#      XML_OUTPUT_FILE.
#
#   examples/consumers/run.sh [WORK_DIR]
#
# WORK_DIR (default: a new temporary directory, removed at the end) holds
# every build and the install prefix. Needs cmake, ninja, a C++20 compiler,
# pkg-config, python3; xmllint is used when present. Exits 1 on the first failed check.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
if [[ $# -ge 1 ]]; then
  mkdir -p "$1"
  work=$(cd "$1" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
jobs=${PROCTOR_JOBS:-2}
prefix=$work/prefix
cxx=${CXX:-c++}

step() { printf '\n=== %s\n' "$*"; }
fail() {
  printf 'run.sh: FAILED: %s\n' "$*" >&2
  exit 1
}
ok() { printf 'ok: %s\n' "$*"; }

# configure NAME [CMAKE_ARGS...]: the consumer NAME in $work/NAME.
configure() {
  local name=$1
  shift
  rm -rf "${work:?}/${name:?}"
  cmake -S "$here/$name" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

build() { cmake --build "$work/$1" -j "$jobs" >/dev/null; }

# expect_tests NAME TEST...: ctest in $work/NAME lists exactly these tests
# (any order), then runs them all successfully.
expect_tests() {
  local name=$1
  shift
  local listed expected
  listed=$(ctest --test-dir "$work/$name" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [[ $listed == "$expected" ]] ||
    fail "$name: ctest lists"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"
  ctest --test-dir "$work/$name" -j "$jobs" --output-on-failure --no-tests=error >/dev/null ||
    fail "$name: ctest failed (run: ctest --test-dir $work/$name --output-on-failure)"
  ok "$name: ctest ran $# tests"
}

# no_proctor_tests NAME: no target of proctor's own test suite exists there.
no_proctor_tests() {
  local found
  found=$(ninja -C "$work/$1" -t targets all |
    grep -oE '(^|/)(base|cli|driver|report|e2e|e2e_help|color|tparm|terminfo|sharding|atomic_file)_test:' || true)
  [[ -z $found ]] || fail "$1: proctor's own tests were configured: $found"
  found=$(find "$work/$1" -path '*/src/main/proctor' -type f)
  [[ -z $found ]] || fail "$1: proctor's own executable was built: $found"
  ok "$1: none of proctor's own tests built, nor its executable"
}

# own_flags_only NAME: the consumer's test file compiles with its own flags:
# none of proctor's warning flags, no include path into proctor's src/.
own_flags_only() {
  local command
  command=$(ninja -C "$work/$1" -t commands arithmetic_test | grep -E -- '-c [^ ]*arithmetic_test\.cc$') ||
    fail "$1: no compile command for arithmetic_test.cc"
  for flag in -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast -Wpedantic -Wswitch-enum; do
    [[ " $command " != *" $flag "* ]] || fail "$1: proctor's $flag reached the consumer: $command"
  done
  [[ $command != *"-I$root/src"* && $command != *"$root/src "* ]] ||
    fail "$1: proctor's src/ reached the consumer: $command"
  ok "$1: compiled with the consumer's flags only"
}

# --- 1. Install ------------------------------------------------------------
step "building proctor, installing it, and moving the prefix to $prefix"
rm -rf "$work/proctor-build" "$work/installed-prefix" "$prefix"
cmake -S "$root" -B "$work/proctor-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPROCTOR_TESTS=OFF >/dev/null
cmake --build "$work/proctor-build" -j "$jobs" >/dev/null
cmake --install "$work/proctor-build" --prefix "$work/installed-prefix" >/dev/null
mv "$work/installed-prefix" "$prefix"
[[ -f $prefix/include/proctor/proctor.h ]] || fail "no include/proctor/proctor.h in the prefix"
[[ ! -e $prefix/include/base && ! -e $prefix/include/driver ]] ||
  fail "proctor's internal headers were installed"
! grep -q -- '-Wconversion\|/src"' "$prefix"/lib/cmake/proctor/*.cmake ||
  fail "the installed CMake files name proctor's warning flags or its src/"
ok "installed"

# --- 2, 3. The CMake consumers --------------------------------------------
step "installed/: find_package(proctor) from the prefix only"
configure installed -DCMAKE_PREFIX_PATH="$prefix"
ctest --test-dir "$work/installed" -N | grep -c 'arithmetic_test_NOT_BUILT' >/dev/null ||
  fail "installed: before the build, no arithmetic_test_NOT_BUILT stands in for the tests"
build installed
expect_tests installed installed.all \
  installed/installed::gcd_divides_both installed/installed::gcd_of_coprime_numbers_is_one
own_flags_only installed
! ninja -C "$work/installed" -t commands arithmetic_test | grep -cF "$root/include" >/dev/null ||
  fail "installed: the consumer reached into proctor's source tree"
ok "installed: headers and libraries came from the prefix"

step "subdirectory/: add_subdirectory(<proctor source> proctor)"
configure subdirectory -DPROCTOR_SOURCE_DIR="$root"
build subdirectory
expect_tests subdirectory arithmetic_test
no_proctor_tests subdirectory
own_flags_only subdirectory

step "the README's first test: its projects against the moved prefix, and its transcripts"
# The README's projects (find_package from the prefix), built with the
# consumer's compiler; every command whose output the README shows is run
# and its output compared (tests/docs/check_docs.py, docs/writing-docs.md).
python3 "$root/tests/docs/check_docs.py" --source "$root" --only README.md --prefix "$prefix" \
  --work "$work/readme" --cxx "$(command -v "$cxx")" ||
  fail "README: a block or a transcript does not match (see above)"
ok "README: every project builds and every transcript matches"

step "fetchcontent/: FetchContent_Declare(proctor SOURCE_DIR ...)"
configure fetchcontent -DPROCTOR_SOURCE_DIR="$root"
build fetchcontent
expect_tests fetchcontent \
  fetchcontent::gcd_divides_both fetchcontent::gcd_of_coprime_numbers_is_one
no_proctor_tests fetchcontent
own_flags_only fetchcontent

# --- 4. Tests in libraries ----------------------------------------------------
# test_library FROM CMAKE_ARGS...: test_library/ in $work/test_library-FROM,
# with proctor taken in the way FROM names.
test_library() {
  local from=$1 name=test_library-$1 report
  shift
  step "test_library/ ($from): tests in a static and an object library"
  rm -rf "${work:?}/$name"
  cmake -S "$here/test_library" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPROCTOR_FROM="$from" "$@" >/dev/null
  build "$name"
  expect_tests "$name" calc::a_single_number_is_its_own_sum calc::adds_every_term \
    calc::parses_decimal_digits calc::refuses_an_empty_term_or_an_overflow \
    calc::refuses_what_is_not_a_number
  report=$work/$name/calc_test.out
  "$work/$name/calc_test" >"$report" || fail "$name: calc_test failed: $(cat "$report")"
  if ! grep -qxF 'running 5 tests' "$report" ||
    ! grep -q '^test result: ok. 5 passed; 0 failed;' "$report"; then
    fail "$name: calc_test did not run the 5 tests of its libraries and its own source:"$'\n'"$(cat "$report")"
  fi
  ok "$name: calc_test ran the tests of both libraries and its own"

  # Without the function the linker leaves out the static library's
  # objects, tests and all; else this consumer would prove nothing.
  cmake --build "$work/$name" --target calc_plain_test >/dev/null
  report=$work/$name/calc_plain_test.out
  "$work/$name/calc_plain_test" >"$report" || fail "$name: calc_plain_test failed: $(cat "$report")"
  grep -qxF 'running 1 test' "$report" ||
    fail "$name: linked plainly, the static library's tests were not dropped:"$'\n'"$(cat "$report")"
  ok "$name: linked plainly, the static library's tests vanish (1 test runs)"
}
test_library installed -DCMAKE_PREFIX_PATH="$prefix"
test_library subdirectory -DPROCTOR_SOURCE_DIR="$root"
test_library fetchcontent -DPROCTOR_SOURCE_DIR="$root"

# --- 4b. A GoogleTest suite, moved by its link line -------------------------
# FetchContent takes the tree as add_subdirectory does (checked above with
# the native consumer), so two ways are enough here.
for from in installed subdirectory; do
  step "googletest/ ($from): a GoogleTest suite linked with proctor::gtest_main"
  configure googletest -DPROCTOR_FROM="$from" -DCMAKE_PREFIX_PATH="$prefix" \
    -DPROCTOR_SOURCE_DIR="$root"
  build googletest
  expect_tests googletest Money::ParsesCents Money::RefusesAWholeNumber \
    'Small::Amounts::AreNotNegative[0]' 'Small::Amounts::AreNotNegative[1]'
  [[ $from == installed ]] || no_proctor_tests googletest
done

# --- 5. A main of its own, the version, pkg-config ---------------------------
step "own_main/: a main of its own"
configure own_main -DCMAKE_PREFIX_PATH="$prefix"
build own_main || fail "own_main: a main of its own does not link with proctor::proctor"
if cmake --build "$work/own_main" --target two_mains >"$work/own_main/two_mains.log" 2>&1; then
  fail "own_main: a main of its own linked with proctor::main as well"
fi
grep -q "multiple definition of .main'" "$work/own_main/two_mains.log" ||
  fail "own_main: two mains failed to link, but not for that: $(cat "$work/own_main/two_mains.log")"
ok "own_main: links with proctor::proctor; with proctor::main the linker rejects two mains"

step "the package version"
mkdir -p "$work/version"
for wanted in 0.1 0.2; do
  cat >"$work/version/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.24)
project(version_check NONE)
find_package(proctor $wanted CONFIG)
message(STATUS "found=\${proctor_FOUND} version=\${proctor_VERSION}")
CMAKE
  found=$(cmake -S "$work/version" -B "$work/version/build-$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
    2>/dev/null | sed -n 's/^-- found=/found=/p')
  case $wanted:$found in
    "0.1:found=1 version=0.1.0" | "0.2:found=0 version=") ;;
    *) fail "find_package(proctor $wanted) gave: $found" ;;
  esac
done
ok "version: find_package(proctor 0.1) finds 0.1.0, find_package(proctor 0.2) does not"

step "pkg-config: proctor-main and proctor"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(pkg-config --modversion proctor-main)
[[ $version == 0.1.0 ]] || fail "pkg-config says proctor-main is version $version"
mkdir -p "$work/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's output is a list of words
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/pkgconfig/arithmetic_test" \
  "$here/pkgconfig/arithmetic_test.cc" $(pkg-config --cflags --libs proctor-main)
"$work/pkgconfig/arithmetic_test" >"$work/pkgconfig/run.out" ||
  fail "pkgconfig: the test executable failed: $(cat "$work/pkgconfig/run.out")"
grep -q 'gcd_divides_both' "$work/pkgconfig/run.out" ||
  fail "pkgconfig: the test executable did not run gcd_divides_both"
ok "pkgconfig: built with pkg-config --cflags --libs proctor-main, and ran"

# shellcheck disable=SC2046  # pkg-config's output is a list of words
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/pkgconfig/money_test" \
  "$here/googletest/money_test.cc" $(pkg-config --cflags --libs proctor-gtest-main) ||
  fail "pkgconfig: a GoogleTest suite does not build with proctor-gtest-main"
"$work/pkgconfig/money_test" --format terse >"$work/pkgconfig/money_test.out" ||
  fail "pkgconfig: the GoogleTest suite failed: $(cat "$work/pkgconfig/money_test.out")"
grep -q '^test result: ok. 4 passed;' "$work/pkgconfig/money_test.out" ||
  fail "pkgconfig: the GoogleTest suite did not run its 4 tests"
ok "pkgconfig: a GoogleTest suite built with proctor-gtest-main, and ran"

# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/pkgconfig/own_main" \
  "$here/own_main/own_main.cc" $(pkg-config --cflags --libs proctor) ||
  fail "pkgconfig: a main of its own does not link with proctor"
# shellcheck disable=SC2046
if "$cxx" -std=c++20 -o "$work/pkgconfig/two_mains" "$here/own_main/own_main.cc" \
  $(pkg-config --cflags --libs proctor-main) 2>"$work/pkgconfig/two_mains.err"; then
  fail "pkgconfig: a main of its own linked with proctor-main as well"
fi
grep -q "multiple definition of .main'" "$work/pkgconfig/two_mains.err" ||
  fail "pkgconfig: two mains failed to link, but not for that: $(cat "$work/pkgconfig/two_mains.err")"
ok "pkgconfig: a main of its own links with proctor; with proctor-main the linker rejects two mains"

# --- 6. Sharding and XML_OUTPUT_FILE ---------------------------------------
step "sharding and XML_OUTPUT_FILE (installed/arithmetic_test)"
exe=$work/installed/arithmetic_test
mapfile -t tests < <("$exe" --list --format terse | sed -n 's/: test$//p')
((${#tests[@]} == 2)) || fail "sharding: expected 2 tests listed, got ${#tests[@]}"
# Three shards for two tests: each test runs in exactly one shard, and one
# shard runs none.
declare -A runs=()
for test in "${tests[@]}"; do runs[$test]=""; done
cd "$work"
for index in 0 1 2; do
  rm -f shard-status
  TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=$index TEST_SHARD_STATUS_FILE=shard-status \
    "$exe" >"$work/shard-$index.out" || fail "sharding: shard $index failed"
  [[ -e $work/shard-status ]] || fail "sharding: shard $index did not touch TEST_SHARD_STATUS_FILE"
  for test in "${tests[@]}"; do
    if grep -qF "$test" "$work/shard-$index.out"; then runs[$test]+=$index; fi
  done
done
for test in "${tests[@]}"; do
  [[ ${#runs[$test]} == 1 ]] || fail "sharding: $test ran in shards '${runs[$test]}'"
done
ok "sharding: 3 shards ran each of ${#tests[@]} tests once"

status=0
TEST_TOTAL_SHARDS=0 TEST_SHARD_INDEX=0 "$exe" >/dev/null 2>"$work/shard-bad.err" || status=$?
[[ $status == 101 ]] || fail "sharding: TEST_TOTAL_SHARDS=0 exited with $status"
# shellcheck disable=SC2016  # the backquotes are part of the message
grep -qxF 'fatal error: TEST_TOTAL_SHARDS is `0`, should be a positive integer.' "$work/shard-bad.err" ||
  fail "sharding: TEST_TOTAL_SHARDS=0 said: $(cat "$work/shard-bad.err")"
ok "sharding: TEST_TOTAL_SHARDS=0 is refused"

mkdir -p xml
XML_OUTPUT_FILE=xml/report.xml "$exe" >/dev/null || fail "XML_OUTPUT_FILE: the run failed"
[[ -s $work/xml/report.xml ]] || fail "XML_OUTPUT_FILE: no report written"
for test in gcd_divides_both gcd_of_coprime_numbers_is_one; do
  grep -q "$test" "$work/xml/report.xml" || fail "XML_OUTPUT_FILE: $test is not in the report"
done
if command -v xmllint >/dev/null; then
  xmllint --noout "$work/xml/report.xml" || fail "XML_OUTPUT_FILE: the report is not well-formed XML"
fi
[[ $(ls -A "$work/xml") == report.xml ]] || fail "XML_OUTPUT_FILE: files left beside the report"
ok "XML_OUTPUT_FILE: report written"

printf '\nrun.sh: all consumer checks passed\n'
