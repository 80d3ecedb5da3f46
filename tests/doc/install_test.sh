#!/bin/sh
# cmake --install into a staging directory puts exactly the program, its manual page and its
# desktop entry in place, and no application-defaults file.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
top=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

out=$(DESTDIR="$stage" cmake --install "$build" --prefix /usr 2>&1) ||
  fail "cmake --install exited with $?: $out"

installed=$(cd "$stage" && find . -type f -o -type l | sort)
expected='./usr/bin/quarn
./usr/share/applications/quarn.desktop
./usr/share/man/man1/quarn.1'
[ "$installed" = "$expected" ] || fail "installed files are:
$installed
expected:
$expected"

[ -x "$stage/usr/bin/quarn" ] || fail "bin/quarn is not executable"
cmp -s "$top/docs/quarn.1" "$stage/usr/share/man/man1/quarn.1" || fail "quarn.1 differs"
cmp -s "$top/docs/quarn.desktop" "$stage/usr/share/applications/quarn.desktop" ||
  fail "quarn.desktop differs"

# The installed binary is quarn and finds its libraries: without a server the toolkit says so.
err=$(DISPLAY=:65535 "$stage/usr/bin/quarn" 2>&1 >/dev/null)
status=$?
if [ $status -ne 1 ] || [ "$err" != "Error: Can't open display: :65535" ]; then
  fail "installed quarn without a display: status $status, '$err'"
fi

exit $failed
