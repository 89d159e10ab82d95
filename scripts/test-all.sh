#!/bin/bash
# Installs what is needed, then builds and runs the whole test suite twice:
# a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer build,
# both with warnings as errors; then the README's sandbox run command from a
# clean build directory, and the fuzz targets. GJ_JOBS sets the number of
# parallel build and test jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${GJ_JOBS:-$(nproc)}
export GJ_JOBS=$jobs
status=0
run_variant() {
  local name=$1; shift
  local dir=build-ci-$name
  echo "=== $name build"
  cmake -S . -B "$dir" -DGJ_WERROR=ON "$@" >/dev/null
  scripts/fetch-icc-profiles.sh "$dir/icc-profiles"
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
}

run_variant normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  run_variant sanitize -DCMAKE_BUILD_TYPE=Debug -DGJ_SANITIZE=ON
# The README's run command, headless, from a clean build directory.
echo "=== sandbox"
bash scripts/test-sandbox.sh build-ci-sandbox || status=1
# The fuzz targets, built with clang and libFuzzer, each run over its corpus
# in tests/fuzz/corpus and then for a bounded number of mutated inputs.
echo "=== fuzz build"
CC=clang CXX=clang++ cmake -S . -B build-ci-fuzz -DGJ_WERROR=ON -DGJ_FUZZ=ON \
  -DGJ_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-ci-fuzz -j "$jobs" --target fuzzers
echo "=== fuzz tests"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-ci-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1
exit $status
