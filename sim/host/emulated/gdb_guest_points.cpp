// What the code hook looks for before each instruction: the end of a single
// step, breakpoints, watchpoints and breaks on register-window accesses; and
// gdb's Z and z packets that set them.
#include <algorithm>
#include <cstdio>

#include "core/bus.h"
#include "host/emulated/gdb_guest.h"
#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"

namespace sim {

namespace {

// gdb's Z/z types.
constexpr int point_breakpoint = 0, point_hw_breakpoint = 1, point_write_watch = 2,
              point_read_watch = 3, point_access_watch = 4;

bool has(const std::vector<uint32_t> &v, uint32_t a)
{
    return std::find(v.begin(), v.end(), a) != v.end();
}

} // namespace

bool GuestDebugger::overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen)
{
    // The sums are 64-bit so a range that reaches the top of the address space does not wrap:
    // 0xFFFFFFFC + 4 stays 0x100000000. Ranges that merely touch, such as 4 bytes at 0x100 and 4
    // at 0x104, do not overlap.
    return uint64_t{a} < uint64_t{b} + blen && uint64_t{b} < uint64_t{a} + alen;
}

uint32_t GuestDebugger::insn_at(uint32_t addr)
{
    uint32_t insn = 0;
    m_->memory_.read_u32(addr, insn);
    return insn;
}

bool GuestDebugger::in_slot(const Cpu &c, uint32_t pc)
{
    // A slot is known by how the CPU got there: the instruction begun just before must be the
    // branch at pc - 4. A jump straight to the same address is no slot, and a prev of 0 means
    // there is no earlier instruction.
    return c.prev && c.prev + 4 == pc && mips::has_delay_slot(insn_at(c.prev));
}

bool GuestDebugger::data_access(const Cpu &c, uint32_t insn, DataAccess &out) const
{
    mips::Access a;
    if (!mips::decode_access(insn, a))
        return false;
    // The hook runs before the instruction, so the registers still hold the values its address is
    // formed from.
    const uint32_t index = a.indexed ? c.t->gpr(mips::rt(insn)) : 0;
    const uint32_t addr = mips::access_address(insn, a, c.t->gpr(mips::rs(insn)), index);
    out = {mips::access_first_byte(a, addr), a.bytes, a.store};
    return true;
}

void GuestDebugger::check_stops(Cpu &c, uint32_t pc)
{
    if (not_started_) {
        // Cleared before hold, whose update_looking would otherwise keep looking_ set for the rest
        // of the run. The flag belongs to the debugger, not to a CPU, so one wait serves them all.
        // If no debugger came, gone_ is set by now and there is nobody to report a stop to.
        not_started_ = false;
        wait_for_debugger();
        if (!gone_)
            hold(c, GdbStop{}, pc, false);
        return;
    }
    // The first check that stops ends the search, so an instruction is held at most once on each
    // pass of the hook.
    if (step_ends(c, pc) || breakpoint_hit(c, pc))
        return;
    if (!watches_.empty() || !break_registers_.empty())
        check_access(c, pc, in_slot(c, pc));
}

// A step ends after a branch's delay slot, never inside it.
bool GuestDebugger::step_ends(Cpu &c, uint32_t pc)
{
    // In a slot the step stays pending: stepping a branch at 0x100 passes over 0x104 and stops at
    // whatever runs next.
    if (!c.step || in_slot(c, pc))
        return false;
    // Cleared before hold, because gdb may ask for another step there and clearing it afterwards
    // would lose that request.
    c.step = false;
    update_looking();
    hold(c, GdbStop{}, pc, false);
    return true;
}

bool GuestDebugger::breakpoint_hit(Cpu &c, uint32_t pc)
{
    if (breakpoints_.empty() && hw_breakpoints_.empty())
        return false;
    // One in a delay slot stops at its branch, as the CPU reports it.
    for (const uint32_t at : {pc, pc + 4}) {
        // With both kinds at one address the software one is reported.
        const bool sw = has(breakpoints_, at), hw = has(hw_breakpoints_, at);
        if (!sw && !hw)
            continue;
        // The address after pc counts only when pc is a branch: a breakpoint at 0x104 stops at
        // 0x100 if 0x100 has a delay slot, and otherwise waits until 0x104 itself is reached.
        if (at != pc && !mips::has_delay_slot(insn_at(pc)))
            continue;
        if (at == pc && in_slot(c, pc))
            continue; // seen at its branch
        GdbStop stop;
        stop.why = sw ? GdbStop::Why::swbreak : GdbStop::Why::hwbreak;
        hold(c, stop, pc, false);
        return true;
    }
    return false;
}

void GuestDebugger::check_access(Cpu &c, uint32_t pc, bool slot)
{
    DataAccess a{};
    if (!data_access(c, insn_at(pc), a))
        return;
    if (slot) {
        const uint32_t branch = insn_at(c.prev);
        if (!mips::delay_slot_runs(branch, c.t->gpr(mips::rs(branch)), c.t->gpr(mips::rt(branch))))
            return; // a branch-likely not taken skips it
    }
    // A watchpoint goes first, and its stop replaces the register break for the same access.
    if (!watch_hit(c, a, pc, slot))
        register_break(c, a, pc, slot);
}

bool GuestDebugger::watch_hit(Cpu &c, const DataAccess &a, uint32_t pc, bool slot)
{
    for (const Watch &w : watches_) {
        // The equality pairs a write watch with stores and a read watch with loads; an access
        // watch takes both.
        const bool kind = w.type == point_access_watch || (w.type == point_write_watch) == a.store;
        if (!kind || !overlaps(a.addr, a.bytes, w.addr, w.len))
            continue;
        GdbStop stop;
        stop.why = w.type == point_write_watch  ? GdbStop::Why::watch
                   : w.type == point_read_watch ? GdbStop::Why::rwatch
                                                : GdbStop::Why::awatch;
        // The first byte both ranges share: a word store at 0x1000 that hits a one-byte watch at
        // 0x1002 reports 0x1002.
        stop.data_addr = std::max(a.addr, w.addr);
        // With slot set, hold reports the branch's address and leaves the pc alone on resuming.
        hold(c, stop, pc, slot);
        return true;
    }
    return false;
}

// A break on a register of the window: gdb's console says which access is
// next.
bool GuestDebugger::register_break(Cpu &c, const DataAccess &a, uint32_t pc, bool slot)
{
    for (const uint32_t offset : break_registers_) {
        // A register spans four bytes, so a byte access at offset + 3 stops as well.
        if (!overlaps(a.addr, a.bytes, m_->memory_.window_base() + offset, 4))
            continue;
        char note[160];
        // For a store, rt holds the value about to be written. The note masks it to the access
        // size, so a byte store of 0x12345678 shows 0x78; a full word skips the mask, as shifting
        // a 32-bit 1 by 32 is undefined.
        const uint32_t v = c.t->gpr(mips::rt(insn_at(pc)));
        if (a.store)
            std::snprintf(note, sizeof note,
                          "quarnel-sim: a %u-bit store of 0x%0*X to register 0x%X is next\n",
                          a.bytes * 8, int(a.bytes * 2),
                          a.bytes == 4 ? v : v & ((1u << (a.bytes * 8)) - 1),
                          a.addr - m_->memory_.window_base());
        else
            std::snprintf(note, sizeof note,
                          "quarnel-sim: a %u-bit load from register 0x%X is next\n", a.bytes * 8,
                          a.addr - m_->memory_.window_base());
        GdbStop stop;
        stop.note = note;
        hold(c, stop, pc, slot);
        return true;
    }
    return false;
}

bool GuestDebugger::insert_point(int type, uint32_t addr, uint32_t len)
{
    if (type == point_breakpoint || type == point_hw_breakpoint) {
        std::vector<uint32_t> &v = type == point_breakpoint ? breakpoints_ : hw_breakpoints_;
        // An address is kept once however often it is set, so a single removal clears it.
        if (!has(v, addr))
            v.push_back(addr);
    } else {
        // A length of 0 is kept as one byte; remove_point rounds up the same way, or it would not
        // find the entry.
        watches_.push_back({type, addr, std::max<uint32_t>(len, 1)});
    }
    // The hook calls check_stops only while looking_ is set, so it must follow every change to the
    // lists.
    update_looking();
    return true;
}

bool GuestDebugger::remove_point(int type, uint32_t addr, uint32_t len)
{
    if (type == point_breakpoint || type == point_hw_breakpoint) {
        std::vector<uint32_t> &v = type == point_breakpoint ? breakpoints_ : hw_breakpoints_;
        v.erase(std::remove(v.begin(), v.end(), addr), v.end());
    } else {
        const uint32_t l = std::max<uint32_t>(len, 1);
        // Type, address and length must all match, and one entry goes at a time, so a watch set
        // twice needs two removals.
        const auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
            return w.type == type && w.addr == addr && w.len == l;
        });
        if (it != watches_.end())
            watches_.erase(it);
    }
    update_looking();
    return true;
}

} // namespace sim
