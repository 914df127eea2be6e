// Instruction time on the virtual clock. The block hook counts the bytes of
// the blocks a thread enters; the instructions retired before an event are
// those up to the event's own instruction in the block it is in, so each
// observable event (a register access, a system call, another thread
// falling due) is preceded by exactly the time of the instructions before
// it, however the emulator cuts the code into blocks. A thread computing
// between events looks at the clock at the first block boundary at or
// after the moment another thread falls due (the block hook's budget ends
// there), and is preempted there.
#include <cstring>
#include <memory>

#include "board/board.h"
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

void GuestMachine::cpu_setup()
{
    if (!board_.cpu().on())
        return;
    cpu_ = &board_.cpu();
    if (!config_.profile)
        return;
    // Passes of a poll loop the board skips count as the thread's last one.
    cpu_->set_skip_listener([this](uint64_t n, uint64_t first_ps, uint64_t step) {
        const int id = board_.clock().self();
        for (const auto &t : threads_) {
            if (t->clock_id == id && t->profile)
                t->profile->repeat_trail(*config_.profile, n, first_ps, step,
                                         cpu_->model().insn_ps);
        }
    });
}

void GuestMachine::on_block_profiled(uc_engine *uc, uint64_t addr, uint32_t size, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    // Its time: the clock's, and the instructions retired since the last charge.
    const uint64_t since = (t.entered() - t.charged) / 4;
    t.profile->trail(uint32_t(addr), size, since);
    const uint64_t now = t.m.board_.now() + (t.m.cpu_ ? t.m.cpu_->model().ps(since) : 0);
    if (t.m.config_.profile->in_span(now))
        t.profile->count(uint32_t(addr), size, 1);
    on_block(uc, addr, size, user);
}

void GuestMachine::over_budget(Thread &t)
{
    if (t.ran_too_long())
        ran_too_long(t);
    cpu_at_block(t);
}

void GuestMachine::charge_to(Thread &t, uint64_t retired_bytes)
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

void GuestMachine::charge_at(Thread &t, uint32_t pc)
{
    const uint32_t end = t.block + t.block_size;
    const uint64_t after = pc >= t.block && pc < end ? end - (pc + 4) : 0;
    charge_to(t, t.entered() - after);
}

void GuestMachine::arm_clock_look(Thread &t)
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

// At a block's entry, the budget spent: the blocks before it have retired.
void GuestMachine::cpu_at_block(Thread &t)
{
    if (!cpu_) {
        t.set_budget();
        return;
    }
    charge_to(t, t.entered() - t.block_size);
    arm_clock_look(t);
}

// A system call ends its block: everything entered has retired. The clock
// is looked at again at the next block, after the call.
void GuestMachine::cpu_at_syscall(Thread &t)
{
    if (t.profile)
        t.profile->clear_trail();
    charge_to(t, t.entered());
    t.look_at = t.entered();
    t.set_budget();
}

void GuestMachine::cpu_at_window(Thread &t, bool store, uint32_t offset)
{
    // The access's place in the translated code names its instruction in
    // this block; the first time, the block's code says which it is.
    const uintptr_t site = take_window_site();
    if (!access_cache_)
        access_cache_.reset(new AccessCache);
    AccessCache::Site &known = access_cache_->site(site, t.block);
    uint32_t pc = known.pc;
    if (!site || known.code != site || known.block != t.block) {
        pc = window_access_pc(t, store, guest_window_base + offset);
        if (site)
            known = {site, t.block, pc};
    }
    charge_at(t, pc);
    CpuMeter::at_access(*t.counts);
    t.access_pc = pc;
    t.access_entered = t.entered();
}

// After the access: what the thread enters next is its next pass.
void GuestMachine::cpu_after_window(Thread &t)
{
    if (t.profile)
        t.profile->clear_trail();
    arm_clock_look(t);
}

// The kernel's fix-up of an unaligned access: the rest of the block never
// ran; the access's own instruction has.
void GuestMachine::cpu_at_fixup(Thread &t, uint32_t pc)
{
    const uint32_t end = t.block + t.block_size;
    if (pc >= t.block && pc < end)
        t.entered_before -= end - (pc + 4);
    t.hang_from = std::min(t.hang_from, t.entered());
    charge_to(t, t.entered());
    CpuMeter::at_access(*t.counts);
    t.access_entered = UINT64_MAX;
    t.look_at = t.entered();
    t.set_budget();
}

void GuestMachine::AccessCacheDeleter::operator()(AccessCache *c) const { delete c; }

// The load or store making the window access at addr, in the block the
// thread is in: after the one that made its previous access, if that was in
// this block; of several that may, one whose base register moved on after
// it ran cannot be it.
uint32_t GuestMachine::window_access_pc(Thread &t, bool store, uint32_t addr)
{
    const uint32_t end = t.block + t.block_size;
    const uint32_t *code = reinterpret_cast<const uint32_t *>(memory_.host(t.block, t.block_size));
    if (!code || t.block_size > AccessCache::max_words * 4 || t.block_size % 4)
        return end - 4;
    const AccessCache::Entry &e = *access_cache_->find(t.block, code, t.block_size);
    uint32_t mask = store ? e.stores : e.loads;
    if (t.access_entered == t.entered() && t.access_pc >= t.block && t.access_pc < end)
        mask &= ~0u << ((t.access_pc - t.block) / 4 + 1);
    if (mask == 0)
        return end - 4;
    if ((mask & (mask - 1)) == 0) // only one can be it
        return t.block + 4 * uint32_t(__builtin_ctz(mask));
    uint32_t found[AccessCache::max_words];
    unsigned n = 0;
    for (uint32_t m = mask; m; m &= m - 1) {
        const unsigned i = unsigned(__builtin_ctz(m));
        mips::Access a;
        mips::decode_access(code[i], a);
        const uint32_t at =
            mips::access_address(code[i], a, t.gpr(mips::rs(code[i])), t.gpr(mips::rt(code[i])));
        if (mips::access_covers(a, at, addr))
            found[n++] = i;
    }
    if (n == 0)
        return end - 4;
    for (unsigned k = 0; k + 1 < n; ++k) {
        const unsigned base = mips::rs(code[found[k]]);
        bool moved = false;
        for (unsigned i = found[k]; i < found[k + 1] && !moved; ++i) {
            const unsigned w = mips::register_written(code[i]);
            moved = w != 0 && w == base;
        }
        if (!moved)
            return t.block + 4 * found[k];
    }
    return t.block + 4 * found[n - 1];
}

} // namespace sim
