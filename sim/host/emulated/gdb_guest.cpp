#include "host/emulated/gdb_guest.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"
#include "core/bus.h"
#include "host/emulated/guest_thread.h"

namespace sim {

namespace {

// gdb's MIPS o32 numbering: r0-r31, status, lo, hi, badvaddr, cause, pc,
// f0-f31, fcsr, fir.
constexpr int reg_status = 32, reg_lo = 33, reg_hi = 34, reg_pc = 37, reg_count = 72;
// Instructions between two looks at the socket for gdb's Ctrl-C.
constexpr uint32_t poll_every = 1u << 16;

void say(const std::string &line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); }

uint32_t op_of(uint32_t insn) { return insn >> 26; }
uint32_t rs_of(uint32_t insn) { return (insn >> 21) & 31; }
uint32_t rt_of(uint32_t insn) { return (insn >> 16) & 31; }

// Branches and jumps, after which the next instruction runs in the delay
// slot, before the branch takes effect.
bool has_delay_slot(uint32_t insn)
{
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    switch (op) {
    case 0x00: return (insn & 0x3F) == 0x08 || (insn & 0x3F) == 0x09; // jr, jalr
    case 0x01: return rt <= 0x03 || (rt >= 0x10 && rt <= 0x13);       // bltz ... bgezall
    case 0x11:
    case 0x12: return rs_of(insn) == 0x08; // bc1, bc2
    default: return (op >= 0x02 && op <= 0x07) || (op >= 0x14 && op <= 0x17);
    }
}

// Whether a branch-likely runs its delay slot (it is taken), with the
// registers as they stand; other branches always do.
bool slot_runs(uint32_t insn, uc_engine *uc)
{
    auto gpr = [&](uint32_t r) {
        int32_t v = 0;
        uc_reg_read(uc, UC_MIPS_REG_0 + int(r), &v);
        return v;
    };
    const uint32_t op = op_of(insn), rt = rt_of(insn);
    switch (op) {
    case 0x14: return gpr(rs_of(insn)) == gpr(rt); // beql
    case 0x15: return gpr(rs_of(insn)) != gpr(rt); // bnel
    case 0x16: return gpr(rs_of(insn)) <= 0;       // blezl
    case 0x17: return gpr(rs_of(insn)) > 0;        // bgtzl
    case 0x01:
        if (rt == 0x02 || rt == 0x12) // bltzl, bltzall
            return gpr(rs_of(insn)) < 0;
        if (rt == 0x03 || rt == 0x13) // bgezl, bgezall
            return gpr(rs_of(insn)) >= 0;
        return true;
    default: return true; // bc1 likely: the FPU's condition is not visible
    }
}

bool is_syscall(uint32_t insn) { return op_of(insn) == 0 && (insn & 0x3F) == 0x0C; }

struct InsnAccess {
    uint32_t addr;
    uint32_t size;
    bool store;
};

// The memory a load or store is about to touch, with the registers as they
// stand; false for every other instruction.
bool access_of(uint32_t insn, uc_engine *uc, InsnAccess &a)
{
    auto gpr = [&](uint32_t r) {
        uint32_t v = 0;
        uc_reg_read(uc, UC_MIPS_REG_0 + int(r), &v);
        return v;
    };
    const uint32_t op = op_of(insn);
    const uint32_t ea = gpr(rs_of(insn)) + uint32_t(int32_t(int16_t(insn & 0xFFFF)));
    switch (op) {
    case 0x20: // lb
    case 0x24: // lbu
    case 0x28: // sb
        a = {ea, 1, op == 0x28};
        return true;
    case 0x21: // lh
    case 0x25: // lhu
    case 0x29: // sh
        a = {ea, 2, op == 0x29};
        return true;
    case 0x23: // lw
    case 0x2B: // sw
    case 0x30: // ll
    case 0x38: // sc
    case 0x31: // lwc1
    case 0x39: // swc1
        a = {ea, 4, op == 0x2B || op == 0x38 || op == 0x39};
        return true;
    case 0x22: // lwl, lwr, swl, swr: part of the aligned word
    case 0x26:
    case 0x2A:
    case 0x2E: a = {ea & ~3u, 4, op >= 0x28}; return true;
    case 0x35: // ldc1
    case 0x3D: // sdc1
        a = {ea, 8, op == 0x3D};
        return true;
    case 0x13: { // lwxc1, ldxc1, swxc1, sdxc1: base plus index
        const uint32_t f = insn & 0x3F;
        const uint32_t x = gpr(rs_of(insn)) + gpr(rt_of(insn));
        if (f == 0x00 || f == 0x08)
            a = {x, 4, f == 0x08};
        else if (f == 0x01 || f == 0x09)
            a = {x, 8, f == 0x09};
        else
            return false;
        return true;
    }
    default: return false;
    }
}

bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen)
{
    return uint64_t{a} < uint64_t{b} + blen && uint64_t{b} < uint64_t{a} + alen;
}

// gdb's signal for a guest fault, by what the machine calls it.
int signal_of(const std::string &what)
{
    const auto has = [&](const char *s) { return what.find(s) != std::string::npos; };
    if (has("illegal") || has("unusable"))
        return 4; // SIGILL
    if (has("abort"))
        return 6; // SIGABRT
    if (has("division") || has("overflow") || has("floating"))
        return 8; // SIGFPE
    if (has("unaligned"))
        return 10; // SIGBUS
    if (has("breakpoint") || has("break instruction") || has("trap"))
        return 5; // SIGTRAP
    return 11;    // SIGSEGV
}

} // namespace

struct GuestDebugger::Cpu {
    GuestDebugger *d;
    GuestMachine::Thread *t;
    uc_hook hook = 0;
    bool hooked = false;
    uint32_t last = 0, prev = 0; // the instructions it last began, newest first
    bool step = false;           // stop before its next instruction
};

GuestDebugger::GuestDebugger(GdbListener &listener, std::vector<uint32_t> break_registers)
    : listener_(listener), server_(*this), break_registers_(std::move(break_registers))
{
}

GuestDebugger::~GuestDebugger() = default;

void GuestDebugger::attach(GuestMachine::Thread &t)
{
    if (gone_)
        return;
    auto c = std::make_unique<Cpu>();
    c->d = this;
    c->t = &t;
    c->hooked = uc_hook_add(t.uc, &c->hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_code),
                            c.get(), 1, 0) == UC_ERR_OK;
    cpus_.push_back(std::move(c));
}

void GuestDebugger::on_code(uc_engine *uc, uint64_t addr, uint32_t, void *user)
{
    Cpu &c = *static_cast<Cpu *>(user);
    GuestDebugger &d = *c.d;
    if (d.gone_) {
        // Its translations are dropped with it: the rest of the run is as fast
        // as without a debugger.
        if (c.hooked)
            uc_hook_del(uc, c.hook);
        c.hooked = false;
        return;
    }
    const uint32_t pc = uint32_t(addr);
    c.prev = c.last;
    c.last = pc;
    if (--d.countdown_ == 0) {
        d.countdown_ = poll_every;
        if (!d.first_ && d.server_.interrupt_requested()) {
            GdbStop stop;
            stop.signal = 2; // SIGINT, as gdb's Ctrl-C
            d.hold(c, stop, pc, d.in_slot(c, pc));
            return;
        }
        if (!d.first_ && !d.server_.connected()) {
            d.let_go();
            return;
        }
    }
    if (d.busy_)
        d.check(c, pc);
}

void GuestDebugger::check(Cpu &c, uint32_t pc)
{
    if (first_) {
        first_ = false;
        wait_for_debugger();
        if (!gone_)
            hold(c, GdbStop{}, pc, false);
        return;
    }
    if (c.step) {
        // A step ends after a branch's delay slot, never inside it.
        const bool slot = in_slot(c, pc);
        if (!slot) {
            c.step = false;
            update_busy();
            hold(c, GdbStop{}, pc, false);
            return;
        }
    }
    const auto has = [](const std::vector<uint32_t> &v, uint32_t a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    };
    if (!breakpoints_.empty() || !hw_breakpoints_.empty()) {
        // One in a delay slot stops at its branch, as the CPU reports it.
        for (const uint32_t at : {pc, pc + 4}) {
            const bool sw = has(breakpoints_, at), hw = has(hw_breakpoints_, at);
            if (!sw && !hw)
                continue;
            if (at != pc && !has_delay_slot(insn_at(pc)))
                continue;
            if (at == pc && in_slot(c, pc))
                continue; // seen at its branch
            GdbStop stop;
            stop.why = sw ? GdbStop::Why::swbreak : GdbStop::Why::hwbreak;
            hold(c, stop, pc, false);
            return;
        }
    }
    if (!watches_.empty() || !break_registers_.empty())
        check_accesses(c, pc, in_slot(c, pc));
}

bool GuestDebugger::check_accesses(Cpu &c, uint32_t pc, bool slot)
{
    InsnAccess a{};
    if (!access_of(insn_at(pc), c.t->uc, a))
        return false;
    if (slot && !slot_runs(insn_at(c.prev), c.t->uc))
        return false; // a branch-likely not taken skips it
    for (const Watch &w : watches_) {
        const bool kind = w.type == 4 || (w.type == 2) == a.store;
        if (!kind || !overlaps(a.addr, a.size, w.addr, w.len))
            continue;
        GdbStop stop;
        stop.why = w.type == 2   ? GdbStop::Why::watch
                   : w.type == 3 ? GdbStop::Why::rwatch
                                 : GdbStop::Why::awatch;
        stop.data_addr = std::max(a.addr, w.addr);
        hold(c, stop, pc, slot);
        return true;
    }
    for (const uint32_t offset : break_registers_) {
        if (!overlaps(a.addr, a.size, guest_window_base + offset, 4))
            continue;
        char note[160];
        const uint32_t v = c.t->get(UC_MIPS_REG_0 + int(rt_of(insn_at(pc))));
        if (a.store)
            std::snprintf(note, sizeof note,
                          "quarnel-sim: a %u-bit store of 0x%0*X to register 0x%X is next\n",
                          a.size * 8, int(a.size * 2),
                          a.size == 4 ? v : v & ((1u << (a.size * 8)) - 1),
                          a.addr - guest_window_base);
        else
            std::snprintf(note, sizeof note,
                          "quarnel-sim: a %u-bit load from register 0x%X is next\n", a.size * 8,
                          a.addr - guest_window_base);
        GdbStop stop;
        stop.note = note;
        hold(c, stop, pc, slot);
        return true;
    }
    return false;
}

void GuestDebugger::wait_for_debugger()
{
    say("gdb: waiting for a debugger at " + listener_.address() + " before the first instruction");
    std::string why;
    const int fd = listener_.accept(why);
    // One debugger a run: the socket goes once it is there.
    listener_.close();
    if (fd < 0) {
        say("gdb: no debugger came (" + why + "); the run goes on without one");
        let_go();
        return;
    }
    server_.attach(fd);
    say("gdb: a debugger is attached");
    countdown_ = poll_every;
}

void GuestDebugger::hold(Cpu &c, GdbStop stop, uint32_t pc, bool slot)
{
    stop.tid = c.t->tid;
    holder_ = &c;
    holder_pc_ = slot ? c.prev : pc;
    holder_slot_ = slot;
    const GdbResume r = server_.stopped(stop);
    holder_ = nullptr;
    if (r.kind == GdbResume::Kind::detach) {
        let_go();
        return;
    }
    if (r.set_pc && r.pc != holder_pc_ && !slot)
        c.t->set(UC_MIPS_REG_PC, r.pc);
    for (const int tid : r.step) {
        if (Cpu *s = cpu_of(tid))
            s->step = true;
    }
    update_busy();
}

void GuestDebugger::let_go()
{
    gone_ = true;
    busy_ = false;
    breakpoints_.clear();
    hw_breakpoints_.clear();
    watches_.clear();
    break_registers_.clear();
    for (auto &c : cpus_)
        c->step = false;
}

void GuestDebugger::update_busy()
{
    bool stepping = false;
    for (const auto &c : cpus_)
        stepping = stepping || c->step;
    busy_ = !gone_ && (first_ || stepping || !breakpoints_.empty() || !hw_breakpoints_.empty() ||
                       !watches_.empty() || !break_registers_.empty());
}

void GuestDebugger::faulted(GuestMachine::Thread &t, const std::string &what, uint32_t pc)
{
    if (gone_ || first_ || !server_.connected())
        return;
    for (auto &c : cpus_) {
        if (c->t != &t)
            continue;
        GdbStop stop;
        stop.signal = fault_signal_ = signal_of(what);
        stop.note =
            "quarnel-sim: guest fault: " + what + "; the run ends when the program goes on\n";
        hold(*c, stop, pc, false);
        return;
    }
}

void GuestDebugger::run_ended(int status)
{
    server_.run_ended(status, fault_signal_);
    listener_.close();
}

GuestDebugger::Cpu *GuestDebugger::cpu_of(int tid)
{
    for (auto &c : cpus_) {
        if (c->t->tid == tid && !c->t->exited)
            return c.get();
    }
    return nullptr;
}

uint32_t GuestDebugger::insn_at(uint32_t addr)
{
    uint32_t insn = 0;
    m_->memory_.read_u32(addr, insn);
    return insn;
}

bool GuestDebugger::in_slot(const Cpu &c, uint32_t pc)
{
    return c.prev && c.prev + 4 == pc && has_delay_slot(insn_at(c.prev));
}

// Where a thread stands as gdb sees it: the stopped one where it stopped; one
// inside a system call after the call; one inside a register access (or the
// kernel's fix-up of an unaligned one) at that instruction, or at its branch
// when it sits in a delay slot.
uint32_t GuestDebugger::pc_of(Cpu &c)
{
    if (&c == holder_)
        return holder_pc_;
    if (!c.last)
        return c.t->get(UC_MIPS_REG_PC);
    if (is_syscall(insn_at(c.last)))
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
    if (c == holder_)
        return "stopped";
    if (!c->last)
        return "not started";
    if (is_syscall(insn_at(c->last)))
        return "in a system call";
    InsnAccess a{};
    if (access_of(insn_at(c->last), c->t->uc, a) && a.addr - guest_window_base < window_size)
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
        value = regno ? c->t->get(UC_MIPS_REG_0 + regno) : 0;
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
    if (c != holder_) {
        // A thread inside a system call has its registers saved; one inside a
        // register access is mid-instruction.
        if (!c->last || !is_syscall(insn_at(c->last)))
            return "thread " + std::to_string(tid) +
                   " is inside a register access; write its registers when it stops";
        if (regno == reg_pc)
            return "thread " + std::to_string(tid) +
                   " is inside a system call; its pc can be written when it stops";
    }
    if (regno == reg_pc) {
        if (c == holder_ && holder_slot_)
            return "the pc cannot be written in a branch delay slot";
        c->t->set(UC_MIPS_REG_PC, value);
        holder_pc_ = value;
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
    // Page by page, up to the first that is not mapped. The register window
    // is no guest memory: a read of it would be an access the models see.
    size_t done = 0;
    while (done < len) {
        const uint32_t at = addr + uint32_t(done);
        const size_t n = std::min<size_t>(len - done, guest_page - at % guest_page);
        if (uint64_t{at} + n > 0x100000000ull || !m_->memory_.read(at, out + done, uint32_t(n)))
            break;
        done += n;
    }
    return done;
}

size_t GuestDebugger::write_memory(uint32_t addr, const uint8_t *in, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const uint32_t at = addr + uint32_t(done);
        const size_t n = std::min<size_t>(len - done, guest_page - at % guest_page);
        if (uint64_t{at} + n > 0x100000000ull || !m_->memory_.write(at, in + done, uint32_t(n)))
            break;
        done += n;
    }
    // Code that was changed is translated afresh by every CPU (they are all
    // stopped meanwhile).
    for (const ElfSegment &s : m_->image_.segments) {
        if ((s.flags & 1) && done && overlaps(addr, uint32_t(done), s.vaddr, s.memsz)) {
            for (const auto &c : cpus_) {
                if (!c->t->exited)
                    uc_ctl_remove_cache(c->t->uc, addr, uint64_t{addr} + done);
            }
        }
    }
    return done;
}

bool GuestDebugger::insert_point(int type, uint32_t addr, uint32_t len)
{
    if (type == 0 || type == 1) {
        std::vector<uint32_t> &v = type == 0 ? breakpoints_ : hw_breakpoints_;
        if (std::find(v.begin(), v.end(), addr) == v.end())
            v.push_back(addr);
    } else {
        watches_.push_back({type, addr, std::max<uint32_t>(len, 1)});
    }
    update_busy();
    return true;
}

bool GuestDebugger::remove_point(int type, uint32_t addr, uint32_t len)
{
    if (type == 0 || type == 1) {
        std::vector<uint32_t> &v = type == 0 ? breakpoints_ : hw_breakpoints_;
        v.erase(std::remove(v.begin(), v.end(), addr), v.end());
    } else {
        const uint32_t l = std::max<uint32_t>(len, 1);
        const auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
            return w.type == type && w.addr == addr && w.len == l;
        });
        if (it != watches_.end())
            watches_.erase(it);
    }
    update_busy();
    return true;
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
