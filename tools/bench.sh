#!/bin/sh
# The benchmark: installs what it needs, builds a Release build in build-bench/, runs everything
# on a private Xvfb and prints one table, also written to bench/results/<date>.txt.
# QUARN_BENCH_ROUNDS sets the number of repeated runs (31); QUARN_BENCH_ONLY=slow runs only the
# slow link and the many towns (sections 6 and 7), =towns only the many towns (7), =screen only
# the screen (8), =actions only each action over the slow link (9), =sizes only the table by map
# size (10), whose numbers of towns QUARN_BENCH_SIZES sets (1000,10000,20000,65000).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/tools/deps.sh" build xvfb xfonts-base xtrace strace libbenchmark-dev

cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQUARN_BENCH=ON >/dev/null
cmake --build "$top/build-bench" -j "$(nproc)" >/dev/null

mkdir -p "$top/bench/results"
"$top/build-bench/bench/quarn_bench" "$top/bench/results/$(date -u +%Y-%m-%d).txt"
