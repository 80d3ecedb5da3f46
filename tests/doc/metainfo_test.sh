#!/bin/sh
# The software centre's description, as cmake --install puts it in place, passes appstreamcli's
# pedantic validation without a remark, and the tree's validation as lintian runs it, and says
# what the rest of the install has: the desktop entry it launches, the binary, the saved map's
# type, and this version among its releases.
# Usage: metainfo_test.sh BUILD_DIR SOURCE_DIR VERSION
set -u
build=$1
top=$2
version=$3
. "$(dirname "$0")/checks.sh"

prefix="$work/prefix"
out=$(cmake --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install exited with $?: $out"
info="$prefix/share/metainfo/org.example.quarn.metainfo.xml"

# AppStream before 1.0 (Debian 12's) does not know the developer element, which 1.0 asks for.
out=$(appstreamcli validate --no-net --pedantic --explain "$info" 2>&1)
status=$?
if [ $status -ne 0 ] ||
  printf '%s\n' "$out" | grep '^[EWIP]: ' | grep -qv '^I: [^ ]* unknown-tag developer$'; then
  fail "appstreamcli validate exited with $status: $out"
fi

# The whole install as lintian checks it: the file's name is the component's ID, and the entry
# and icons are there.
out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) ||
  fail "appstreamcli validate-tree exited with $?: $out"

# One element's text, with the line breaks and indentation of the file taken out.
element() { tr '\n' ' ' <"$info" | grep -o "<$1[^>]*>[^<]*</[^>]*>" | sed 's/<[^>]*>//g; s/^ *//; s/ *$//'; }
[ "$(element 'launchable type="desktop-id"')" = quarn.desktop ] &&
  [ -f "$prefix/share/applications/quarn.desktop" ] || fail "the launchable is not the installed entry"
[ "$(element binary)" = quarn ] && [ -x "$prefix/bin/quarn" ] || fail "the binary is not quarn"
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$top/docs/quarn-mime.xml")
[ "$(element mediatype)" = "$type" ] || fail "the media type is not the map's type, $type"
for release in 1.0.0 "$version"; do
  grep -q "<release version=\"$release\" date=\"[0-9-]*\"" "$info" || fail "no release $release"
done
grep -q '<content_rating type="oars-1.1"' "$info" || fail "no content rating"
grep -q '<project_license>MIT</project_license>' "$info" || fail "the licence is not MIT"

exit $failed
