#!/bin/bash
# The stand-in for the package's installer script in the sandbox's package
# directory (scripts/sandbox.sh --setup copies it there as ./setup). The
# first run of xgjsetup runs it as
#   ./setup --batch --language=L --charset=C --cups=N --browser=B
# It records its arguments in setup.args, installs the package's data into
# the paths of the package's system.cfg (which the first run has just
# written) and writes the installed /etc/glimmerjet/system.cfg (the
# sandbox's own layer of /etc). Paths outside the sandbox are refused.
set -euo pipefail
root='@SANDBOX_ROOT@'
cd "$(dirname "$0")"

printf '%s\n' "$@" >setup.args
echo "Glimmerjet installer (sandbox stand-in)"
echo "arguments:"
printf '  %s\n' "$@"

language=en charset=C cups=0 browser=
for arg in "$@"; do
  case $arg in
    --batch) ;;
    --language=*) language=${arg#*=} ;;
    --charset=*) charset=${arg#*=} ;;
    --cups=*) cups=${arg#*=} ;;
    --browser=*) browser=${arg#*=} ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done

value() { sed -n "s/^$1=//p" system.cfg | tail -n1; }
inside() {
  case $1 in
    */../* | */.. | *//*) ;;
    "$root"/*) return 0 ;;
  esac
  echo "refused: $2 $1 is outside the sandbox ($root)"
  exit 1
}
share=$(value GJPATH_SHARE)
doc=$(value GJPATH_DOC)
for key in GJPATH_SHARE GJPATH_DOC GJPATH_LOG GJPATH_TEMP GJPATH_SPOOL; do
  inside "$(value $key)" "$key"
done

echo "installing the package data into $share"
mkdir -p "$share" "$doc" "$(value GJPATH_LOG)" "$(value GJPATH_TEMP)" "$(value GJPATH_SPOOL)"
cp -r data/. "$share/"
cp -r doc/. "$doc/"

echo "writing /etc/glimmerjet/system.cfg"
mkdir -p /etc/glimmerjet
tmp=$(mktemp /etc/glimmerjet/.system.cfg.XXXXXX)
{
  echo "GJ_CUPS=$cups"
  echo "GJ_LANGUAGE=$language"
  echo "GJ_CHARSET=$charset"
  echo "GJ_INSTALLATIONSTATE=0"
  grep -v -e '^GJ_CUPS=' -e '^GJ_LANGUAGE=' -e '^GJ_CHARSET=' -e '^GJ_INSTALLATIONSTATE=' \
    -e '^GJBIN_BROWSER=' system.cfg || true
  [ -n "$browser" ] && echo "GJBIN_BROWSER=$browser"
} >"$tmp"
chmod 0644 "$tmp"
mv "$tmp" /etc/glimmerjet/system.cfg
echo "done"
