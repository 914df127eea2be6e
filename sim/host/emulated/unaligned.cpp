// Unaligned loads and stores, done as the board's kernel does for a user
// program: the CPU refuses them (an address error), and the kernel's fix-up
// makes the access byte by byte and returns after the instruction. In the
// register window each byte is an access of its own, which the models see.
#include <cstring>

#include "board/board.h"
#include "host/emulated/guest_thread.h"

namespace sim {

namespace {

struct MemoryInsn {
    unsigned bytes;
    bool store;
    bool sign; // a load that sign-extends
};

// The loads and stores an address error can come from; others (the
// coprocessor's) are left to the fault report.
bool decode(uint32_t insn, MemoryInsn &m)
{
    switch (insn >> 26) {
    case 0x21: m = {2, false, true}; return true;  // lh
    case 0x23: m = {4, false, false}; return true; // lw
    case 0x25: m = {2, false, false}; return true; // lhu
    case 0x29: m = {2, true, false}; return true;  // sh
    case 0x2B: m = {4, true, false}; return true;  // sw
    default: return false;
    }
}

// Whether insn transfers control, so that the next one sits in its delay slot.
bool is_branch(uint32_t insn)
{
    const uint32_t op = insn >> 26;
    if (op == 0) // jr, jalr
        return (insn & 0x3F) == 0x08 || (insn & 0x3F) == 0x09;
    return op == 0x01 || (op >= 0x02 && op <= 0x07) || (op >= 0x14 && op <= 0x17);
}

} // namespace

bool GuestMachine::fix_unaligned(Thread &t, bool store)
{
    // The program counter the emulator reports here is stale; the faulting
    // instruction is the block's first access that is misaligned with the
    // registers as they stand, since nothing after it has run.
    for (uint32_t pc = t.block; pc < t.block + t.block_size; pc += 4) {
        uint32_t insn = 0;
        MemoryInsn m{};
        if (!memory_.read_u32(pc, insn) || !decode(insn, m) || m.store != store)
            continue;
        const uint32_t base = t.get(UC_MIPS_REG_0 + ((insn >> 21) & 31));
        const uint32_t addr = base + uint32_t(int32_t(int16_t(insn & 0xFFFF)));
        if (addr % m.bytes == 0)
            continue;
        uint32_t prev = 0;
        if (pc > t.block && memory_.read_u32(pc - 4, prev) && is_branch(prev))
            return false; // a delay slot: left to the fault report
        const unsigned rt = (insn >> 16) & 31;
        const bool window = addr - guest_window_base < window_size;
        if (m.store) {
            const uint32_t v = t.get(UC_MIPS_REG_0 + rt);
            for (unsigned i = 0; i < m.bytes; ++i) {
                const uint8_t b = uint8_t(v >> (8 * i));
                if (window)
                    board_.bus().store_at(addr - guest_window_base + i, 1, b);
                else if (!memory_.write(addr + i, &b, 1))
                    return false;
            }
        } else {
            uint32_t v = 0;
            for (unsigned i = 0; i < m.bytes; ++i) {
                uint8_t b = 0;
                if (window)
                    b = uint8_t(board_.bus().load_at(addr - guest_window_base + i, 1));
                else if (!memory_.read(addr + i, &b, 1))
                    return false;
                v |= uint32_t(b) << (8 * i);
            }
            if (m.bytes == 2)
                v = m.sign ? uint32_t(int32_t(int16_t(v))) : v & 0xFFFF;
            if (rt != 0)
                t.set(UC_MIPS_REG_0 + rt, v);
        }
        if (window)
            resumed(t);
        t.resume_pc = pc + 4;
        return true;
    }
    return false;
}

} // namespace sim
