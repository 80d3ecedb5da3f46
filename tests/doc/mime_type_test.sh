#!/bin/sh
# A saved map is of the type application/x-quarn-map, known by its first line whatever its
# name, and the desktop entry is the application for that type. The type's file and the entry
# go into a private XDG data directory as a user's own would; the system's database stays in
# XDG_DATA_DIRS, so that *.txt means text/plain as it does on a desktop. mimetype
# (File::MimeInfo) says the type; xdg-mime, outside any desktop session, the default
# application for it.
# Usage: mime_type_test.sh SOURCE_DIR
set -u
top=$1
. "$(dirname "$0")/checks.sh"

data="$work/data"
mkdir -p "$data/mime/packages" "$data/applications" "$work/files" "$work/config"
# No desktop session, no display, no user settings: what is left is the databases under test.
query() {
  env -i PATH="$PATH" HOME="$work" XDG_DATA_HOME="$data" XDG_DATA_DIRS=/usr/share \
    XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" "$@"
}

# Saved maps as the program writes them (tests/unit/map_text_test.cpp pins that text), and
# text that merely looks like resources. (A rescue file's own pattern loses to *.txt in
# File::MimeInfo, which takes any extension first; its content decides here.)
example='quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90
quarn.towns: Alder, Brook
quarn*Alder.x: 120
quarn*Alder.y: 15
quarn*Brook.x: 340
quarn*Brook.y: 95'
cases="$work/cases"
# name|content|type
cat >"$cases" <<'EOF'
my map.ad|example|application/x-quarn-map
quarn-rescue-20261224-101010.txt|example|application/x-quarn-map
plain.txt|empty_map|application/x-quarn-map
notes.txt|text|text/plain
notes.ad|text|text/plain
resources.ad|resources|text/plain
EOF
while IFS='|' read -r name content type; do
  case $content in
  example) printf '%s\n' "$example" ;;
  empty_map) printf 'quarn.lines: \nquarn.towns: \n' ;;
  text) printf 'Towns to add: Alder, Brook\n' ;;
  # quarn's resources, but not as a save begins; the map's line is not the first.
  resources) printf 'quarn.geometry: 600x500\n%s\n' "$example" ;;
  esac >"$work/files/$name"
done <"$cases"

# Without the type every one of them is plain text, so the system's *.txt glob is in force.
while IFS='|' read -r name content type; do
  got=$(query mimetype -b "$work/files/$name" 2>&1)
  [ "$got" = text/plain ] ||
    fail "without quarn's type, $name ($content) is '$got', not text/plain"
done <"$cases"

cp "$top/docs/quarn-mime.xml" "$data/mime/packages/quarn.xml"
out=$(query update-mime-database "$data/mime" 2>&1) ||
  fail "update-mime-database exited with $?: $out"
[ -z "$out" ] || fail "update-mime-database says: $out"

while IFS='|' read -r name content type; do
  got=$(query mimetype -b "$work/files/$name" 2>&1)
  [ "$got" = "$type" ] || fail "$name ($content) is '$got', not $type"
done <"$cases"
got=$(query mimetype -b -d "$work/files/my map.ad" 2>&1)
[ "$got" = "quarn map" ] || fail "the type's description is '$got', not quarn map"

# The desktop entry names the type, and the lookup outside a desktop finds it as the application
# for that type.
grep -qx 'MimeType=application/x-quarn-map;' "$top/docs/quarn.desktop" ||
  fail "the desktop entry has no MimeType=application/x-quarn-map;"
cp "$top/docs/quarn.desktop" "$data/applications/"
out=$(query update-desktop-database "$data/applications" 2>&1) ||
  fail "update-desktop-database exited with $?: $out"
got=$(query xdg-mime query default application/x-quarn-map 2>&1)
[ "$got" = quarn.desktop ] ||
  fail "xdg-mime names '$got' for application/x-quarn-map, not quarn.desktop"

exit $failed
