// One guest thread: its own CPU (registers, TLS pointer) on the shared guest
// memory, and what the board keeps about it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "host/emulated/guest_machine.h"
#include "board/cpu_meter.h"
#include "host/emulated/guest_profile.h"

namespace sim {

// The process id the guest sees; its threads count up from it.
inline constexpr int guest_pid = 1000;
// Its parent's: the shell that started it.
inline constexpr int guest_parent_pid = 999;
// An address no guest code lies at, where emulation would stop by itself: in
// kseg1, which needs no TLB entry (Unicorn 2.1 looks its page up at every
// stop, and one of the TLB-mapped kseg3 fails there).
inline constexpr uint32_t guest_never_reached = 0xBFFFFFF0;

struct GuestMachine::Thread {
    Thread(GuestMachine &machine, int id) : m(machine), tid(id) {}
    ~Thread()
    {
        if (uc)
            uc_close(uc);
    }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    uint32_t get(int reg) const
    {
        uint32_t v = 0;
        uc_reg_read(uc, reg, &v);
        return v;
    }
    void set(int reg, uint32_t v) { uc_reg_write(uc, reg, &v); }
    // General register r, 0 to 31.
    uint32_t gpr(unsigned r) const { return get(UC_MIPS_REG_0 + int(r)); }

    GuestMachine &m;
    const int tid;
    int clock_id = -1; // its lockstep thread
    uc_engine *uc = nullptr;
    GuestMemory::Cpu cpu{};
    uint32_t clear_tid = 0; // zeroed and woken when the thread ends
    // What it may still run before the block hook calls out, in bytes of
    // instructions (four each): before a hang, the count restarted at every
    // system call and register access; or, when instructions take time,
    // before it must look at the clock (cpu_time.cpp).
    const int64_t budget_bytes = int64_t(m.config_.max_instructions) * 4;
    int64_t budget = budget_bytes;
    int64_t budget_set = budget_bytes; // what budget was last set to
    uint64_t entered_before = 0;       // bytes of the blocks entered before that
    uint64_t hang_from = 0;            // entered() when the hang count restarted
    uint64_t look_at = UINT64_MAX;     // entered() past which the clock is looked at
    // Bytes of the blocks it entered: every instruction up to the end of the
    // block it is in.
    uint64_t entered() const { return entered_before + uint64_t(budget_set - budget); }
    void set_budget()
    {
        const uint64_t e = entered(), hang_at = hang_from + uint64_t(budget_bytes);
        entered_before = e;
        budget = budget_set = int64_t((look_at < hang_at ? look_at : hang_at) - e);
    }
    // Calls that only look (clocks, yields) made on end while the virtual
    // time stood at idle_at.
    uint64_t idle_at = UINT64_MAX;
    uint32_t idle_calls = 0;
    // At its register accesses, sleeps and blocking calls only, never at a
    // call that returns at once.
    void rearm()
    {
        hang_from = entered();
        idle_calls = 0;
        set_budget();
    }
    uint64_t instructions() const { return (entered() - hang_from) / 4; }
    bool ran_too_long() const { return entered() - hang_from > uint64_t(budget_bytes); }
    // Instructions time has been charged for, in bytes.
    uint64_t charged = 0;
    // The register access it made last: where, and entered() then.
    uint32_t access_pc = 0;
    uint64_t access_entered = UINT64_MAX;
    GuestProfile::Table *profile = nullptr; // with --profile
    CpuMeter::Counts *counts = nullptr;     // with --cpu-mhz
    uint32_t block = 0; // start of the block it last entered
    uint32_t block_size = 0;
    uint32_t resume_pc = 0; // where to go on after a fix-up, or 0
    bool exited = false;
    std::string fault_what;
    uint32_t fault_pc = 0;
    bool in_flush = false;
    uint32_t flush_sp = 0;
    std::vector<uint32_t> return_hooks;
};

} // namespace sim
