#!/bin/sh
# Sets up, builds and runs quarnel on the virtual board. Unless told
# otherwise it runs the music player (m) and writes the glass to glass.png;
# paths are taken from where you stand.
#   ./run-sim.sh              music player, 10 simulated seconds, glass in glass.png
#   ./run-sim.sh s            stress test, glass in glass.png
#   ./run-sim.sh --seconds 45 --png end.png m
set -e
repo=$(cd "$(dirname "$0")" && pwd)
sim=$repo/build/host/sim/quarnel-sim
"$repo/scripts/deps.sh" sim
# Nothing to do when no source is newer than the simulator (pictures and
# other files a user leaves in the tree do not count) and no optional
# package the build went without (SDL2 for --window, Unicorn for
# --board-binary) has been installed since.
sources="CMakeLists.txt app bench cmake gfx-standin hal lib platform sim st7789 tests"
if [ ! -x "$sim" ] || [ -n "$(cd "$repo" && find $sources -newer "$sim" -type f -print |
    head -n 1)" ] || "$repo/scripts/packages-appeared.sh" "$repo/build/host" >/dev/null; then
    "$repo/scripts/build.sh" --sim >&2
fi
exec "$sim" --png glass.png --default-arg m "$@"
