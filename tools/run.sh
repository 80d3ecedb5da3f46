#!/bin/sh
# Builds quarn and starts it, with the fonts it draws in on high-resolution screens. Without an X
# display it starts a private Xvfb for it first.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
  "$top/tools/deps.sh" build fontconfig fonts-dejavu-core fonts-wqy-microhei xvfb xfonts-base
else
  "$top/tools/deps.sh" build fontconfig fonts-dejavu-core fonts-wqy-microhei
fi
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" --target quarn -j "$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" >"$top/build/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  display=$(head -n 1 "$fifo")
  rm -f "$fifo"
  if [ -z "$display" ]; then
    wait "$xvfb" || true
    echo "No X display is set, and Xvfb could not start. It said:" >&2
    cat "$top/build/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
  echo "No X display is set: started a private Xvfb on $DISPLAY (point a viewer or XTest client at it)."
fi

"$top/build/quarn" "$@"
