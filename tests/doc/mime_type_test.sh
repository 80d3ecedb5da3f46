#!/bin/sh
# A saved map is of the type application/x-quarn-map, known by its extension .quarn or else by
# its first line, and the desktop entry is the application for that type. The type's file and
# the entry go into a private XDG data directory as a user's own would; the system's database
# stays in XDG_DATA_DIRS, so that *.txt means text/plain as it does on a desktop. mimetype
# (File::MimeInfo, which xdg-utils uses outside a desktop) and gio (GLib, which the file
# managers of GNOME, Xfce and LXDE use) say the type; xdg-mime, outside any desktop session, the
# default application for it.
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
# text that merely looks like resources. The gio column is "-" where GLib differs: it takes
# *.txt for plain text before it looks inside.
example='quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90
quarn.towns: Alder, Brook
quarn*Alder.x: 120
quarn*Alder.y: 15
quarn*Brook.x: 340
quarn*Brook.y: 95'
cases="$work/cases"
# name|content|type|type by gio
cat >"$cases" <<'EOF'
map.quarn|example|application/x-quarn-map|application/x-quarn-map
quarn-rescue-20261224-101010.quarn|example|application/x-quarn-map|application/x-quarn-map
my map|example|application/x-quarn-map|application/x-quarn-map
notes.quarn|text|application/x-quarn-map|application/x-quarn-map
my map.ad|example|application/x-quarn-map|application/x-quarn-map
plain.txt|empty_map|application/x-quarn-map|-
notes.txt|text|text/plain|text/plain
notes.ad|text|text/plain|text/plain
resources.ad|resources|text/plain|text/plain
EOF
while IFS='|' read -r name content type gio_type; do
  case $content in
  example) printf '%s\n' "$example" ;;
  empty_map) printf 'quarn.lines: \nquarn.towns: \n' ;;
  text) printf 'Towns to add: Alder, Brook\n' ;;
  # quarn's resources, but not as a save begins; the map's line is not the first.
  resources) printf 'quarn.geometry: 600x500\n%s\n' "$example" ;;
  esac >"$work/files/$name"
done <"$cases"

# gio's word for a file's type.
gio_type() {
  query gio info -a standard::content-type "$1" 2>&1 | sed -n 's/^ *standard::content-type: //p'
}

# Without the type every one of them is plain text, so the system's *.txt glob is in force.
while IFS='|' read -r name content type gio_type; do
  got=$(query mimetype -b "$work/files/$name" 2>&1)
  [ "$got" = text/plain ] ||
    fail "without quarn's type, $name ($content) is '$got', not text/plain"
done <"$cases"

cp "$top/docs/quarn-mime.xml" "$data/mime/packages/quarn.xml"
out=$(query update-mime-database "$data/mime" 2>&1) ||
  fail "update-mime-database exited with $?: $out"
[ -z "$out" ] || fail "update-mime-database says: $out"

while IFS='|' read -r name content type gio_type; do
  got=$(query mimetype -b "$work/files/$name" 2>&1)
  [ "$got" = "$type" ] || fail "$name ($content) is '$got', not $type"
  [ "$gio_type" = - ] && continue
  got=$(gio_type "$work/files/$name")
  [ "$got" = "$gio_type" ] || fail "to gio, $name ($content) is '$got', not $gio_type"
done <"$cases"
got=$(query mimetype -b -d "$work/files/my map.ad" 2>&1)
[ "$got" = "quarn map" ] || fail "the type's description is '$got', not quarn map"

# The desktop entry names the type, and the lookup outside a desktop finds it as the application
# for that type.
grep -qx 'MimeType=application/x-quarn-map;' "$top/docs/quarn.desktop.in" ||
  fail "the desktop entry has no MimeType=application/x-quarn-map;"
cp "$top/docs/quarn.desktop.in" "$data/applications/quarn.desktop"
out=$(query update-desktop-database "$data/applications" 2>&1) ||
  fail "update-desktop-database exited with $?: $out"
got=$(query xdg-mime query default application/x-quarn-map 2>&1)
[ "$got" = quarn.desktop ] ||
  fail "xdg-mime names '$got' for application/x-quarn-map, not quarn.desktop"

exit $failed
