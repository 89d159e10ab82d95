#!/bin/bash
# A long fuzz campaign by hand, on a machine shared with others: one target
# with the given number of workers, at the lowest priority, until the time is
# up. The workers are long-lived (jobs mode: each loads the corpus once and
# picks up the others' new inputs; fork mode starts a new worker every few
# seconds to minutes, each loading the root and a part of the corpus again).
# A worker that finds a crash, leak or time-out saves the input under
# <out>/art and stops; the others go on. New inputs go to <out>/corpus, the corpus in the tree is only
# read. The executions are the sum of "stat::number_of_executed_units" over
# <out>/fuzz-*.log (a worker stopped with SIGINT prints it too).
#   tests/fuzz/campaign.sh <fuzz build dir> <target, e.g. fuzz_ini> <workers> <seconds> <out> [flags]
# Further libFuzzer flags (for example -max_len=1024) follow the five.
# A build configured with -DGJ_FUZZ_ASAN=OFF runs the slow settings targets
# about twice as fast; replay its <out>/corpus afterwards with a binary of the
# usual fuzz build (<binary> -runs=0 <out>/corpus), which has AddressSanitizer.
set -euo pipefail
build=$1 target=$2 workers=$3 seconds=$4 out=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/corpus" "$out/art"
# A shorter allocation stack in ASan's reports (5 frames, not 30) saves the
# unwinding on every allocation; a saved input replays with the full one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$out"
exec nice -n 19 "$build/tests/fuzz/$target" -jobs="$workers" -workers="$workers" \
  -timeout=20 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$out/art/" "$@" "$out/corpus" "$here/corpus/$target" >"$out/campaign.log" 2>&1
