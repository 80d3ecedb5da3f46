#!/bin/sh
# The manual page, as the build generates it, renders without a warning in groff, man and
# mandoc, holds the classic sections, shows the version in its footer, and says every message
# that the program prints and every built-in default, as the sources have them.
# Usage: manpage_test.sh SOURCE_DIR PAGE VERSION
set -u
top=$1
page=$2
version=$3
. "$(dirname "$0")/checks.sh"

groff -ww -z -man "$page" 2>"$work/groff.err" || fail "groff exited with $?"
[ -s "$work/groff.err" ] && fail "groff warns: $(cat "$work/groff.err")"

LC_ALL=C MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/man.err" || fail "man exited with $?"
[ -s "$work/man.err" ] && fail "man warns: $(cat "$work/man.err")"

# mandoc reads the page too, and has nothing to remark on it, not even a source line past 80
# columns.
mandoc -T lint "$page" >"$work/mandoc.err" 2>&1 || fail "mandoc exited with $?"
[ -s "$work/mandoc.err" ] && fail "mandoc remarks: $(cat "$work/mandoc.err")"

for section in NAME SYNOPSIS DESCRIPTION USAGE OPTIONS RESOURCES FILES ENVIRONMENT DIAGNOSTICS \
  BUGS "SEE ALSO"; do
  grep -qx "$section" "$work/page.txt" || fail "no section $section"
done
grep -q 'X(7), xrdb(1), mwm(1)' "$work/page.txt" || fail "SEE ALSO does not name X(7), xrdb(1), mwm(1)"
tail -n 1 "$work/page.txt" | grep -q "^quarn $version " || fail "the footer does not show quarn $version: $(tail -n 1 "$work/page.txt")"

# Lines of the rendered page without their indentation, to be matched whole.
sed 's/^ *//; s/ *$//' "$work/page.txt" >"$work/lines.txt"

# Every format given to Message() or ErrorMessage(), its %s standing for a word, on a line of
# its own.
grep -rhoE 'Message\("[^"]*"' "$top/src" | sed 's/^Message("//; s/"$//; s/\\n$//; s/ $//' \
  >"$work/messages.txt"
[ -s "$work/messages.txt" ] || fail "no Message() formats found in $top/src"
while IFS= read -r format; do
  pattern=$(printf '%s\n' "$format" | sed 's/[].*^$[]/\\&/g; s/%s/[^ ]*/g')
  grep -qx "$pattern" "$work/lines.txt" || fail "message not in DIAGNOSTICS: $format"
done <"$work/messages.txt"

# Every built-in resource specification, verbatim.
sed -n '/fallback_resources\[\] = {/,/nullptr/p' "$top/src/shell/startup.cpp" |
  grep -oE 'const_cast<char \*>\("[^"]*"\)' | sed 's/^[^"]*"//; s/")$//' >"$work/fallbacks.txt"
[ -s "$work/fallbacks.txt" ] || fail "no fallback resources found in src/shell/startup.cpp"
while IFS= read -r spec; do
  grep -qxF "$spec" "$work/lines.txt" || fail "built-in default not in the page: $spec"
done <"$work/fallbacks.txt"

exit $failed
