// What gdb sees of the guest: its threads and where each stands, their
// registers, guest memory (never the register window), the target
// description and the monitor commands.
#include <algorithm>

#include "board/board.h"
#include "core/bus.h"
#include "host/emulated/gdb_guest.h"
#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"

namespace sim {

namespace {

// gdb's MIPS o32 numbering: r0-r31, status, lo, hi, badvaddr, cause, pc,
// f0-f31, fcsr, fir.
constexpr int reg_status = 32, reg_lo = 33, reg_hi = 34, reg_pc = 37, reg_count = 72;

// Over [addr, addr + len) a guest page at a time while each part(at, offset,
// bytes) succeeds, up to the end of the address space: the bytes done.
template <typename Part> size_t page_by_page(uint32_t addr, size_t len, Part part)
{
    size_t done = 0;
    while (done < len) {
        const uint32_t at = addr + uint32_t(done);
        const size_t n = std::min<size_t>(len - done, guest_page - at % guest_page);
        if (uint64_t{at} + n > 0x100000000ull || !part(at, done, uint32_t(n)))
            break;
        done += n;
    }
    return done;
}

} // namespace

GuestDebugger::Cpu *GuestDebugger::cpu_of(int tid)
{
    for (auto &c : cpus_) {
        if (c->t->tid == tid && !c->t->exited)
            return c.get();
    }
    return nullptr;
}

// Where a thread stands as gdb sees it: the stopped one where it stopped; one
// inside a system call after the call; one inside a register access (or the
// kernel's fix-up of an unaligned one) at that instruction, or at its branch
// when it sits in a delay slot.
uint32_t GuestDebugger::pc_of(Cpu &c)
{
    if (&c == held_)
        return held_pc_;
    if (!c.last)
        return c.t->get(UC_MIPS_REG_PC);
    if (mips::is_syscall(insn_at(c.last)))
        return c.last + 4;
    return in_slot(c, c.last) ? c.prev : c.last;
}

std::vector<int> GuestDebugger::threads()
{
    std::vector<int> out;
    for (const auto &c : cpus_) {
        if (!c->t->exited)
            out.push_back(c->t->tid);
    }
    return out;
}

std::string GuestDebugger::thread_state(int tid)
{
    Cpu *c = cpu_of(tid);
    if (!c)
        return "";
    if (c == held_)
        return "stopped";
    if (!c->last)
        return "not started";
    if (mips::is_syscall(insn_at(c->last)))
        return "in a system call";
    DataAccess a{};
    if (data_access(*c, insn_at(c->last), a) && m_->memory_.in_window(a.addr))
        return "at a register access";
    return "waiting";
}

int GuestDebugger::register_count() const { return reg_count; }

bool GuestDebugger::read_register(int tid, int regno, uint32_t &value)
{
    Cpu *c = cpu_of(tid);
    if (!c)
        return false;
    if (regno >= 0 && regno < 32) {
        value = regno ? c->t->gpr(unsigned(regno)) : 0;
        return true;
    }
    switch (regno) {
    case reg_status: value = c->t->get(UC_MIPS_REG_CP0_STATUS); return true;
    case reg_lo: value = c->t->get(UC_MIPS_REG_LO); return true;
    case reg_hi: value = c->t->get(UC_MIPS_REG_HI); return true;
    case reg_pc: value = pc_of(*c); return true;
    default: return false; // badvaddr, cause, the FPU: the emulator does not show them
    }
}

std::string GuestDebugger::write_register(int tid, int regno, uint32_t value)
{
    Cpu *c = cpu_of(tid);
    if (!c)
        return "no thread " + std::to_string(tid);
    if (regno == 0)
        return ""; // r0 stays zero
    const bool known = regno < 32 || regno == reg_lo || regno == reg_hi || regno == reg_pc;
    if (!known)
        return "register " + std::to_string(regno) + " cannot be written on this board";
    if (c != held_) {
        // A thread inside a system call has its registers saved; one inside a
        // register access is mid-instruction.
        if (!c->last || !mips::is_syscall(insn_at(c->last)))
            return "thread " + std::to_string(tid) +
                   " is inside a register access; write its registers when it stops";
        if (regno == reg_pc)
            return "thread " + std::to_string(tid) +
                   " is inside a system call; its pc can be written when it stops";
    }
    if (regno == reg_pc) {
        if (c == held_ && held_in_slot_)
            return "the pc cannot be written in a branch delay slot";
        c->t->set(UC_MIPS_REG_PC, value);
        held_pc_ = value;
        return "";
    }
    c->t->set(regno == reg_lo   ? UC_MIPS_REG_LO
              : regno == reg_hi ? UC_MIPS_REG_HI
                                : UC_MIPS_REG_0 + regno,
              value);
    return "";
}

size_t GuestDebugger::read_memory(uint32_t addr, uint8_t *out, size_t len)
{
    // Up to the first page that is not mapped. The register window is no
    // guest memory: a read of it would be an access the models see.
    return page_by_page(addr, len, [&](uint32_t at, size_t offset, uint32_t n) {
        return m_->memory_.read(at, out + offset, n);
    });
}

size_t GuestDebugger::write_memory(uint32_t addr, const uint8_t *in, size_t len)
{
    const size_t done = page_by_page(addr, len, [&](uint32_t at, size_t offset, uint32_t n) {
        return m_->memory_.write(at, in + offset, n);
    });
    drop_translations(addr, done);
    return done;
}

// Code that was changed is translated afresh by every CPU (they are all
// stopped meanwhile).
void GuestDebugger::drop_translations(uint32_t addr, size_t len)
{
    for (const ElfSegment &s : m_->image_.segments) {
        if ((s.flags & 1) && len && overlaps(addr, uint32_t(len), s.vaddr, s.memsz)) {
            for (const auto &c : cpus_) {
                if (!c->t->exited)
                    uc_ctl_remove_cache(c->t->uc, addr, uint64_t{addr} + len);
            }
        }
    }
}

std::string GuestDebugger::target_xml()
{
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                    "<target version=\"1.0\">\n<architecture>mips:isa32r2</architecture>\n"
                    "<feature name=\"org.gnu.gdb.mips.cpu\">\n";
    for (int r = 0; r < 32; ++r)
        x += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\" regnum=\"" +
             std::to_string(r) + "\"/>\n";
    x += "<reg name=\"lo\" bitsize=\"32\" regnum=\"33\"/>\n"
         "<reg name=\"hi\" bitsize=\"32\" regnum=\"34\"/>\n"
         "<reg name=\"pc\" bitsize=\"32\" regnum=\"37\"/>\n</feature>\n"
         "<feature name=\"org.gnu.gdb.mips.cp0\">\n"
         "<reg name=\"status\" bitsize=\"32\" regnum=\"32\"/>\n"
         "<reg name=\"badvaddr\" bitsize=\"32\" regnum=\"35\"/>\n"
         "<reg name=\"cause\" bitsize=\"32\" regnum=\"36\"/>\n</feature>\n"
         "<feature name=\"org.gnu.gdb.mips.fpu\">\n";
    for (int r = 0; r < 32; ++r)
        x += "<reg name=\"f" + std::to_string(r) + "\" bitsize=\"32\" type=\"ieee_single\" " +
             "regnum=\"" + std::to_string(38 + r) + "\"/>\n";
    x += "<reg name=\"fcsr\" bitsize=\"32\" group=\"float\" regnum=\"70\"/>\n"
         "<reg name=\"fir\" bitsize=\"32\" group=\"float\" regnum=\"71\"/>\n</feature>\n"
         "</target>\n";
    return x;
}

bool GuestDebugger::monitor(const std::string &command, std::string &out)
{
    if (command == "time") {
        out = "t=" + format_seconds(m_->board_.now()) + " simulated seconds\n";
        return true;
    }
    if (command == "help") {
        out = "monitor time: the board's virtual time\n";
        return true;
    }
    return false;
}

} // namespace sim
