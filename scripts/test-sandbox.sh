#!/bin/bash
# The check of the README's run command (scripts/sandbox.sh) that CI runs
# from scripts/test-all.sh: the sandbox built from a clean build directory
# and run headless, xgjsetup and then xgjconfig in the same sandbox. It
# checks that the screenshots and the printed files exist (a test page over
# File, Socket, LPD and IPP, the simulated printer's nozzle check and ink
# levels), that xgjconfig found the printers xgjsetup saved, and that no
# process of the sandbox is left running.
#
#   bash scripts/test-sandbox.sh [BUILD_DIR]   (default build-ci-sandbox)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-ci-sandbox}
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
status=0
fail() {
  echo "test-sandbox: $*" >&2
  status=1
}

run() {
  env -u DISPLAY GJ_SANDBOX_BUILD="$dir" bash scripts/sandbox.sh "$@" 2>&1 | tee "$dir/run-$1.log"
  return "${PIPESTATUS[0]}"
}
run xgjsetup || fail "the sandbox run of xgjsetup failed"
for f in shots/xgjsetup-main.png shots/xgjsetup-main-after-tick.png output/office.prn \
  output/socket.prn output/lpd-remote.prn output/ipp-inbox.prn output/epson-sim.prn; do
  [ -s "$dir/$f" ] || fail "$f is missing"
done
grep -q '^%!PS' "$dir/output/socket.prn" 2>/dev/null || fail "socket.prn holds no PostScript page"
# The nozzle check's print command of the Epson's remote mode.
grep -q 'REMOTE1NC' "$dir/output/epson-sim.prn" 2>/dev/null ||
  fail "the nozzle check did not reach the simulated printer"
grep -q 'REMOTE1NC' "$dir/output/office.prn" 2>/dev/null ||
  fail "the nozzle check (a raw job) did not reach the File queue office"
grep -q '^black 830$' "$dir/output/epson-sim-inklevels.txt" 2>/dev/null ||
  fail "the ink levels were not read from the simulated printer"

# The same sandbox, now xgjconfig: it finds the printers xgjsetup saved.
run xgjconfig || fail "the sandbox run of xgjconfig failed"
[ -s "$dir/shots/xgjconfig-main.png" ] || fail "shots/xgjconfig-main.png is missing"
grep -q "kept from an earlier run" "$dir/run-xgjconfig.log" &&
  grep -q "^  epson-sim$" "$dir/run-xgjconfig.log" ||
  fail "the second run did not find the printers of the first"

# Nothing of the sandbox runs any more: no process it started (state/run.pids
# lists them) and none that names its directory.
left=
while read -r pid; do
  if kill -0 "$pid" 2>/dev/null; then left="$left $pid: $(tr '\0' ' ' 2>/dev/null </proc/$pid/cmdline)"; fi
done <"$dir/state/run.pids"
for p in /proc/[0-9]*; do
  case ${p#/proc/} in "$$" | "$PPID") continue ;; esac
  cmd=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline" || true)
  case $cmd in *"$dir"*) left="$left ${p#/proc/}: $cmd" ;; esac
done
[ -z "$left" ] || fail "processes of the sandbox are still running:$left"
[ "$status" = 0 ] && echo "test-sandbox: passed"
exit $status
