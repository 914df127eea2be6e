// What the host needs to know of a MIPS32r2 instruction word: to find the one
// that faulted (the emulator reports a stale program counter for a fault, so
// the host reads the block the CPU last entered), and for gdb's steps,
// breakpoints and watchpoints.
#pragma once

#include <cstdint>

namespace sim::mips {

// The CPU's exception numbers, as the emulator passes them to its interrupt
// hook (QEMU's EXCP_* for MIPS).
enum Exception : uint32_t {
    address_error_load = 12,  // AdEL: an unaligned load
    address_error_store = 13, // AdES: an unaligned store
    breakpoint = 16,          // DBp
    system_call = 17,
    break_instruction = 18,
    coprocessor_unusable = 19,
    reserved_instruction = 20,
    integer_overflow = 21,
    trap = 22,
    floating_point = 23,
    tlb_load = 26,  // TLBL: a load from an address with no mapping
    tlb_store = 27, // TLBS: a store to one
};

// Integer divisions the compiler guards with a trap that carries this code.
inline constexpr uint32_t divide_by_zero_code = 7;

inline unsigned rs(uint32_t insn) { return (insn >> 21) & 31; }
inline unsigned rt(uint32_t insn) { return (insn >> 16) & 31; }
inline unsigned rd(uint32_t insn) { return (insn >> 11) & 31; }

// A load or store: how many bytes, which way, and how its address is made.
struct Access {
    unsigned bytes = 0;
    bool store = false;
    bool sign = false;      // a load that sign-extends
    bool word_part = false; // lwl, lwr, swl, swr: the aligned word holding the address
    bool indexed = false;   // lwxc1 and the like: base + index, no offset
    bool fpu = false;       // to or from a floating-point register
};
// False for an instruction that reaches no data memory (pref and cache among
// them).
bool decode_access(uint32_t insn, Access &a);
// Its address, from the registers the instruction names.
uint32_t access_address(uint32_t insn, const Access &a, uint32_t base, uint32_t index);
// The first of the bytes an access at addr touches: the aligned word for
// lwl, lwr, swl and swr.
uint32_t access_first_byte(const Access &a, uint32_t addr);
// Whether the bytes the access at addr touches cover `at`.
bool access_covers(const Access &a, uint32_t addr, uint32_t at);

// Whether the instruction transfers control, so that the next one runs in
// its delay slot.
bool has_delay_slot(uint32_t insn);
// Whether a branch's delay slot runs, from the values of the registers the
// branch names (rs, rt): a branch-likely runs it only when taken, every
// other branch always. A bc1 likely counts as taken: the FPU's condition is
// not among them.
bool delay_slot_runs(uint32_t insn, uint32_t rs_value, uint32_t rt_value);
// A system call (syscall).
bool is_syscall(uint32_t insn);
// The general register the instruction writes, or 0 for none (register 0
// never changes).
unsigned register_written(uint32_t insn);
// A trap instruction (teq, tge, ..., and their immediate forms).
bool is_trap(uint32_t insn);
// The code a trap of the register form (teq, ...) carries; none for others.
inline constexpr uint32_t no_trap_code = ~0u;
uint32_t trap_code(uint32_t insn);

} // namespace sim::mips
