#!/bin/sh
# Makes the icon's PNGs (16, 32, 48 and 64 pixels) from docs/icons/quarn.svg, and from each PNG
# the window's icon data beside it, docs/icons/quarn-SIZE.argb: one 0xAARRGGBB number a pixel,
# row by row from the top left, which src/shell/icon.cpp compiles in. Run it after changing the
# SVG and commit what it writes. "data" makes only the .argb files from the PNGs as they are.
# Usage: icons.sh [data]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
icons="$top/docs/icons"

if [ "${1:-}" != data ]; then
  "$top/tools/deps.sh" build librsvg2-bin
  for size in 16 32 48 64; do
    rsvg-convert --width $size --height $size "$icons/quarn.svg" --output "$icons/quarn-$size.png"
  done
fi
"$top/tools/deps.sh" build netpbm

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 64; do
  png="$icons/quarn-$size.png"
  # The last width * height pixels of each netpbm file, past its header: red, green and blue,
  # and the alpha channel (all opaque for a PNG without one).
  pngtopnm "$png" | tail -c $((size * size * 3)) | od -An -v -tu1 -w3 >"$work/rgb"
  pngtopnm -alpha "$png" | tail -c $((size * size)) | od -An -v -tu1 -w1 >"$work/alpha"
  {
    echo "// docs/icons/quarn-$size.png as tools/icons.sh wrote it. Do not edit."
    paste "$work/alpha" "$work/rgb" |
      awk '{ printf "0x%02x%02x%02x%02x,%s", $1, $2, $3, $4, NR % 8 ? " " : "\n" }'
  } >"$icons/quarn-$size.argb"
done
echo "Wrote $icons/quarn-*.argb"
