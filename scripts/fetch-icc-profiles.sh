#!/bin/bash
# Fetches ICC profiles that this project did not write, from Debian packages,
# into DIR (default build/icc-profiles) for the ICC reader's tests. The tests
# skip with a message when nothing could be fetched.
set -u
dir=${1:-build/icc-profiles}
packages="icc-profiles-free colord-data libgs-common"
if [ -d "$dir/root/usr/share/color/icc" ] && [ -n "$(ls -A "$dir/root/usr/share/color/icc")" ]; then
  exit 0
fi
mkdir -p "$dir/debs" "$dir/root"
cd "$dir/debs" || exit 0
# apt-get download runs as the unprivileged _apt user where it can: give it a
# directory it may write.
chmod 0777 . 2>/dev/null || true
if ! apt-get download $packages >download.log 2>&1 &&
   ! { apt-get update -qq >>download.log 2>&1 && apt-get download $packages >>download.log 2>&1; }; then
  echo "fetch-icc-profiles: could not download $packages (see $dir/debs/download.log);" \
       "the tests against these profiles will be skipped"
  exit 0
fi
for deb in *.deb; do
  dpkg -x "$deb" ../root || echo "fetch-icc-profiles: could not unpack $deb"
done
echo "fetch-icc-profiles: $(find ../root -iname '*.ic[cm]' | wc -l) profiles in $dir/root"
