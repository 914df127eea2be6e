// gdb on the board binary: each guest CPU's code hook, the wait for the
// debugger, a stop held while gdb serves it, a fault shown before the run
// ends, and letting the program go once the debugger has gone.
#include "host/emulated/gdb_guest.h"

#include <cstdio>

#include "host/emulated/guest_thread.h"

namespace sim {

namespace {

// Instructions between two looks at the socket for gdb's Ctrl-C.
constexpr uint32_t poll_every = 1u << 16;

// gdb's signal numbers.
constexpr int sigill = 4, sigtrap = 5, sigabrt = 6, sigfpe = 8, sigbus = 10, sigsegv = 11;
constexpr int sigint = 2; // gdb's Ctrl-C

void say(const std::string &line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); }

// gdb's signal for a guest fault, by what the machine calls it.
int signal_of(const std::string &what)
{
    const auto has = [&](const char *s) { return what.find(s) != std::string::npos; };
    if (has("illegal") || has("unusable"))
        return sigill;
    if (has("abort"))
        return sigabrt;
    if (has("division") || has("overflow") || has("floating"))
        return sigfpe;
    if (has("unaligned"))
        return sigbus;
    if (has("breakpoint") || has("break instruction") || has("trap"))
        return sigtrap;
    return sigsegv;
}

} // namespace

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
        if (!d.not_started_ && d.server_.interrupt_requested()) {
            GdbStop stop;
            stop.signal = sigint;
            d.hold(c, stop, pc, d.in_slot(c, pc));
            return;
        }
        if (!d.not_started_ && !d.server_.connected()) {
            d.let_go();
            return;
        }
    }
    if (d.looking_)
        d.check_stops(c, pc);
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
    held_ = &c;
    held_pc_ = slot ? c.prev : pc;
    held_in_slot_ = slot;
    const GdbResume r = server_.stopped(stop);
    held_ = nullptr;
    if (r.kind == GdbResume::Kind::detach) {
        let_go();
        return;
    }
    if (r.set_pc && r.pc != held_pc_ && !slot)
        c.t->set(UC_MIPS_REG_PC, r.pc);
    for (const int tid : r.step) {
        if (Cpu *s = cpu_of(tid))
            s->step = true;
    }
    update_looking();
}

void GuestDebugger::let_go()
{
    gone_ = true;
    looking_ = false;
    breakpoints_.clear();
    hw_breakpoints_.clear();
    watches_.clear();
    break_registers_.clear();
    for (auto &c : cpus_)
        c->step = false;
}

void GuestDebugger::update_looking()
{
    bool stepping = false;
    for (const auto &c : cpus_)
        stepping = stepping || c->step;
    looking_ =
        !gone_ && (not_started_ || stepping || !breakpoints_.empty() || !hw_breakpoints_.empty() ||
                   !watches_.empty() || !break_registers_.empty());
}

void GuestDebugger::faulted(GuestMachine::Thread &t, const std::string &what, uint32_t pc)
{
    if (gone_ || not_started_ || !server_.connected())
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

} // namespace sim
