#!/bin/bash
# Installs the Debian packages the build and the tests need (run as root).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk2.0-dev xvfb xauth
  # a real window manager for the window tests that need one (stacking)
  openbox
  libcups2 cups-daemon cups-client
  # the library of the unpacked usb backend of the sandbox's CUPS (below)
  libusb-1.0-0
  ghostscript
  escputil
  liblcms2-dev argyll
  # readers of the image driver's pictures
  python3-pil netpbm
  # a German locale for the numeric-locale test of the configuration program
  locales
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Unpacks a Debian package into a directory of its own (nothing of it is
# installed on the machine) unless the file that shows it is there exists.
unpack_package() {
  local package=$1 dir=$2 marker=$3 tmp
  [ -x "$dir/$marker" ] && return 0
  tmp=$(mktemp -d)
  chmod 0755 "$tmp"
  if ! (cd "$tmp" && apt-get download -qq "$package"); then
    apt-get update -qq
    (cd "$tmp" && apt-get download -qq "$package")
  fi
  mkdir -p "$dir"
  dpkg -x "$tmp/${package}"_*.deb "$dir"
  rm -rf "$tmp"
}

# LPRng's checkpc and lpc check the printcap files that the tests write. The
# lprng package conflicts with cups-client, so it is only unpacked; the tests
# find it there.
lprng_dir=${GJ_LPRNG_DIR:-/opt/gj-test/lprng}
unpack_package lprng "$lprng_dir" usr/sbin/checkpc
unpack_package lprng "$lprng_dir" usr/sbin/lpc

# The sandbox's CUPS server (scripts/sandbox.sh) runs the socket, lpd and usb
# backends, which come with the full cups package (cups-daemon has only ipp
# and http); it is only unpacked, like LPRng.
unpack_package cups "${GJ_CUPS_BACKEND_DIR:-/opt/gj-test/cups}" \
  usr/lib/cups/backend-available/socket
