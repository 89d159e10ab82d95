#!/bin/bash
# Runs one fuzz target over its corpus, then for a bounded number of mutated
# inputs with a fixed seed. New inputs go to a scratch directory, so the
# corpus in the tree is never changed by a test run.
set -euo pipefail
target=$1 corpus=$2 runs=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -seed=1 -runs="$runs" -max_total_time=300 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 "$scratch" "$corpus"
