#!/bin/sh
# Succeeds, naming them on stdout, when a Debian package whose absence the
# last configure of BUILD_DIR noted (libsdl2-dev for the live window,
# libunicorn-dev for --board-binary) is installed now: a configure again
# finds it. Fails when there is none, or no such configure.
#   scripts/packages-appeared.sh BUILD_DIR
cache=${1:?usage: scripts/packages-appeared.sh BUILD_DIR}/CMakeCache.txt
missing=$(sed -n 's/^QUARNEL_MISSING_PACKAGES:INTERNAL=//p' "$cache" 2>/dev/null | tr ';' ' ')
[ -n "$missing" ] || exit 1
# One query for all of them; dpkg-query names only the packages it knows.
appeared=$(dpkg-query -W -f='${Package} ${Status}\n' $missing 2>/dev/null |
    sed -n 's/^\([^ ]*\) install ok installed$/\1/p')
[ -n "$appeared" ] || exit 1
echo $appeared
