# What the benchmark scripts share; each sources it once it knows the root.

# need_packages WHO PACKAGE...: installs the Debian packages that are
# missing (the benchmarks compare with peers that proctor's own build does
# not need), or stops with status 2 when that takes root.
need_packages() {
  local who=$1 pkg
  shift
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  printf '%s: installing %s\n' "$who" "${missing[*]}" >&2
  if [[ $(id -u) == 0 ]]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
  else
    printf '%s: not root; install %s first\n' "$who" "${missing[*]}" >&2
    exit 2
  fi
}

# version PACKAGE: the installed version of a Debian package, or "?".
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "?"; }
