#!/bin/sh
# Fails when an object file in the archive refers to a symbol that one of the X libraries
# defines, naming the file and the symbol.
# Usage: no_x_symbols.sh ARCHIVE X_LIBRARY...
set -eu
export LC_ALL=C
archive=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for lib in "$@"; do
  nm -D --defined-only -P "$lib" | awk '{ sub(/@.*/, "", $1); print $1 }'
done | sort -u >"$work/x"

# "archive[member]:" heads the member's lines; each undefined symbol is "name U".
nm -u -P "$archive" | awk '/\]:$/ { member = substr($1, 1, length($1) - 1); next } $2 == "U" { print $1, member }' |
  sort >"$work/undefined"

join "$work/x" "$work/undefined" >"$work/found"
if [ -s "$work/found" ]; then
  echo "$archive must call no X library, but refers to:" >&2
  sed 's/^/  /' "$work/found" >&2
  exit 1
fi
