#!/bin/sh
# quarn under valgrind's memcheck, as the valgrind session test starts it in place of quarn:
# QUARN_MEMCHECK_PROGRAM is the binary, QUARN_MEMCHECK_XML receives the report. The exit status
# is quarn's. Deep stacks, so that every frame of the program's own under the toolkit's shows.
exec valgrind --tool=memcheck --xml=yes --xml-file="$QUARN_MEMCHECK_XML" \
  --suppressions="$(dirname "$0")/../memcheck.supp" --num-callers=64 --track-origins=yes \
  --error-limit=no --leak-check=no "$QUARN_MEMCHECK_PROGRAM" "$@"
