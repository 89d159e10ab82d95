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

# LPRng's checkpc and lpc check the printcap files that the tests write. The
# lprng package conflicts with cups-client, so it is only unpacked (not
# installed) into a directory of its own; the tests find it there.
lprng_dir=${GJ_LPRNG_DIR:-/opt/gj-test/lprng}
if [ ! -x "$lprng_dir/usr/sbin/checkpc" ] || [ ! -x "$lprng_dir/usr/sbin/lpc" ]; then
  lprng_tmp=$(mktemp -d)
  chmod 0755 "$lprng_tmp"
  if ! (cd "$lprng_tmp" && apt-get download -qq lprng); then
    apt-get update -qq
    (cd "$lprng_tmp" && apt-get download -qq lprng)
  fi
  mkdir -p "$lprng_dir"
  dpkg -x "$lprng_tmp"/lprng_*.deb "$lprng_dir"
  rm -rf "$lprng_tmp"
fi
