# shellcheck shell=bash disable=SC2034,SC2154
# Shared by the checks in tests/tools/: where things are, the Debian
# packages a check needs, running a suite, and reading its console report.
# Sourced by each check after it sets `check` to its own name, which the
# messages start with; sets tools_dir, root, suites and jobs for it.

set -euo pipefail

tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$tools_dir/../.." && pwd)
suites=$root/examples/tools
jobs=${PROCTOR_JOBS:-2}

fail() {
  printf '%s: FAILED: %s\n' "$check" "$*" >&2
  exit 1
}
ok() { printf 'ok: %s\n' "$*"; }
# A check that cannot work on this machine at all; CTest counts it as
# skipped (SKIP_RETURN_CODE 77).
skip() {
  printf '%s: SKIPPED: %s\n' "$check" "$*" >&2
  exit 77
}

# missing COMMAND=PACKAGE...: says which COMMANDs are not on the PATH,
# with the Debian package that brings each, and fails when any is missing.
missing() {
  local item found=()
  for item in "$@"; do
    command -v "${item%%=*}" >/dev/null 2>&1 || found+=("${item%%=*} (Debian package ${item#*=})")
  done
  ((${#found[@]} == 0)) && return 0
  local IFS=,
  printf 'missing %s\n' "${found[*]}" | sed 's/),/), /g'
  return 1
}

# need COMMAND=PACKAGE...: skips the check unless every COMMAND is on the
# PATH. Checks never install anything; .ci/run does.
need() {
  local reason
  reason=$(missing "$@") || skip "$reason"
}

# tree_dir WORK NAME: the build of examples/tools that tests/tools/build.sh
# made in WORK/NAME.
tree_dir() {
  local dir=$1/$2
  [[ ! -f $dir.skipped ]] || skip "the $2 build was skipped: $(cat "$dir.skipped")"
  [[ -f $dir/build.ninja ]] || fail "no build in $dir: run tests/tools/build.sh $2 $1 first"
  printf '%s\n' "$dir"
}

# run_suite STATUS OUT COMMAND...: runs COMMAND with its standard output
# in OUT and its standard error in OUT.err, and fails the check unless it
# exits with STATUS.
run_suite() {
  local want=$1 out=$2 status=0
  shift 2
  "$@" >"$out" 2>"$out.err" || status=$?
  [[ $status == "$want" ]] ||
    fail "$* exited with $status, not $want; output:"$'\n'"$(cat "$out" "$out.err")"
}

# block NAME REPORT: the output block of test NAME in a console report,
# the lines between its "---- NAME stdout ----" heading and the next
# heading or list of names.
block() {
  awk -v heading="---- $1 stdout ----" '
    $0 == heading { inside = 1; next }
    inside && (/^---- .* stdout ----$/ || /^(failures|successes):$/) { exit }
    inside { print }' "$2"
}

# expect_in TEXT WHAT NEEDLE...: TEXT contains every NEEDLE (fixed strings).
expect_in() {
  local text=$1 what=$2 needle
  shift 2
  for needle in "$@"; do
    grep -qF -- "$needle" <<<"$text" || fail "$what lacks \"$needle\":"$'\n'"$text"
  done
}

# expect_not_in TEXT WHAT NEEDLE...: TEXT contains no NEEDLE.
expect_not_in() {
  local text=$1 what=$2 needle
  shift 2
  for needle in "$@"; do
    ! grep -qF -- "$needle" <<<"$text" || fail "$what contains \"$needle\":"$'\n'"$text"
  done
}

# expect_summary REPORT LINE: the report's summary line starts with LINE.
expect_summary() {
  local found
  found=$(grep '^test result: ' "$1" || true)
  [[ $found == "$2"* ]] || fail "$1: summary is '$found', not '$2...'"
}
