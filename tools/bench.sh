#!/bin/sh
# The benchmark: installs what it needs, builds a Release build in build-bench/, runs everything
# on a private Xvfb and prints one table, also written to bench/results/<date>.txt.
# QUARN_BENCH_ROUNDS sets the number of repeated runs (31).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/tools/deps.sh"
missing=""
for p in xtrace strace libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq $missing >/dev/null
fi

cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQUARN_BENCH=ON >/dev/null
cmake --build "$top/build-bench" -j "$(nproc)" >/dev/null

mkdir -p "$top/bench/results"
"$top/build-bench/bench/quarn_bench" "$top/bench/results/$(date -u +%Y-%m-%d).txt"
