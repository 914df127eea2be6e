#!/bin/sh
# Writes elf_fuzz's seeds into DIR: two small static mipsel executables
# (with symbols, data and bss; one with data where the register window
# would go) built by the cross compiler, and memory-call programs in
# elf_fuzz's byte code.
#   tests/fuzz/make-elf-seeds.sh DIR
set -e
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/tiny.S" <<'ASM'
    .text
    .globl __start
    .type __start, @function
__start:
    la $4, xhspi
    lw $5, 0($4)
    jal disp_flush
    nop
    li $2, 4246
    syscall
    .size __start, . - __start
    .globl disp_flush
    .type disp_flush, @function
disp_flush:
    jr $31
    nop
    .size disp_flush, . - disp_flush
    .data
    .globl xhspi
    .type xhspi, @object
xhspi:
    .word 0x60043000, 0, 0, 0
    .size xhspi, 16
    .section .at_window, "aw"
    .word 1
    .bss
    .space 8192
ASM
cc="mipsel-linux-gnu-gcc -fno-pic -mno-abicalls -nostdlib -static -Wl,--build-id=none -Wl,-z,max-page-size=4096"
$cc -o "$out/tiny" "$work/tiny.S"
$cc -Wl,--section-start=.at_window=0x60000000 -o "$out/tiny-at-window" "$work/tiny.S"
# ops: op byte, address (base byte, 16-bit pages), length (byte, pages).
# mmap 3 pages; munmap the middle one; mprotect one page read-only; a
# fixed mapping over the first; the window; brk; a store.
printf '\000\000\000\000\000\003\002\000\001\000\000\001\013\000\000\000\000\001\001\000\000\000\000\002\005\000\000\000\000\000\004\002\000\001\000\000\006\000\000\000\000\001' \
    >"$out/calls"
# A fixed mapping at 0x60000000 before the window, then misaligned and
# overflowing lengths.
printf '\031\001\000\001\000\003\005\000\000\000\000\000\003\005\000\000\000\377\377\377\377\002\004\000\000\000\001' \
    >"$out/window-clash"
