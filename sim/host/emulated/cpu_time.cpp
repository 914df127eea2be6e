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
#include "host/emulated/cpu_time.h"
#include "host/emulated/mips_insn.h"

namespace sim {

void GuestMachine::cpu_setup()
{
    if (!board_.cpu().on())
        return;
    cpu_ = &board_.cpu();
    access_cache_.reset(new AccessCache);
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

// A new thread's counts and profile table; its block hook.
GuestMachine::BlockHook GuestMachine::cpu_attach(Thread &t, int tid)
{
    if (config_.profile)
        t.profile = &config_.profile->table(tid, board_.clock().self());
    if (cpu_)
        t.counts = &cpu_->running();
    return t.profile ? on_block_profiled : on_block;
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

// A window access from a site not seen yet: its block says which
// instruction made it, and the site remembers.
uint32_t GuestMachine::window_pc_first(Thread &t, bool store, uint32_t offset, uintptr_t site)
{
    const uint32_t pc = window_access_pc(t, store, guest_window_base + offset);
    if (site)
        access_cache_->site(site, t.block) = {site, t.block, pc};
    return pc;
}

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
