#!/bin/sh
# Configures and builds the host build (build/host, preset "host") and, with
# --target, the mipsel board build (build/mipsel, preset "board"); with
# --sim only quarnel-sim in the host build. Extra arguments go to the
# configures, e.g. -DQUARNEL_LVGL_DIR=/path/to/lvgl-8.2. Warnings are errors
# here (CMakePresets.json). Every configure searches again for the optional
# packages (SDL2, Unicorn) it did not find before, so installing one and
# building again turns its part on.
set -e
cd "$(dirname "$0")/.."
mode=host
case "${1:-}" in
    --target | --sim) mode=${1#--}; shift ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
if [ $mode = sim ]; then
    # A configured tree re-configures itself when a CMakeLists.txt changes,
    # and here when an optional package it did not find is installed now.
    if [ ! -f build/host/CMakeCache.txt ] || [ $# -gt 0 ]; then
        echo "configuring build/host" >&2
        cmake --preset host "$@"
    elif appeared=$(scripts/packages-appeared.sh build/host); then
        echo "configuring build/host again: $appeared installed since" >&2
        cmake --preset host
    fi
    echo "building quarnel-sim" >&2
    cmake --build --preset host -j "$jobs" --target quarnel-sim
    exit 0
fi
cmake --preset host "$@"
cmake --build --preset host -j "$jobs"
if [ $mode = target ]; then
    cmake --preset board "$@"
    cmake --build --preset board -j "$jobs"
fi
