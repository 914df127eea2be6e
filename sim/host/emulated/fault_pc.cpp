// The instruction that faulted. The emulator's program counter is stale at a
// fault (Unicorn 2.0 leaves it at the start of the block, or wherever it was
// last synchronised), so the host reads the block the thread last entered,
// with the registers as they stand: every instruction before the faulting
// one has run, none after it.
#include <vector>

#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"

namespace sim {

uint32_t GuestMachine::insn_at(uint32_t pc)
{
    uint32_t insn = 0;
    return memory_.read_u32(pc, insn) ? insn : 0;
}

uint32_t GuestMachine::exception_pc(Thread &t, uint32_t intno)
{
    if (!t.block_size)
        return 0;
    const uint32_t last = t.block + t.block_size - 4;
    switch (intno) {
    // An instruction the translator knows will raise (a break, an illegal or
    // unusable one) ends its block.
    case mips::break_instruction:
    case mips::coprocessor_unusable:
    case mips::reserved_instruction: return last;
    case mips::address_error_load:
    case mips::address_error_store: return misaligned_pc(t, intno == mips::address_error_store);
    case mips::trap:
        // The block's first trap: one that does not raise lets the block go on.
        for (uint32_t pc = t.block; pc <= last; pc += 4) {
            if (mips::is_trap(insn_at(pc)))
                return pc;
        }
        return 0;
    default: return 0;
    }
}

uint32_t GuestMachine::misaligned_pc(Thread &t, bool store)
{
    for (uint32_t pc = t.block; pc < t.block + t.block_size; pc += 4) {
        const uint32_t insn = insn_at(pc);
        mips::Access a;
        if (!mips::decode_access(insn, a) || a.store != store || a.word_part)
            continue;
        const uint32_t addr =
            mips::access_address(insn, a, t.gpr(mips::rs(insn)), t.gpr(mips::rt(insn)));
        if (addr % a.bytes != 0)
            return pc;
    }
    return 0;
}

uint32_t GuestMachine::access_pc(Thread &t, bool store, uint32_t at)
{
    struct Candidate {
        uint32_t pc, insn;
        mips::Access a;
    };
    std::vector<Candidate> found;
    for (uint32_t pc = t.block; pc < t.block + t.block_size; pc += 4) {
        const uint32_t insn = insn_at(pc);
        mips::Access a;
        if (!mips::decode_access(insn, a) || a.store != store)
            continue;
        const uint32_t addr =
            mips::access_address(insn, a, t.gpr(mips::rs(insn)), t.gpr(mips::rt(insn)));
        if (mips::access_covers(a, addr, at))
            found.push_back({pc, insn, a});
    }
    if (found.empty())
        return 0;
    // Where the emulator keeps the program counter exact at a fault (2.1 and
    // on), it names one of them; at the block's start it may be stale.
    const uint32_t reported = t.get(UC_MIPS_REG_PC);
    for (const Candidate &c : found) {
        if (c.pc == reported && reported != t.block)
            return c.pc;
    }
    // An earlier access names the faulting address through its registers as
    // they stand only if they changed after it ran (a base register moved on
    // between two accesses written alike): then it is not the one.
    for (size_t i = 0; i + 1 < found.size(); ++i) {
        const unsigned base = mips::rs(found[i].insn);
        const unsigned index = found[i].a.indexed ? mips::rt(found[i].insn) : 0;
        bool moved = false;
        for (uint32_t pc = found[i].pc; pc < found[i + 1].pc && !moved; pc += 4) {
            const unsigned w = mips::register_written(insn_at(pc));
            moved = w != 0 && (w == base || w == index);
        }
        if (!moved)
            return found[i].pc;
    }
    return found.back().pc;
}

} // namespace sim
