#!/bin/sh
# Builds quarn and runs the whole test suite, each test that needs a server on a private Xvfb
# of its own; then again with AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/tools/deps.sh"

run() {
  dir=$1
  shift
  cmake -S "$top" -B "$dir" -DQUARN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run "$top/build"
run "$top/build-asan" -DQUARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
