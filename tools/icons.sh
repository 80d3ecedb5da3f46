#!/bin/sh
# Makes the icon's PNGs (16, 32, 48 and 64 pixels) from docs/icons/quarn.svg, and from the 48 pixel
# one the window's icon data, src/shell/icon_data.h. Run it after changing the SVG and commit
# what it writes.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
icons="$top/docs/icons"

"$top/tools/deps.sh" build librsvg2-bin netpbm clang-format

for size in 16 32 48 64; do
  rsvg-convert --width $size --height $size "$icons/quarn.svg" --output "$icons/quarn-$size.png"
done

size=48
{
  echo "// The window's icon: docs/icons/quarn-$size.png as tools/icons.sh wrote it. Do not edit."
  echo "#pragma once"
  echo
  echo "inline constexpr int kIconSize = $size;"
  echo "// Red, green and blue of each pixel, row by row from the top left."
  echo "inline constexpr unsigned char kIconRgb[kIconSize * kIconSize * 3] = {"
  pngtopnm "$icons/quarn-$size.png" | tail -c $((size * size * 3)) | od -An -v -tu1 -w24 |
    sed 's/^ *//; s/  */, /g; s/^/    /; s/$/,/'
  echo "};"
} >"$top/src/shell/icon_data.h"
clang-format -i "$top/src/shell/icon_data.h"
echo "Wrote $icons/quarn-*.png and src/shell/icon_data.h"
