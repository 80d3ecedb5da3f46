#!/bin/sh
# Builds quarn and runs the whole test suite, each test that needs a server on a private Xvfb
# of its own; then again with AddressSanitizer and UndefinedBehaviorSanitizer; then a short fuzz
# run of the map's text.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/tools/deps.sh" test clang libclang-rt-dev

run() {
  dir=$1
  shift
  cmake -S "$top" -B "$dir" -DQUARN_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run "$top/build"
run "$top/build-asan" -DQUARN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# The map text's fuzz target: a short run with a fixed seed that fails on a crash. Xlib's quark
# lookup runs memcmp over a longer length than a shorter stored name, which the first differing
# byte stops; AddressSanitizer's strict check of the whole range would report that as an overflow.
fuzz="$top/build-fuzz"
# Built whole, so that the program's own code is held to clang's warnings as well as GCC's.
cmake -S "$top" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DQUARN_FUZZ=ON -DQUARN_SANITIZE=ON \
  -DQUARN_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs"
mkdir -p "$fuzz/corpus"
# Once in the POSIX locale and once, shorter, in a UTF-8 one, which the target takes from the
# environment as the program does.
for locale in C:25 C.UTF-8:10; do
  if ! (cd "$fuzz" && LC_ALL=${locale%:*} ASAN_OPTIONS=strict_memcmp=0 UBSAN_OPTIONS=halt_on_error=1 \
    ./tests/fuzz/quarn_map_text_fuzz -max_total_time=${locale#*:} -seed=1 corpus \
    "$top/tests/fuzz/seeds") >"$fuzz/fuzz.log" 2>&1; then
    tail -n 60 "$fuzz/fuzz.log"
    echo "The fuzz run of the map's text under LC_ALL=${locale%:*} failed; the input is in $fuzz (crash-*)"
    exit 1
  fi
  tail -n 1 "$fuzz/fuzz.log"
done
