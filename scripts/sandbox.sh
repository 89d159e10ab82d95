#!/bin/bash
# Opens xgjsetup (or xgjconfig) on a sandbox: the programs built and installed
# with the sample data into a private prefix, a private CUPS server with
# sample queues made through the library, local receivers for its Socket and
# LPD queues, the tests' simulated Epson printer on a local port, and
# /etc/glimmerjet seen through a private mount namespace. The machine's
# spooler, /etc and home directories are never touched.
#
#   bash scripts/sandbox.sh [--reset] [--setup] [xgjsetup|xgjconfig]
#
# The sandbox keeps its state under the build directory (GJ_SANDBOX_BUILD,
# default build-sandbox in the source tree): its /etc/glimmerjet, its CUPS
# server's queues, the spool and log directories and the printed output. A
# later run (of either program) finds the printers an earlier one saved;
# --reset starts the sandbox afresh. --setup runs "xgjsetup --setup" (the
# first-run installation) in the sandbox's own package directory, whose
# stand-in installer script installs into the sandbox.
#
# With DISPLAY set the window opens there (as root: allow root on your
# display first, e.g. "xhost +si:localuser:root"). Without DISPLAY the
# program runs on a private Xvfb, screenshots of its window are written to
# the folder GJ_SANDBOX_SHOTS (default: build-sandbox/shots), a test page is
# printed over every connection and the simulated printer's nozzle check and
# ink levels are run, and the script exits. Files printed go to
# GJ_SANDBOX_OUTPUT (default: build-sandbox/output). Closing the window or
# Ctrl-C stops the private servers by their pids.
set -euo pipefail

usage() {
  echo "usage: $0 [--reset] [--setup] [xgjsetup|xgjconfig]" >&2
  exit 2
}
program=xgjsetup
reset=0
first_run=0
for arg in "$@"; do
  case $arg in
    --reset) reset=1 ;;
    --setup) first_run=1 ;;
    xgjsetup | xgjconfig) program=$arg ;;
    *) usage ;;
  esac
done
[ "$first_run" = 1 ] && [ "$program" != xgjsetup ] && usage
if [ "$(id -u)" != 0 ]; then
  echo "$0: run as root (it installs packages and uses a private mount namespace)" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
src=$PWD
build=${GJ_SANDBOX_BUILD:-$src/build-sandbox}
mkdir -p "$build"
build=$(cd "$build" && pwd)
state=$build/state
shots=${GJ_SANDBOX_SHOTS:-$build/shots}
output=${GJ_SANDBOX_OUTPUT:-$build/output}
jobs=${GJ_JOBS:-$(nproc)}
cups_backends=${GJ_CUPS_BACKEND_DIR:-/opt/gj-test/cups}/usr/lib/cups/backend-available

scripts/install-deps.sh
echo "=== building (in $build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGJ_BUILD_TESTS=OFF \
  -DGJ_BUILD_BENCHMARKS=OFF >/dev/null
# Everything the install step installs, and the sandbox's own helpers.
cmake --build "$build" -j "$jobs" >/dev/null

if [ "$reset" = 1 ]; then
  echo "=== --reset: the sandbox starts afresh"
  rm -rf "$state" "$output"
fi
prefix=$build/prefix
cups=$state/cups
mkdir -p "$output" "$state"/{spool,log,tmp,home,etc-upper/glimmerjet,etc-work,cupsmodel,dev}
for d in etc etc/ppd spool spool/tmp cache state log; do mkdir -p "$cups/$d"; done
chmod 0755 "$build" "$state" "$output"
chmod 1777 "$state/tmp"

# A short directory for what lives only while the sandbox runs: the CUPS
# socket (its path must stay below 108 bytes), the server's ServerBin, the
# display number.
run=$(mktemp -d /tmp/gjsb.XXXXXX)
chmod 0755 "$run"
pids=()
program_pid=

# Every process the run starts, also listed in state/run.pids (so that a
# check can see that none is left).
: >"$state/run.pids"
started() {
  pids+=("$1")
  echo "$1" >>"$state/run.pids"
}

stop_all() {
  trap - EXIT INT TERM
  for pid in $program_pid "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      [ -n "${GJ_SANDBOX_TRACE:-}" ] && echo "stopping $pid: $(tr '\0' ' ' </proc/$pid/cmdline)"
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$run"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

echo "=== installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The local ports of the receivers and the server, chosen once and kept with
# the queues that name them.
if [ ! -s "$state/ports" ]; then
  "$build/xgjsetup/gj-sandbox" ports 4 >"$state/ports"
fi
{ read -r socket_port; read -r lpd_port; read -r ipp_port; read -r inbox_port; } <"$state/ports"

# The private CUPS server. Its ServerBin holds the machine's backends (ipp,
# http), the socket, lpd and usb backends of the unpacked cups package, a
# stand-in for the serial backend (Debian's CUPS has none) that writes a job
# to the device node of its URI, which is how the simulated printer's queue
# is reached, and, in place of the PostScript filters, filters that pass the
# data through: a test page lands in the queue's file as sent.
# Raw jobs (the maintenance commands, "lp -o raw") need no filter, and the
# server writes a file: device only as the output of a job's last filter:
# with no filter to run, a raw job to a File connection was marked completed
# and nothing was written (and with no backend for socket:, lpd: or the
# device node, nothing left the server either). local.convs gives raw jobs a
# pass-through filter of their own, so that they reach every queue as sent.
serverbin=$run/serverbin
mkdir -p "$serverbin/backend" "$serverbin/filter"
for d in daemon notifier; do ln -s "/usr/lib/cups/$d" "$serverbin/$d"; done
for b in /usr/lib/cups/backend/*; do ln -s "$b" "$serverbin/backend/"; done
for b in socket lpd usb; do
  if [ -x "$cups_backends/$b" ]; then
    ln -sf "$cups_backends/$b" "$serverbin/backend/$b"
  else
    echo "$0: the $b backend is missing ($cups_backends); run scripts/install-deps.sh" >&2
  fi
done
# Run as root (not executable by others), like CUPS's own device backends.
cat >"$serverbin/backend/serial" <<'EOF'
#!/bin/sh
# serial:/path/of/device-node: the job (its file, or standard input) is
# written to the node. No arguments: device discovery, nothing to report.
[ $# -eq 0 ] && exit 0
device=${DEVICE_URI#serial:}
device=${device%%\?*}
[ -c "$device" ] || { echo "ERROR: $device is no device node" >&2; exit 1; }
if [ -n "$6" ]; then exec cat "$6" >"$device"; fi
exec cat >"$device"
EOF
chmod 0744 "$serverbin/backend/serial"
for f in pstops pstoglimmerjet commandtops rawtoprinter; do
  printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; fi\nexec cat\n' >"$serverbin/filter/$f"
  chmod 0755 "$serverbin/filter/$f"
done
printf 'application/postscript ps string(0,%%!) string(0,<04>%%!)\napplication/vnd.cups-postscript\n' \
  >"$cups/etc/local.types"
cat >"$cups/etc/local.convs" <<'EOF'
application/postscript application/vnd.cups-postscript 66 pstops
application/vnd.cups-raw application/vnd.cups-postscript 0 rawtoprinter
EOF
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
Listen $run/cups.sock
Listen 127.0.0.1:$ipp_port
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
rm -f "$cups/state/cupsd.pid"
export CUPS_SERVER=$run/cups.sock CUPS_SERVERROOT=$cups/etc HOME=$state/home TMPDIR=$state/tmp
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
"$cupsd" -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
started $!
for _ in $(seq 100); do
  [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ] && break
  sleep 0.1
done
if [ "$(lpstat -r 2>/dev/null)" != "scheduler is running" ]; then
  echo "$0: the private CUPS server did not start; see $cups/log/error_log" >&2
  exit 1
fi
echo "=== private CUPS server (pid ${pids[-1]}) on 127.0.0.1:$ipp_port and" \
  "CUPS_SERVER=$CUPS_SERVER CUPS_SERVERROOT=$CUPS_SERVERROOT"

# The local printers behind the network queues, and the simulated printer.
"$build/xgjsetup/gj-sandbox" receive socket "$socket_port" "$output/socket.prn" \
  >>"$state/log/receivers.log" 2>&1 &
started $!
"$build/xgjsetup/gj-sandbox" receive socket "$inbox_port" "$output/ipp-inbox.prn" \
  >>"$state/log/receivers.log" 2>&1 &
started $!
"$build/xgjsetup/gj-sandbox" receive lpd "$lpd_port" "$output" >>"$state/log/receivers.log" 2>&1 &
started $!
sim_device=$state/dev/epson-sim
"$build/tests/sandbox/gj-sandbox-printer" "$sim_device" "$output/epson-sim.prn" \
  >>"$state/log/receivers.log" 2>&1 &
started $!
for _ in $(seq 50); do [ -L "$sim_device" ] && break; sleep 0.1; done
sleep 0.2
for pid in "${pids[@]}"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$0: a local receiver did not start (a port of $state/ports taken?); see" \
      "$state/log/receivers.log, or use --reset" >&2
    tail -5 "$state/log/receivers.log" >&2
    exit 1
  fi
done
echo "=== local printers: Socket 127.0.0.1:$socket_port, LPD 127.0.0.1:$lpd_port," \
  "simulated Epson printer on $sim_device"

# The installed system settings, seen as /etc/glimmerjet/system.cfg. Written
# once; what the programs change in it stays for the next run.
system_cfg=$state/etc-upper/glimmerjet/system.cfg
sandbox_settings() {
  cat <<EOF
GJBIN_BROWSER=${GJ_SANDBOX_BROWSER:-true}
GJFILE_PRINTCAP=$state/etc-upper/printcap
GJPATH_CONFIG=/etc/glimmerjet
GJPATH_SHARE=$prefix/share/glimmerjet
GJPATH_DOC=$prefix/share/glimmerjet/doc
GJPATH_BIN=$prefix/bin
GJPATH_FILTERS=$prefix/share/glimmerjet/lib
GJPATH_SPOOL=$state/spool
GJPATH_LOG=$state/log
GJPATH_TEMP=$state/tmp
GJPATH_CUPSDRIVER=$state/cupsmodel
GJPATH_CUPSSETTINGS=$cups/etc/ppd
GJPATH_CUPSFILTER=$serverbin/filter
EOF
}
if [ ! -s "$system_cfg" ]; then
  {
    echo "GJ_CUPS=1"
    echo "GJ_LANGUAGE=${GJ_SANDBOX_LANGUAGE:-en}"
    echo "GJ_CHARSET=C.UTF-8"
    echo "GJ_INSTALLATIONSTATE=0"
    sandbox_settings
  } >"$system_cfg"
fi
# The server's filter and backend directory is made anew by every run; a
# help browser given for this run replaces the one set.
sed -i "s|^GJPATH_CUPSFILTER=.*|GJPATH_CUPSFILTER=$serverbin/filter|" "$system_cfg"
if [ -n "${GJ_SANDBOX_BROWSER:-}" ]; then
  grep -v '^GJBIN_BROWSER=' "$system_cfg" >"$run/system.cfg" || true
  echo "GJBIN_BROWSER=$GJ_SANDBOX_BROWSER" >>"$run/system.cfg"
  cat "$run/system.cfg" >"$system_cfg"
fi

# Everything below runs with /etc overlaid by the sandbox's own layer.
# (A command, not a function: started in the background its pid is the
# program's own.)
in_namespace=(unshare -m --propagation private /bin/bash -c '
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc || exit 1
    shift 2
    exec "$@"' sh "$state/etc-upper" "$state/etc-work")

# The queue ipp-inbox takes what the IPP queue sends to this server (and
# hands it to a receiver that writes output/ipp-inbox.prn).
if ! lpstat -v ipp-inbox >/dev/null 2>&1; then
  lpadmin -p ipp-inbox -v "socket://127.0.0.1:$inbox_port" -E
fi
echo "=== sample queues (printed files go to $output)"
"${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" queues "$output" "$socket_port" "$lpd_port" \
  "$ipp_port" "$sim_device"

# --setup: the package directory of the first run, with the package's
# settings file (paths inside the sandbox), its help pages and a stand-in
# installer script that records its arguments and installs into the sandbox.
program_dir=$state
program_args=()
if [ "$first_run" = 1 ]; then
  package=$state/package
  rm -rf "$package"
  mkdir -p "$package"
  cp -r "$prefix/share/glimmerjet/doc" "$package/doc"
  cp -r "$prefix/share/glimmerjet" "$package/data"
  sandbox_settings >"$package/system.cfg"
  sed "s|@SANDBOX_ROOT@|$build|" scripts/sandbox-installer.sh >"$package/setup"
  chmod 0755 "$package/setup"
  program_dir=$package
  program_args=(--setup)
  echo "=== first-run installation in $package (the installer's arguments go to" \
    "$package/setup.args)"
fi

run_program() {
  (cd "$program_dir" && exec "${in_namespace[@]}" "$prefix/bin/$program" "${program_args[@]}") &
  program_pid=$!
  echo "$program_pid" >>"$state/run.pids"
}

if [ -n "${DISPLAY:-}" ]; then
  echo "=== starting $program on $DISPLAY (close its window or press Ctrl-C to stop)"
  run_program
  wait "$program_pid" || true
  program_pid=
  echo "=== the sandbox is kept in $state (start it again to see it, --reset to start afresh)"
  exit 0
fi

mkdir -p "$shots"
exec 3>"$run/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
started $!
exec 3>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$run/display")
echo "=== no DISPLAY: $program runs on a private Xvfb ($DISPLAY)"
name=$program
[ "$first_run" = 1 ] && name=$program-setup
run_program
sleep 2
"$build/xgjsetup/gj-sandbox" shot "$shots/$name-main.png"
if [ "$first_run" = 0 ] && [ "$program" = xgjsetup ]; then
  # After a tick of the status timer.
  sleep 3.5
  "$build/xgjsetup/gj-sandbox" shot "$shots/$name-main-after-tick.png"
fi
if ! kill -0 "$program_pid" 2>/dev/null; then
  echo "$0: $program ended early; its log is in $state/log" >&2
  cat "$state/log"/*.log 2>/dev/null | tail -20 >&2 || true
  exit 1
fi
if [ "$first_run" = 1 ]; then
  echo "=== screenshots of $program --setup are in $shots:"
  ls -1 "$shots"
  exit 0
fi

# A test page over every connection, as the Testpage button prints it, and
# the simulated printer's maintenance.
status=0
wait_for() {
  for _ in $(seq 100); do [ -s "$1" ] && [ "$1" -nt "$2" ] && return 0; sleep 0.1; done
  return 1
}
stamp=$run/stamp
touch "$stamp"
sleep 1 # file times of a second's resolution
for pair in office:office.prn net-socket:socket.prn net-lpd:lpd-remote.prn net-ipp:ipp-inbox.prn; do
  queue=${pair%%:*}
  file=$output/${pair#*:}
  "${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" testpage "$queue" >/dev/null || true
  if wait_for "$file" "$stamp"; then
    echo "=== test page of $queue printed into $file ($(wc -c <"$file") bytes)"
  else
    echo "$0: the test page of $queue did not reach $file" >&2
    status=1
  fi
done
sim_before=$(stat -c %s "$output/epson-sim.prn" 2>/dev/null || echo 0)
"${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" control epson-sim "Nozzle check" >/dev/null || true
for _ in $(seq 100); do
  [ "$(stat -c %s "$output/epson-sim.prn" 2>/dev/null || echo 0)" -gt "$sim_before" ] && break
  sleep 0.1
done
sim_after=$(stat -c %s "$output/epson-sim.prn" 2>/dev/null || echo 0)
if [ "$sim_after" -gt "$sim_before" ]; then
  echo "=== nozzle check of epson-sim reached the simulated printer ($((sim_after - sim_before))" \
    "bytes, in $output/epson-sim.prn)"
else
  echo "$0: the nozzle check of epson-sim did not reach the simulated printer" >&2
  status=1
fi
# A raw job to a File queue: the nozzle check of office replaces its page.
touch "$stamp"
sleep 1
"${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" control office "Nozzle check" >/dev/null || true
if wait_for "$output/office.prn" "$stamp"; then
  echo "=== nozzle check of office (a raw job) printed into $output/office.prn" \
    "($(wc -c <"$output/office.prn") bytes)"
else
  echo "$0: the nozzle check of office did not reach $output/office.prn" >&2
  status=1
fi
if "${in_namespace[@]}" "$build/xgjsetup/gj-sandbox" control epson-sim "Ink levels" \
  >"$output/epson-sim-inklevels.txt"; then
  echo "=== ink levels of epson-sim (tenths of a percent): $(tr '\n' ' ' <"$output/epson-sim-inklevels.txt")"
else
  echo "$0: the ink levels of epson-sim could not be read" >&2
  status=1
fi
echo "=== screenshots of $program are in $shots:"
ls -1 "$shots"
echo "=== the sandbox is kept in $state (start it again to see it, --reset to start afresh)"
exit $status
