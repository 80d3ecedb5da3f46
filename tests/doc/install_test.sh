#!/bin/sh
# cmake --install into a staging directory puts exactly the program, its manual page (the one the
# build generated), its desktop entry and the helper it starts, the type of its saved maps, its
# icons and its software centre's description in place, and no application-defaults file.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
top=$2
. "$(dirname "$0")/checks.sh"
stage=$work

out=$(DESTDIR="$stage" cmake --install "$build" --prefix /usr 2>&1) ||
  fail "cmake --install exited with $?: $out"

installed=$(cd "$stage" && find . -type f -o -type l | sort)
expected='./usr/bin/quarn
./usr/libexec/quarn/quarn-open
./usr/share/applications/quarn.desktop
./usr/share/icons/hicolor/16x16/apps/quarn.png
./usr/share/icons/hicolor/32x32/apps/quarn.png
./usr/share/icons/hicolor/48x48/apps/quarn.png
./usr/share/icons/hicolor/64x64/apps/quarn.png
./usr/share/icons/hicolor/scalable/apps/quarn.svg
./usr/share/man/man1/quarn.1
./usr/share/metainfo/org.example.quarn.metainfo.xml
./usr/share/mime/packages/quarn.xml'
[ "$installed" = "$expected" ] || fail "installed files are:
$installed
expected:
$expected"

[ -x "$stage/usr/bin/quarn" ] || fail "bin/quarn is not executable"
[ -x "$stage/usr/libexec/quarn/quarn-open" ] || fail "libexec/quarn/quarn-open is not executable"
cmp -s "$build/quarn.1" "$stage/usr/share/man/man1/quarn.1" || fail "quarn.1 differs"
cmp -s "$top/docs/icons/quarn.svg" "$stage/usr/share/icons/hicolor/scalable/apps/quarn.svg" ||
  fail "quarn.svg differs"
for size in 16 32 48 64; do
  cmp -s "$top/docs/icons/quarn-$size.png" "$stage/usr/share/icons/hicolor/${size}x$size/apps/quarn.png" ||
    fail "the $size pixel icon differs"
done
# The entry and its helper name each other's installed paths (doc.desktop_entry runs them).
sed "s|@QUARN_OPEN@|/usr/libexec/quarn/quarn-open|" "$top/docs/quarn.desktop.in" |
  cmp -s - "$stage/usr/share/applications/quarn.desktop" || fail "quarn.desktop differs"
sed "s|@QUARN@|/usr/bin/quarn|" "$top/docs/quarn-open.in" |
  cmp -s - "$stage/usr/libexec/quarn/quarn-open" || fail "quarn-open differs"
cmp -s "$top/docs/org.example.quarn.metainfo.xml" \
  "$stage/usr/share/metainfo/org.example.quarn.metainfo.xml" || fail "the metainfo differs"
cmp -s "$top/docs/quarn-mime.xml" "$stage/usr/share/mime/packages/quarn.xml" ||
  fail "the map's type, mime/packages/quarn.xml, differs"

# The installed binary is quarn and finds its libraries: without a server the toolkit says so.
err=$(DISPLAY=:65535 "$stage/usr/bin/quarn" 2>&1 >/dev/null)
status=$?
if [ $status -ne 1 ] || [ "$err" != "Error: Can't open display: :65535" ]; then
  fail "installed quarn without a display: status $status, '$err'"
fi

exit $failed
