#!/bin/bash
# Installs what is needed, then builds and runs the whole test suite twice:
# a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer build,
# both with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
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
exit $status
