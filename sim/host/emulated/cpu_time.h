// The fast paths of instruction time (cpu_time.cpp), inline where the
// register window's callbacks call them: a register access costs the host
// a look-up of its instruction and a few additions.
#pragma once

#include <cstring>

#include "board/cpu_meter.h"
#include "host/emulated/fast_paths.h"
#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"

namespace sim {

// The loads and stores of a block, decoded once: bit i of a mask is its
// instruction i. A block is looked up by its place and checked word for
// word, so code written anew is decoded anew.
struct GuestMachine::AccessCache {
    static constexpr uint32_t max_words = 32;
    struct Entry {
        uint32_t block = 0, size = 0;
        uint32_t words[max_words];
        uint32_t loads = 0, stores = 0;
    };
    Entry entries[1024];
    // Where each access site of the translated code was found.
    struct Site {
        uintptr_t code = 0;
        uint32_t block = 0, pc = 0;
    };
    Site sites[4096];
    Site &site(uintptr_t code, uint32_t block)
    {
        return sites[(code ^ (code >> 12) ^ block) & 4095];
    }
    Entry *find(uint32_t block, const uint32_t *code, uint32_t size)
    {
        Entry &e = entries[(block >> 2) & 1023];
        if (e.block == block && e.size == size && std::memcmp(e.words, code, size) == 0)
            return &e;
        e.block = block;
        e.size = size;
        std::memcpy(e.words, code, size);
        e.loads = e.stores = 0;
        for (uint32_t i = 0; i < size / 4; ++i) {
            mips::Access a;
            if (mips::decode_access(code[i], a))
                (a.store ? e.stores : e.loads) |= 1u << i;
        }
        return &e;
    }
};

inline void GuestMachine::charge_to(Thread &t, uint64_t retired_bytes)
{
    uint64_t n = 0;
    if (retired_bytes > t.charged) {
        n = (retired_bytes - t.charged) / 4;
        t.charged = retired_bytes;
    }
    // A thread due meanwhile, or made due at once (woken, started), runs at
    // this boundary.
    cpu_->charge(*t.counts, n);
}

inline void GuestMachine::charge_at(Thread &t, uint32_t pc)
{
    const uint32_t end = t.block + t.block_size;
    const uint64_t after = pc >= t.block && pc < end ? end - (pc + 4) : 0;
    charge_to(t, t.entered() - after);
}

inline void GuestMachine::arm_clock_look(Thread &t)
{
    VirtualClock &clock = board_.clock();
    uint64_t target = clock.next_other_wake();
    if (t.counts->main)
        target = std::min(target, cpu_->main_gives_up_ps());
    if (target == UINT64_MAX) {
        t.look_at = UINT64_MAX;
    } else {
        const uint64_t now = clock.now();
        t.look_at = t.charged + 4 * (target > now ? cpu_->model().reaching(target - now) : 0);
    }
    t.set_budget();
}

inline void GuestMachine::cpu_at_window(Thread &t, bool store, uint32_t offset)
{
    // The access's place in the translated code names its instruction in
    // this block; the first time, the block's code says which it is.
    const uintptr_t site = take_window_site();
    const AccessCache::Site &known = access_cache_->site(site, t.block);
    const uint32_t pc = site && known.code == site && known.block == t.block
                            ? known.pc
                            : window_pc_first(t, store, offset, site);
    charge_at(t, pc);
    CpuMeter::at_access(*t.counts);
    t.access_pc = pc;
    t.access_entered = t.entered();
}

// After the access: what the thread enters next is its next pass.
inline void GuestMachine::cpu_after_window(Thread &t)
{
    // As resumed(), with the budget set once: the CPU catches up with the
    // memory map, the hang count restarts at the access, and the clock is
    // looked at again.
    memory_.sync(t.cpu);
    t.hang_from = t.entered();
    t.idle_calls = 0;
    if (t.profile)
        t.profile->clear_trail();
    arm_clock_look(t);
}

// A register access is progress; with instruction time, what the thread
// enters next is its next pass.
inline void GuestMachine::after_window(Thread &t)
{
    if (cpu_) {
        cpu_after_window(t);
        return;
    }
    resumed(t);
    progressed(t);
}

} // namespace sim
