#!/bin/sh
# Installs the Debian packages a task needs, if any is missing.
#   scripts/deps.sh sim     what building and running quarnel-sim needs
#   scripts/deps.sh tests   that, and what the board build and the tests need
#   scripts/deps.sh package that, and what .ci/check-package needs
# One package a line; a new one goes into the list of the task that needs it.
set -e
sim_packages="
cmake
make
g++
libstb-dev
"
test_packages="
googletest
g++-mipsel-linux-gnu
qemu-user
libsdl2-dev
sigrok-cli
xvfb
imagemagick
libunicorn-dev
pkg-config
gdb-multiarch
groff-base
clang
libclang-rt-14-dev
"
package_packages="
lintian
"
case "${1:-tests}" in
    sim) packages=$sim_packages ;;
    tests) packages="$sim_packages $test_packages" ;;
    package) packages="$sim_packages $test_packages $package_packages" ;;
    *) echo "usage: scripts/deps.sh [sim|tests|package]" >&2; exit 64 ;;
esac
# One query for all of them: a repeat call costs a few milliseconds.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null |
    sed -n 's/^\([^ ]*\) install ok installed$/\1/p')
missing=""
for p in $packages; do
    echo "$installed" | grep -qx "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing" >&2
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
