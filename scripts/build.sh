#!/bin/sh
# Configures and builds the host build (build/host) and, with --target, the
# mipsel board build (build/mipsel). Extra arguments go to both configures,
# e.g. -DQUARNEL_LVGL_DIR=/path/to/lvgl-8.2.
set -e
cd "$(dirname "$0")/.."
target=0
if [ "${1:-}" = "--target" ]; then
    target=1
    shift
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build/host -j "$jobs"
if [ $target = 1 ]; then
    cmake -S . -B build/mipsel -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mipsel.cmake "$@"
    cmake --build build/mipsel -j "$jobs"
fi
