#!/bin/sh
# Makes the README's picture: quarn under mwm on a private Xvfb, a small map drawn through XTest
# (xdotool), the framed window captured with xwd and converted to PNG.
# Usage: sh tools/screenshot.sh [OUTPUT.png [DPI]]   (default docs/quarn.png at 96 dpi)
# At 192 dpi (docs/quarn-192dpi.png) the screen is twice as large and quarn grows with it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$top/docs/quarn.png}
dpi=${2:-96}
case $dpi in
96) screen=1280x1024x24 factor=1 ;;
192) screen=2560x2048x24 factor=2 ;;
*) echo "screenshot: DPI is 96 or 192" >&2; exit 2 ;;
esac

"$top/tools/deps.sh" build xvfb xfonts-base fonts-dejavu-core mwm xdotool x11-apps x11-utils \
  imagemagick
# ImageMagick's own convert, whatever else PATH holds.
convert=/usr/bin/convert

cmake -S "$top" -B "$top/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" --target quarn -j "$(nproc)" >/dev/null

# Only the built-in resources: a private HOME, no user or application-defaults files.
work=$(mktemp -d)
pids=""
# Newest first, each waited for, so that no client sees its server go. mwm takes SIGTERM as a
# request to quit at its leisure, so it gets SIGKILL.
cleanup() {
  for pid in $pids; do
    if [ "$pid" = "${mwm:-}" ]; then kill -KILL "$pid"; else kill "$pid"; fi 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export HOME="$work"
export XFILESEARCHPATH="$work/%N"
unset XENVIRONMENT XAPPLRESDIR XUSERFILESEARCHPATH

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -dpi "$dpi" -nolisten tcp -noreset 3>"$work/display" \
  >/dev/null 2>&1 &
pids="$!"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
mwm >/dev/null 2>&1 &
mwm=$!
pids="$mwm $pids"
"$top/build/quarn" >"$work/stdout" &
pids="$! $pids"

# Polls a command until it succeeds, for about ten seconds.
wait_for() {
  tries=0
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || { echo "screenshot: timed out waiting for: $*" >&2; exit 1; }
    sleep 0.05
  done
}

# The work area is the 1000x1000 window of the built-in resources; xwininfo gives its place on
# the root as the second offset.
work_area_line() { xwininfo -root -tree | grep ' 1000x1000+' | head -n 1; }
wait_for sh -c "xwininfo -root -tree | grep -q ' 1000x1000+'"
shell=$(xdotool search --onlyvisible --classname '^quarn$' | head -n 1)
wait_for sh -c "xwininfo -id $shell -tree | grep -q 'Parent window id: 0x[0-9a-f]* (has no name)'"
at=$(work_area_line | sed 's/.*+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\).*/\1 \2/')
wx=${at% *} wy=${at#* }
window=$(work_area_line | awk '{print $1}')

click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
# Clicks each point in turn, then next to the last one, which finishes the polyline.
polyline() {
  while [ $# -gt 2 ]; do
    click "$1" "$2"
    shift 2
  done
  click "$1" "$2"
  click $(($1 + 2)) $(($2 + 2))
}
# The text field stands just above the work area's view, across the window.
town_name() {
  xdotool mousemove $((wx + 280)) $((wy - 22 * factor)) click 1
  xdotool key ctrl+slash
  if [ -n "$1" ]; then xdotool type "$1"; else xdotool key BackSpace; fi
}
towns_placed() { [ "$(xwininfo -children -id "$window" | grep -c '^ *0x')" -eq "$1" ]; }

polyline 10 290 45 250 40 205 75 160 70 115 110 75 170 50 250 38 330 18
polyline 540 15 500 70 455 100 420 150 360 175 300 205 235 215 185 255 165 310
polyline 75 160 150 150 215 135 300 125 360 175
polyline 300 125 330 80 410 55 480 45
towns=0
town() {
  town_name "$1"
  click "$2" "$3"
  towns=$((towns + 1))
  wait_for towns_placed $towns
}
town Alder 160 110
town Brook 370 125
town Carrow 395 20
town Dunmere 60 215
town Esk 230 235
town_name ""
xdotool mousemove $((1270 * factor)) $((1015 * factor))

# mwm's frame: the ancestor of the shell just below the root.
parent() { xwininfo -children -id "$1" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'; }
root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
frame=$shell
while [ "$(parent "$frame")" != "$root" ]; do frame=$(parent "$frame"); done

# Captured once two captures in a row agree, so that quarn has drawn everything.
xwd -silent -id "$frame" -out "$work/last.xwd"
wait_for sh -c "xwd -silent -id $frame -out '$work/now.xwd' &&
  cmp -s '$work/now.xwd' '$work/last.xwd' || { mv '$work/now.xwd' '$work/last.xwd'; false; }"
mkdir -p "$(dirname "$output")"
"$convert" "xwd:$work/last.xwd" -strip -define png:exclude-chunks=date,time "png:$output"
echo "Wrote $output"
