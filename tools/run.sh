#!/bin/sh
# Builds quarn and starts it. Without an X display it starts a private Xvfb for it first.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target quarn -j "$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
  display=$(
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >/dev/null 2>&1 &
    echo "$!" >"$top/build/xvfb.pid"
    head -n 1 "$fifo"
    rm -f "$fifo"
  )
  trap 'kill "$(cat "$top/build/xvfb.pid")" 2>/dev/null || true' EXIT INT TERM
  export DISPLAY=":$display"
  echo "No X display is set: started a private Xvfb on $DISPLAY (point a viewer or XTest client at it)."
fi

"$top/build/quarn" "$@"
