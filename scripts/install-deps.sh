#!/bin/sh
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. Extra package names may be given as arguments.
set -eu
packages="cmake make g++ libgtest-dev nlohmann-json3-dev $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
