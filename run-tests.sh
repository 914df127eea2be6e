#!/bin/sh
# Sets up, builds the host and the board build, and runs every test: on the
# host, and the cross-built tests and the board binary under qemu-mipsel.
set -e
cd "$(dirname "$0")"
scripts/deps.sh tests
scripts/build.sh --target "$@"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --preset host -j "$jobs"
ctest --preset board -j "$jobs"
