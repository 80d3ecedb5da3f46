#!/bin/sh
# Installs the Debian packages that building, running and testing quarn need, if any is missing,
# and those named as arguments (what the benchmark and the screenshot need besides).
set -eu

packages="cmake make g++ libmotif-dev libxt-dev libx11-dev libxext-dev libxtst-dev
libgtest-dev googletest xvfb xfonts-base x11-xkb-utils
valgrind xtrace"
# The manual page's and the desktop entry's checks, and the tests under a real window manager.
packages="$packages man-db groff-base desktop-file-utils mwm"
# The fuzz run of the map's text.
packages="$packages clang libclang-rt-14-dev"
packages="$packages $*"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq $missing >/dev/null
