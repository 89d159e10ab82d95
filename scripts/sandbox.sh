#!/bin/bash
# Opens xgjsetup (or xgjconfig) on a sandbox: the programs built and installed
# with the sample data into a private prefix, a private CUPS server with a
# few sample queues made through the library (file-backed, so test pages
# land in a file), and /etc/glimmerjet seen through a private mount
# namespace. The machine's spooler, /etc and home directories are never
# touched.
#
#   sudo -E bash scripts/sandbox.sh [xgjsetup|xgjconfig]
#
# With DISPLAY set the window opens there (as root: allow root on your
# display first, e.g. "xhost +si:localuser:root"). Without DISPLAY the
# program runs on a private Xvfb, screenshots of its window are written to
# the folder GJ_SANDBOX_SHOTS (default: build-sandbox/shots in the source tree),
# and the script exits. Files printed to the sample queues go to
# GJ_SANDBOX_OUTPUT (default: build-sandbox/output). Closing the window or Ctrl-C
# stops the private servers by their pids.
set -euo pipefail

program=${1:-xgjsetup}
case $program in
  xgjsetup | xgjconfig) ;;
  *)
    echo "usage: $0 [xgjsetup|xgjconfig]" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" != 0 ]; then
  echo "$0: run as root (it installs packages and uses a private mount namespace)" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
src=$PWD
build=${GJ_SANDBOX_BUILD:-$src/build-sandbox}
shots=${GJ_SANDBOX_SHOTS:-$build/shots}
output=${GJ_SANDBOX_OUTPUT:-$build/output}

scripts/install-deps.sh
if [ ! -f "$src/$program/CMakeLists.txt" ]; then
  echo "$0: $program is not part of this tree yet" >&2
  exit 1
fi
echo "=== building $program"
cmake -S . -B "$build" -DGJ_BUILD_TESTS=OFF -DGJ_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$program" gj-sandbox >/dev/null

# A short directory: the CUPS socket path must stay below 108 bytes.
sandbox=$(mktemp -d /tmp/gjsb.XXXXXX)
chmod 0755 "$sandbox"
prefix=$sandbox/prefix
cups=$sandbox/cups
cupsd_pid=
xvfb_pid=
program_pid=

stop_all() {
  trap - EXIT INT TERM
  for pid in $program_pid $xvfb_pid $cupsd_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      [ -n "${GJ_SANDBOX_TRACE:-}" ] && echo "stopping $pid: $(tr '\0' ' ' </proc/$pid/cmdline)"
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$sandbox"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

echo "=== installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$output" "$sandbox"/{spool,log,tmp,home,etc-upper/glimmerjet,etc-work,cupsfilter,cupsmodel}
chmod 0755 "$output"

# The private CUPS server. Its ServerBin holds the machine's backends and,
# in place of the PostScript filter, CUPS's command filter and the package's
# own CUPS filter (none of them is on a bare Debian with cups-daemon), filters
# that pass the data through: a test page lands in the queue's file as sent.
for d in etc etc/ppd spool spool/tmp cache state log home tmp; do mkdir -p "$cups/$d"; done
serverbin=$sandbox/serverbin
mkdir -p "$serverbin/backend" "$serverbin/filter"
for d in daemon notifier; do ln -s "/usr/lib/cups/$d" "$serverbin/$d"; done
for b in /usr/lib/cups/backend/*; do ln -s "$b" "$serverbin/backend/"; done
for f in pstops pstoglimmerjet commandtops; do
  printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; fi\nexec cat\n' >"$serverbin/filter/$f"
  chmod 0755 "$serverbin/filter/$f"
done
printf 'application/postscript ps string(0,%%!) string(0,<04>%%!)\napplication/vnd.cups-postscript\n' \
  >"$cups/etc/local.types"
echo 'application/postscript application/vnd.cups-postscript 66 pstops' >"$cups/etc/local.convs"
cat >"$cups/etc/cups-files.conf" <<EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/state/printcap
ServerBin $serverbin
FileDevice Yes
SystemGroup root
CreateSelfSignedCerts no
EOF
cat >"$cups/etc/cupsd.conf" <<EOF
Listen $cups/state/cups.sock
Browsing Off
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
export CUPS_SERVER=$cups/state/cups.sock CUPS_SERVERROOT=$cups/etc HOME=$sandbox/home TMPDIR=$sandbox/tmp
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
"$cupsd" -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
cupsd_pid=$!
for _ in $(seq 100); do
  [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ] && break
  sleep 0.1
done
if [ "$(lpstat -r 2>/dev/null)" != "scheduler is running" ]; then
  echo "$0: the private CUPS server did not start; see $cups/log/error_log" >&2
  exit 1
fi
echo "=== private CUPS server (pid $cupsd_pid) on $CUPS_SERVER"

# The installed system settings, seen as /etc/glimmerjet/system.cfg.
cat >"$sandbox/etc-upper/glimmerjet/system.cfg" <<EOF
GJ_CUPS=1
GJ_LANGUAGE=${GJ_SANDBOX_LANGUAGE:-en}
GJ_CHARSET=C.UTF-8
GJ_INSTALLATIONSTATE=0
GJBIN_BROWSER=${GJ_SANDBOX_BROWSER:-true}
GJFILE_PRINTCAP=$sandbox/etc-upper/printcap
GJPATH_CONFIG=/etc/glimmerjet
GJPATH_SHARE=$prefix/share/glimmerjet
GJPATH_DOC=$prefix/share/doc/glimmerjet
GJPATH_BIN=$prefix/bin
GJPATH_FILTERS=$prefix/bin
GJPATH_SPOOL=$sandbox/spool
GJPATH_LOG=$sandbox/log
GJPATH_TEMP=$sandbox/tmp
GJPATH_CUPSDRIVER=$sandbox/cupsmodel
GJPATH_CUPSSETTINGS=$cups/etc/ppd
GJPATH_CUPSFILTER=$sandbox/cupsfilter
EOF

# Everything below runs with /etc overlaid by the sandbox's own layer.
# (A command, not a function: started in the background its pid is the
# program's own.)
in_namespace=(unshare -m --propagation private /bin/bash -c '
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc || exit 1
    shift 2
    exec "$@"' sh "$sandbox/etc-upper" "$sandbox/etc-work")

echo "=== sample queues (printed files go to $output)"
"${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" queues "$output"

run_program() {
  "${in_namespace[@]}" "$prefix/bin/$program" &
  program_pid=$!
}

if [ -n "${DISPLAY:-}" ]; then
  echo "=== starting $program on $DISPLAY (close its window or press Ctrl-C to stop)"
  run_program
  wait "$program_pid" || true
  program_pid=
  exit 0
fi

mkdir -p "$shots"
exec 3>"$sandbox/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$sandbox/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$sandbox/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$sandbox/display")
echo "=== no DISPLAY: $program runs on a private Xvfb ($DISPLAY, pid $xvfb_pid)"
run_program
sleep 2
"$build/xgjsetup/gj-sandbox" shot "$shots/$program-main.png"
# After a tick of the status timer.
sleep 3.5
"$build/xgjsetup/gj-sandbox" shot "$shots/$program-main-after-tick.png"
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "$0: $program ended early; its log is in $sandbox/log" >&2
  cat "$sandbox/log"/*.log 2>/dev/null | tail -20 >&2 || true
  exit 1
fi
# The test page of the first queue, as its Testpage button prints it.
"${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" testpage
for _ in $(seq 50); do [ -s "$output/office.prn" ] && break; sleep 0.1; done
if [ -s "$output/office.prn" ]; then
  echo "=== test page of office printed into $output/office.prn ($(wc -c <"$output/office.prn") bytes)"
else
  echo "$0: the test page did not reach $output/office.prn" >&2
fi
echo "=== screenshots of $program are in $shots:"
ls -1 "$shots"
