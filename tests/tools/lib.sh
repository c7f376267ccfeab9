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
  printf '%s: SKIPPED: %s\n' "$check" "$*"
  exit 77
}

# need_packages PACKAGE...: installs whichever of the Debian packages is
# missing (as root, one installer at a time).
need_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  [[ $(id -u) == 0 ]] || fail "missing packages: ${missing[*]} (install them, or run as root)"
  printf '%s: installing %s\n' "$check" "${missing[*]}"
  (
    flock 9
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  ) 9>"${TMPDIR:-/tmp}/proctor-tools-apt.lock" || fail "could not install ${missing[*]}"
}

# tree_dir WORK NAME: the build of examples/tools that tests/tools/build.sh
# made in WORK/NAME.
tree_dir() {
  local dir=$1/$2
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
