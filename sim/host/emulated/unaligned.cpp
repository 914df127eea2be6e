// Unaligned loads and stores, done as the board's kernel does for a user
// program: the CPU refuses them (an address error), and the kernel's fix-up
// makes the access byte by byte and returns after the instruction. In the
// register window each byte is an access of its own, which the models see.
#include <cstring>

#include "board/board.h"
#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"

namespace sim {

namespace {

// The loads and stores of general registers the fix-up makes; others (the
// coprocessor's, ll and sc) are left to the fault report.
bool fixable(uint32_t insn)
{
    switch (insn >> 26) {
    case 0x21: // lh
    case 0x23: // lw
    case 0x25: // lhu
    case 0x29: // sh
    case 0x2B: // sw
        return true;
    default: return false;
    }
}

} // namespace

bool GuestMachine::fix_unaligned(Thread &t, bool store)
{
    // The first access of the block that is misaligned with the registers as
    // they stand, since nothing after it has run.
    const uint32_t pc = misaligned_pc(t, store);
    const uint32_t insn = pc ? insn_at(pc) : 0;
    mips::Access m;
    if (!pc || !fixable(insn) || !mips::decode_access(insn, m))
        return false;
    if (pc > t.block && mips::has_delay_slot(insn_at(pc - 4)))
        return false; // a delay slot: left to the fault report
    if (cpu_)
        cpu_at_fixup(t, pc);
    const uint32_t addr = mips::access_address(insn, m, t.gpr(mips::rs(insn)), 0);
    const unsigned rt = mips::rt(insn);
    const bool window = memory_.in_window(addr);
    const uint32_t base = memory_.window_base();
    if (m.store) {
        const uint32_t v = t.gpr(rt);
        for (unsigned i = 0; i < m.bytes; ++i) {
            const uint8_t b = uint8_t(v >> (8 * i));
            if (window)
                board_.bus().store_at(addr - base + i, 1, b);
            else if (!memory_.write(addr + i, &b, 1))
                return false;
        }
    } else {
        uint32_t v = 0;
        for (unsigned i = 0; i < m.bytes; ++i) {
            uint8_t b = 0;
            if (window)
                b = uint8_t(board_.bus().load_at(addr - base + i, 1));
            else if (!memory_.read(addr + i, &b, 1))
                return false;
            v |= uint32_t(b) << (8 * i);
        }
        if (m.bytes == 2)
            v = m.sign ? uint32_t(int32_t(int16_t(v))) : v & 0xFFFF;
        if (rt != 0)
            t.set(UC_MIPS_REG_0 + int(rt), v);
    }
    if (window) {
        resumed(t);
        progressed(t);
    }
    t.resume_pc = pc + 4;
    return true;
}

} // namespace sim
