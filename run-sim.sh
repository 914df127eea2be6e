#!/bin/sh
# Sets up, builds and runs quarnel on the virtual board.
#   ./run-sim.sh              music player, 10 simulated seconds, glass in glass.png
#   ./run-sim.sh s            stress test
#   ./run-sim.sh --seconds 45 --png end.png m
set -e
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh >/dev/null
[ $# -eq 0 ] && set -- --png glass.png m
exec build/host/sim/quarnel-sim "$@"
