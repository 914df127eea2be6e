#!/bin/sh
# Installs the Debian packages the build and the tests need, if any is missing.
set -e
packages="cmake g++ googletest libstb-dev g++-mipsel-linux-gnu qemu-user libsdl2-dev"
# The tests: decoding captures (sigrok-cli), the window on an X server of its
# own (xvfb) with screenshots and the README's moving pictures (imagemagick).
packages="$packages sigrok-cli xvfb imagemagick"
# The board binary on the virtual board (quarnel-sim --board-binary).
packages="$packages libunicorn-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
