#!/bin/sh
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. Extra package names may be given as arguments.
#   install-deps.sh [PACKAGE...]          the build's and the tests' packages, and these
#   install-deps.sh --check PACKAGE...    only these, and never installs: names what is
#                                         missing and fails
set -eu
if [ "${1:-}" = "--check" ]; then
  shift
  packages="$*"
  check_only=1
else
  packages="cmake make g++ libgtest-dev nlohmann-json3-dev libcli11-dev libssl-dev libsqlite3-dev sqlite3 $*"
  check_only=""
fi
if ! command -v dpkg-query >/dev/null 2>&1; then
  [ -n "$check_only" ] && exit 0 # not Debian: the build itself says what it lacks
  echo "This needs the Debian packages: $packages" >&2
  echo "(no apt-get here: install their equivalents, then run make again)" >&2
  exit 1
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ -n "$check_only" ]; then
  echo "This needs the Debian packages:$missing" >&2
  echo "Run this first, then make again: sudo apt-get install$missing" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "This needs the Debian packages:$missing" >&2
  echo "(no apt-get here: install their equivalents, then run make again)" >&2
  exit 1
fi
echo "Installing:$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # No password prompt in the middle of a build: sudo must work without one.
  if ! sudo -n true 2>/dev/null; then
    echo "Run this first, then make again: sudo apt-get install$missing" >&2
    exit 1
  fi
  sudo="sudo -n"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
