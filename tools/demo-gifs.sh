#!/bin/sh
# The README's moving pictures: each demo on the glass for a few simulated
# seconds, one picture every 100 ms from quarnel-sim --png-every, made into
# a looping GIF with ImageMagick (Debian imagemagick).
#
# Made by hand and committed: the GIF's bytes depend on ImageMagick's version.
#   tools/demo-gifs.sh [QUARNEL_SIM [DIR]]   (default: build/host/sim/quarnel-sim, docs)
set -eu
sim=${1:-build/host/sim/quarnel-sim}
out=${2:-docs}
command -v convert >/dev/null || {
    echo "demo-gifs: needs ImageMagick's convert (apt-get install imagemagick)" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for demo in music stress; do
    # From 1 s: past the start-up's fills, with the demo running.
    "$sim" --seconds 5 --from 1 --png-every 100 --png-dir "$scratch/$demo" "$(echo $demo | cut -c1)" \
        >"$scratch/$demo.log" 2>&1 || {
        cat "$scratch/$demo.log" >&2
        exit 1
    }
    convert -delay 10 -loop 0 "$scratch/$demo"/glass-*.png -layers Optimize "$out/$demo.gif"
    echo "$out/$demo.gif: $(ls "$scratch/$demo" | wc -l) pictures, $(wc -c <"$out/$demo.gif") bytes"
done
