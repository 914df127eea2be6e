#!/bin/sh
# Turns a quarnel-sim --trace (TIME ldN|stN OFFSET NAME ->|<- VALUE [xN])
# into a seed for bus_fuzz: its register
# accesses as ops (a repeated load at most four times), its pauses of 10 us
# and more as sleeps, cut at MAX bytes; with "initialised", on a board put
# into the state the start-up leaves first (a trace of a span of a demo).
#   tests/fuzz/make-seed.sh TRACE MAX [initialised] > SEED
set -e
LC_ALL=C awk -v max="$2" -v initialised="${3:-}" '
function out(b) { if (n < max) { printf "%c", b % 256; n++ } }
function u16(v) { out(v % 256); out(int(v / 256) % 256) }
function u32(v) { u16(v % 65536); u16(int(v / 65536)) }
function hex(s,   v, i, c) {
    v = 0
    s = tolower(substr(s, 3))
    for (i = 1; i <= length(s); i++) {
        c = index("0123456789abcdef", substr(s, i, 1)) - 1
        v = v * 16 + c
    }
    return v
}
BEGIN { n = 0; out(0); out(1); last = -1; if (initialised != "") out(5) }
$2 ~ /^(ld|st)(8|16|32)$/ {
    t = int($1 * 1000000 + 0.5)
    if (last >= 0 && t - last >= 10) {
        gap = t - last
        out(3)
        if (gap < 32768) u16(gap); else u16(32768 + int(gap / 1000) % 32768)
    }
    last = t
    store = substr($2, 1, 2) == "st"
    bits = substr($2, 3) + 0
    w = bits == 8 ? 0 : bits == 16 ? 1 : 2
    off = hex($3)
    value = hex($6)
    repeat = 1
    if (!store && $7 ~ /^x/) { repeat = substr($7, 2) + 0; if (repeat > 4) repeat = 4 }
    if (off < 256) { blk = 0; base = 0 }
    else if (off >= 65792 && off < 66048) { blk = 1; base = 65792 }
    else if (off >= 274432 && off < 274688) { blk = 2; base = 274432 }
    else { blk = 7; base = off - off % 256 }
    for (r = 0; r < repeat; r++) {
        out(128 + store)
        out(blk + w * 8)
        out(off - base)
        if (blk == 7) u32(base)
        if (store) u32(value)
    }
}' "$1"
