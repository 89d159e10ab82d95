#!/bin/bash
# A long fuzz campaign by hand, on a machine shared with others: one target
# in fork mode with the given number of workers, at the lowest priority,
# until the time is up. Crashes, leaks and time-outs are saved under
# <out>/art and the campaign goes on; new inputs go to <out>/corpus, the
# corpus in the tree is only read. The executions so far are the number
# after "#" in the last status line of <out>/campaign.log.
#   tests/fuzz/campaign.sh <fuzz build dir> <target, e.g. fuzz_ini> <workers> <seconds> <out>
set -euo pipefail
build=$1 target=$2 workers=$3 seconds=$4 out=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/corpus" "$out/art"
# A shorter allocation stack in ASan's reports (5 frames, not 30) saves the
# unwinding on every allocation; a saved input replays with the full one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$out"
exec nice -n 19 "$build/tests/fuzz/$target" -fork="$workers" -ignore_crashes=1 \
  -ignore_timeouts=1 -ignore_ooms=1 -timeout=20 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/art/" \
  "$out/corpus" "$here/corpus/$target" >"$out/campaign.log" 2>&1
