#!/bin/sh
# The desktop entry as cmake --install puts it in place: desktop-file-validate finds nothing in
# it, it names the installed icon, and its command, run by the launchers of the desktops as they
# run it, gives quarn the file as XENVIRONMENT, whatever the file's name holds, and no
# XENVIRONMENT without a file. The launchers: xdg-open outside any desktop (its generic mode, with
# mimetype of File::MimeInfo saying the type, as Debian installs it) and in Xfce's (exo-open, or
# gio open without it), gio open and gio launch, in private XDG directories. The installed quarn
# is a stand-in that writes down what it was given. (e2e.DesktopEntry runs the real one.)
# Usage: desktop_entry_test.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/checks.sh"

prefix="$work/prefix"
out=$(cmake --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install exited with $?: $out"
entry="$prefix/share/applications/quarn.desktop"
helper="$prefix/libexec/quarn/quarn-open"

out=$(desktop-file-validate "$entry" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then
  fail "desktop-file-validate exited with $status: $out"
fi
grep -qx "Exec=$helper %f" "$entry" || fail "Exec is not the installed helper with %f: $(grep ^Exec= "$entry")"
grep -qx 'Icon=quarn' "$entry" || fail "no Icon=quarn"
grep -qx "exec '$prefix/bin/quarn'" "$helper" || fail "the helper does not start the installed quarn"

# The stand-in: its arguments and XENVIRONMENT, one a line, into record once it has them all.
record="$work/record"
cat >"$prefix/bin/quarn" <<EOF
#!/bin/sh
{
  echo "\$#"
  if [ "\${XENVIRONMENT+set}" ]; then printf 'XENVIRONMENT=%s\n' "\$XENVIRONMENT"; else echo unset; fi
} >"$record.new" && mv "$record.new" "$record"
EOF
chmod +x "$prefix/bin/quarn"

# The installed type and entry are the system's own to these launchers; nothing of the user's
# desktop reaches them. DISPLAY names no server: xdg-open only asks whether there is one.
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
query() {
  env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_RUNTIME_DIR="$work/runtime" DISPLAY=:65535 LANG=C.UTF-8 "$@"
}
out=$(query update-mime-database "$prefix/share/mime" 2>&1) || fail "update-mime-database: $out"
out=$(query update-desktop-database "$prefix/share/applications" 2>&1) ||
  fail "update-desktop-database: $out"

# Runs a launcher and waits for what the stand-in was given (the gio launchers return at once).
launched() {
  rm -f "$record"
  query "$@" >"$work/launcher.out" 2>&1 || {
    echo "exit status $?: $(cat "$work/launcher.out")"
    return
  }
  for _ in $(seq 100); do
    [ -f "$record" ] && break
    sleep 0.1
  done
  if [ -f "$record" ]; then cat "$record"; else echo "quarn never started: $(cat "$work/launcher.out")"; fi
}

mkdir -p "$work/maps"
# Each name with what shells, launchers or the desktop entry's own quoting take apart.
for name in "plain.quarn" "with blanks.quarn" "it's a \"quoted\" map.quarn" 'cost $5 $HOME.quarn' \
  'a `date` map.quarn' "-dash.quarn" "--.quarn" "100% %f %%.quarn" "Zürich ∞.quarn" \
  "$(printf 'latin1 \351t\351.quarn')"; do
  file="$work/maps/$name"
  printf 'quarn.lines: 1_2, 3_4\nquarn.towns: \n' >"$file"
  # The helper takes the file as its one argument; quarn gets no argument of its own.
  expected="0
XENVIRONMENT=$file"
  for launcher in "xdg-open" "XDG_CURRENT_DESKTOP=XFCE xdg-open" "gio open" "gio launch $entry"; do
    # mimetype stops at a name that is not in the locale's encoding before it looks for the entry.
    case $launcher:$name in "xdg-open:latin1"*) continue ;; esac
    # shellcheck disable=SC2086
    got=$(launched $launcher "$file")
    [ "$got" = "$expected" ] || fail "$launcher '$name' gave quarn:
$got"
  done
done

got=$(launched gio launch "$entry")
[ "$got" = "0
unset" ] || fail "gio launch without a file gave quarn:
$got"

exit $failed
