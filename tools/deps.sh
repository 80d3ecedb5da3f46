#!/bin/sh
# Installs the Debian packages that quarn needs, if any is missing. The list is the package's
# Build-Depends in debian/control: "build" takes those that building needs, "test" also those
# marked <!nocheck>, which the test suite needs. Further arguments name more packages (what the
# fuzz run, the benchmark and the screenshot need besides, or Xvfb for a run without a display).
# Usage: deps.sh build|test [PACKAGE...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mode=$1
shift

# One dependency a line, without versions, architectures and debhelper's own.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://; /^[^ ]/d; p}' "$top/debian/control" |
    tr ',' '\n' | sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/^ *//; s/ *$//' |
    grep -v -e '^$' -e '^debhelper-compat'
}

# What building needs besides: the compiler and make that Debian takes for granted.
packages="g++ make $(build_depends | grep -v '<!nocheck>' | tr '\n' ' ')"
if [ "$mode" = test ]; then
  packages="$packages $(build_depends | grep '<!nocheck>' | sed 's/ *<.*//' | tr '\n' ' ')"
fi
packages="$packages $*"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# The test tools come with what Debian recommends beside them; building and running need none.
install="apt-get install -y"
[ "$mode" = test ] || install="$install --no-install-recommends"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "quarn needs Debian packages that are not installed:$missing" >&2
  echo "This user is not root and has no sudo. As root, run:" >&2
  echo "    apt-get update" >&2
  echo "    $install$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another apt run (unattended upgrades, a second build) may hold apt's locks for a while: a step
# that fails on a lock is tried again, for up to ten minutes; any other failure stops at once.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt() {
  tries=0
  until $sudo env DEBIAN_FRONTEND=noninteractive "$@" 2>"$log"; do
    tries=$((tries + 1))
    if ! grep -q -i 'lock' "$log" || [ "$tries" -ge 60 ]; then
      cat "$log" >&2
      return 1
    fi
    sleep 10
  done
  cat "$log" >&2
}
apt apt-get update -qq
# shellcheck disable=SC2086
apt $install -qq $missing >/dev/null
