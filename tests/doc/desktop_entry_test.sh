#!/bin/sh
# The desktop entry passes desktop-file-validate without an error, a warning or a hint, and
# starts the installed program by name.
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
grep -qx 'Exec=quarn' "$entry" || { echo "FAIL: no Exec=quarn"; failed=1; }
exit $failed
