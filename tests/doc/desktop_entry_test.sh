#!/bin/sh
# The desktop entry passes desktop-file-validate without an error, a warning or a hint, starts
# the installed program by name, and names the installed icon. (e2e.DesktopEntry runs its command.)
# Usage: desktop_entry_test.sh SOURCE_DIR
set -u
entry="$1/docs/quarn.desktop"
out=$(desktop-file-validate "$entry" 2>&1)
status=$?
failed=0
if [ $status -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL: desktop-file-validate exited with $status: $out"
  failed=1
fi
grep -q '^Exec=.*exec quarn" quarn %f$' "$entry" || { echo "FAIL: Exec does not end in exec quarn"; failed=1; }
grep -qx 'Icon=quarn' "$entry" || { echo "FAIL: no Icon=quarn"; failed=1; }
exit $failed
