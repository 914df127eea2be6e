// The guest's Linux o32 system calls: what a static glibc program and ours
// need, answered by the board's OS side and the virtual clock; anything else
// is named once and refused with ENOSYS. One table, a row per call.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "board/board.h"
#include "host/emulated/guest_calls.h"

namespace sim {

namespace {

struct SyscallName {
    uint32_t nr;
    const char *name;
};
// All o32 calls by name, from the kernel's headers at build time.
constexpr SyscallName syscall_names[] = {
#include "o32_syscall_names.inc"
    {0, nullptr},
};

std::string name_of(uint32_t nr)
{
    for (const SyscallName &s : syscall_names) {
        if (s.nr == nr && s.name)
            return s.name;
    }
    return "syscall_" + std::to_string(nr);
}

int host_map_flags(uint32_t g)
{
    int h = int(g & 3); // MAP_SHARED, MAP_PRIVATE
    const std::pair<uint32_t, int> bits[] = {
        {0x010, MAP_FIXED},     {0x400, MAP_NORESERVE},  {0x800, MAP_ANONYMOUS},
        {0x8000, MAP_POPULATE}, {0x10000, MAP_NONBLOCK},
    };
    for (const auto &[gb, hb] : bits) {
        if (g & gb)
            h |= hb;
    }
    return h;
}

constexpr uint32_t g_map_anonymous = 0x800, g_map_fixed = 0x10;
constexpr uint32_t clone_settls = 0x80000, clone_parent_settid = 0x100000,
                   clone_child_cleartid = 0x200000, clone_child_settid = 0x1000000,
                   clone_thread = 0x10000;
// The guest's signals that matter here (MIPS numbers), and how many it has.
constexpr uint32_t g_sigbus = 10, g_sigsegv = 11, g_nsig = 128;
constexpr int64_t g_esrch = 3;

// Calls that only look before they return: a thread making them on and on
// while the virtual clock stands still waits for what cannot come.
constexpr uint32_t idle_call_limit = 100000;

uint32_t uc_prot(uint32_t prot)
{
    return (prot & PROT_READ ? UC_PROT_READ : 0) | (prot & PROT_WRITE ? UC_PROT_WRITE : 0) |
           (prot & PROT_EXEC ? UC_PROT_EXEC : 0);
}

using C = GuestMachine::Calls;
struct Row {
    uint32_t nr;
    C::Handler handler;
};
// Every call the board offers.
constexpr Row table[] = {
    {o32::exit, C::exit},
    {o32::read, C::read},
    {o32::write, C::write},
    {o32::open, C::open},
    {o32::close, C::close},
    {o32::getpid, C::getpid},
    {o32::getuid, C::root},
    {o32::kill, C::kill},
    {o32::dup, C::dup},
    {o32::brk, C::brk},
    {o32::getgid, C::root},
    {o32::geteuid, C::root},
    {o32::getegid, C::root},
    {o32::ioctl, C::ioctl},
    {o32::fcntl, C::fcntl},
    {o32::getppid, C::getppid},
    {o32::getpgrp, C::getpid},
    {o32::getrlimit, C::getrlimit},
    {o32::getgroups, C::root}, // no supplementary groups
    {o32::readlink, C::readlink},
    {o32::munmap, C::munmap},
    {o32::clone, C::clone},
    {o32::mprotect, C::mprotect},
    {o32::getpgid, C::getpgid},
    {o32::writev, C::writev},
    {o32::cacheflush, C::cacheflush},
    {o32::getsid, C::getpgid},
    {o32::sched_yield, C::sched_yield},
    {o32::nanosleep, C::nanosleep},
    {o32::getresuid, C::getresid},
    {o32::getresgid, C::getresid},
    {o32::rt_sigaction, C::rt_sigaction},
    {o32::rt_sigprocmask, C::rt_sigprocmask},
    {o32::mmap2, C::mmap2},
    {o32::madvise, C::nothing},
    {o32::fcntl64, C::fcntl},
    {o32::gettid, C::gettid},
    {o32::tkill, C::tkill},
    {o32::futex, C::futex},
    {o32::exit_group, C::exit_group},
    {o32::set_tid_address, C::set_tid_address},
    {o32::clock_gettime, C::clock_gettime},
    {o32::clock_nanosleep, C::clock_nanosleep},
    {o32::tgkill, C::tgkill},
    {o32::set_thread_area, C::set_thread_area},
    {o32::openat, C::openat},
    {o32::set_robust_list, C::nothing},
    {o32::prlimit64, C::prlimit64},
    {o32::getrandom, C::getrandom},
    {o32::statx, C::statx},
    {o32::rseq, C::rseq},
    {o32::clock_gettime64, C::clock_gettime64},
    {o32::clock_nanosleep_time64, C::clock_nanosleep_time64},
    {o32::futex_time64, C::futex_time64},
};

} // namespace

int64_t guest_errno(int e)
{
    if (e > 0 && e < 35) // the classic values are the same on every Linux
        return e;
    switch (e) {
    case ENOSYS: return g_enosys;
    case ETIMEDOUT: return g_etimedout;
    default: return EINVAL;
    }
}

GuestMachine::Calls::Handler GuestMachine::Calls::find(uint32_t nr)
{
    for (const Row &r : table) {
        if (r.nr == nr)
            return r.handler;
    }
    return nullptr;
}

void GuestMachine::syscall(Thread &t)
{
    const uint32_t nr = t.get(UC_MIPS_REG_V0);
    uint32_t a[7] = {t.get(UC_MIPS_REG_A0), t.get(UC_MIPS_REG_A1), t.get(UC_MIPS_REG_A2),
                     t.get(UC_MIPS_REG_A3)};
    // Arguments five and on lie on the caller's stack, after 16 bytes of home
    // space for the first four.
    const uint32_t sp = t.get(UC_MIPS_REG_SP);
    memory_.read(sp + 16, &a[4], 12);
    if (cpu_)
        cpu_at_syscall(t);
    ++syscalls_[nr];
    const int64_t r = dispatch(t, nr, a);
    if (t.exited)
        return;
    if (r < 0 && r > -4096) {
        t.set(UC_MIPS_REG_V0, uint32_t(-r));
        t.set(UC_MIPS_REG_A3, 1);
    } else {
        t.set(UC_MIPS_REG_V0, uint32_t(r));
        t.set(UC_MIPS_REG_A3, 0);
    }
}

int64_t GuestMachine::dispatch(Thread &t, uint32_t nr, const uint32_t *a)
{
    if (const Calls::Handler h = Calls::find(nr))
        return h(*this, t, a);
    if (!told_unknown_[nr]) {
        told_unknown_[nr] = true;
        std::fprintf(stderr,
                     "sim: the program called %s (%u), which the board does not offer: ENOSYS\n",
                     name_of(nr).c_str(), nr);
    }
    return -g_enosys;
}

// --- the process and who it is ------------------------------------------------

// A thread's own end; the last one's status is the process's.
int64_t GuestMachine::Calls::exit(GuestMachine &m, Thread &t, const uint32_t *a)
{
    if (--m.live_threads_ == 0) {
        m.ending_.exited(int(a[0] & 0xFF));
        std::abort();
    }
    if (t.clock_id == 0)
        m.main_thread_exit(t);
    m.thread_exit(t);
    return 0;
}

int64_t GuestMachine::Calls::exit_group(GuestMachine &m, Thread &, const uint32_t *a)
{
    m.ending_.exited(int(a[0] & 0xFF));
    std::abort();
}

// The program runs as root on the board, started from a shell.
int64_t GuestMachine::Calls::root(GuestMachine &, Thread &, const uint32_t *) { return 0; }
int64_t GuestMachine::Calls::getpid(GuestMachine &, Thread &, const uint32_t *)
{
    return guest_pid;
}
int64_t GuestMachine::Calls::getppid(GuestMachine &, Thread &, const uint32_t *)
{
    return guest_parent_pid;
}
int64_t GuestMachine::Calls::gettid(GuestMachine &, Thread &t, const uint32_t *) { return t.tid; }

int64_t GuestMachine::Calls::getpgid(GuestMachine &, Thread &, const uint32_t *a)
{
    return a[0] == 0 || a[0] == uint32_t(guest_pid) ? guest_pid : -g_esrch;
}

int64_t GuestMachine::Calls::getresid(GuestMachine &m, Thread &, const uint32_t *a)
{
    for (int i = 0; i < 3; ++i) {
        if (!m.memory_.write_u32(a[i], 0))
            return -EFAULT;
    }
    return 0;
}

int64_t GuestMachine::Calls::nothing(GuestMachine &, Thread &, const uint32_t *) { return 0; }

int64_t GuestMachine::Calls::rseq(GuestMachine &, Thread &, const uint32_t *)
{
    return -g_enosys; // the C library does without
}

int64_t GuestMachine::Calls::getrlimit(GuestMachine &m, Thread &, const uint32_t *a)
{
    if (!a[1])
        return 0;
    // An 8 MiB stack limit, as Linux gives; everything else unlimited.
    const uint32_t cur = a[0] == 3 ? guest_stack_size : 0x7FFFFFFF;
    const uint32_t lim[2] = {cur, 0x7FFFFFFF};
    return m.memory_.write(a[1], lim, sizeof lim) ? 0 : -EFAULT;
}

int64_t GuestMachine::Calls::prlimit64(GuestMachine &m, Thread &, const uint32_t *a)
{
    if (!a[3])
        return 0;
    const uint64_t cur = a[1] == 3 ? guest_stack_size : UINT64_MAX;
    const uint64_t lim[2] = {cur, UINT64_MAX};
    return m.memory_.write(a[3], lim, sizeof lim) ? 0 : -EFAULT;
}

int64_t GuestMachine::Calls::readlink(GuestMachine &m, Thread &, const uint32_t *a)
{
    std::string path;
    if (!m.memory_.read_string(a[0], path))
        return -EFAULT;
    if (path != "/proc/self/exe")
        return -ENOENT;
    const uint32_t n = std::min<uint32_t>(a[2], uint32_t(m.config_.exe_path.size()));
    return m.memory_.write(a[1], m.config_.exe_path.data(), n) ? n : -EFAULT;
}

// --- memory ---------------------------------------------------------------------

int64_t GuestMachine::Calls::mmap2(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_mmap2(t, a);
}

// The window stays mapped for the life of the process.
int64_t GuestMachine::Calls::munmap(GuestMachine &m, Thread &t, const uint32_t *a)
{
    const int64_t r = m.memory_.munmap_call(a[0], a[1]);
    m.resumed(t);
    return r;
}

int64_t GuestMachine::Calls::mprotect(GuestMachine &m, Thread &t, const uint32_t *a)
{
    const int64_t r = m.memory_.mprotect_call(a[0], a[1], uc_prot(a[2]));
    m.resumed(t);
    return r;
}

// cacheflush(addr, bytes, which caches): the CPUs' instruction caches are
// their translated blocks, dropped for the range on every CPU (the others'
// as they next run).
int64_t GuestMachine::Calls::cacheflush(GuestMachine &m, Thread &t, const uint32_t *a)
{
    const uint64_t end = uint64_t{a[0]} + a[1];
    if (end > 0x80000000u)
        return -EFAULT;
    m.memory_.forget_code(a[0], a[1]);
    m.resumed(t);
    return 0;
}

int64_t GuestMachine::Calls::brk(GuestMachine &m, Thread &t, const uint32_t *a)
{
    const uint32_t end = m.memory_.brk(a[0]);
    m.resumed(t);
    return end;
}

int64_t GuestMachine::sys_mmap2(Thread &t, const uint32_t *a)
{
    const uint32_t addr = a[0], len = a[1], prot = a[2], flags = a[3], fd = a[4], pgoff = a[5];
    if (flags & g_map_anonymous) {
        const int64_t at = memory_.mmap_anonymous(addr, len, uc_prot(prot), flags & g_map_fixed);
        resumed(t);
        return at;
    }
    void *w =
        board_.os().mmap(addr ? reinterpret_cast<void *>(uintptr_t(addr)) : nullptr, len, int(prot),
                       host_map_flags(flags), int(fd), uint64_t{pgoff} * guest_page);
    if (w == MAP_FAILED)
        return -guest_errno(errno);
    const uint32_t at = memory_.map_window({window_read, window_write, this});
    resumed(t);
    return at ? int64_t{at} : -ENOMEM;
}

// --- clocks and sleeps ----------------------------------------------------------

void GuestMachine::idle_call(Thread &t, const char *what)
{
    if (board_.now() != t.idle_at) {
        t.idle_at = board_.now();
        t.idle_calls = 0;
    }
    if (++t.idle_calls < idle_call_limit)
        return;
    const uint32_t pc = t.get(UC_MIPS_REG_PC) - 4;
    std::string text = "thread " + std::to_string(t.tid) + " of the board binary keeps " + what +
                       " (" + std::to_string(t.idle_calls) +
                       " calls) while the virtual clock stands at t=" +
                       format_seconds(board_.now()) +
                       ": instructions take no time here, so a wait on the clock, or on a "
                       "thread that sleeps, never ends; last at " +
                       where(pc);
    board_.run().program_hung(text + callers(t, pc));
}

// The functions that called the one at pc, as gdb's MIPS heuristic finds
// them: each frame's size and the place of its saved return address from
// its prologue (addiu sp, sp, -N; sw ra, off(sp)); a function that saves
// none returns to ra as it stands. Up to main, four at most.
std::string GuestMachine::callers(Thread &t, uint32_t pc)
{
    constexpr uint32_t addiu_sp_sp = 0x27BD0000, sw_ra_sp = 0xAFBF0000, prologue_most = 64;
    uint32_t sp = t.get(UC_MIPS_REG_SP), ra = t.get(UC_MIPS_REG_RA);
    std::string out;
    for (int depth = 0; depth < 4; ++depth) {
        const auto f = std::upper_bound(
            image_.functions.begin(), image_.functions.end(), pc,
            [](uint32_t a, const ElfSymbol &sym) { return a < sym.addr; });
        if (f == image_.functions.begin())
            break;
        const uint32_t start = std::prev(f)->addr;
        uint32_t frame = 0;
        int32_t ra_at = -1;
        for (uint32_t a = start; a < pc && a < start + prologue_most * 4; a += 4) {
            const uint32_t insn = insn_at(a);
            if ((insn & 0xFFFF0000) == addiu_sp_sp && int16_t(insn) < 0)
                frame = uint32_t(-int16_t(insn));
            else if ((insn & 0xFFFF0000) == sw_ra_sp)
                ra_at = int16_t(insn);
        }
        uint32_t back = ra;
        if (ra_at >= 0 ? !memory_.read_u32(sp + uint32_t(ra_at), back) : depth > 0)
            break;
        sp += frame;
        pc = back - 8; // the call, before its delay slot
        const std::string name = image_.function_at(pc);
        if (name.empty() || back < 8)
            break;
        out += (depth ? ", from " : ", called from ") + name;
        if (name == "main")
            break;
    }
    return out;
}

int64_t GuestMachine::Calls::clock_gettime(GuestMachine &m, Thread &t, const uint32_t *a)
{
    m.idle_call(t, "reading the clock");
    const uint64_t ps = m.board_.now();
    const int32_t ts[2] = {int32_t(ps / ps_per_s), int32_t(ps % ps_per_s / 1000)};
    return m.memory_.write(a[1], ts, sizeof ts) ? 0 : -EFAULT;
}

int64_t GuestMachine::Calls::clock_gettime64(GuestMachine &m, Thread &t, const uint32_t *a)
{
    m.idle_call(t, "reading the clock");
    const uint64_t ps = m.board_.now();
    const int64_t ts[2] = {int64_t(ps / ps_per_s), int64_t(ps % ps_per_s / 1000)};
    return m.memory_.write(a[1], ts, sizeof ts) ? 0 : -EFAULT;
}

// Another thread due now runs first; with none, the call returns at once.
int64_t GuestMachine::Calls::sched_yield(GuestMachine &m, Thread &t, const uint32_t *)
{
    m.board_.bus().settle();
    m.board_.clock().elapse(0);
    m.resumed(t);
    m.idle_call(t, "yielding");
    return 0;
}

int64_t GuestMachine::Calls::nanosleep(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_sleep(t, 1, 0, a[0], false);
}

int64_t GuestMachine::Calls::clock_nanosleep(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_sleep(t, a[0], a[1], a[2], false);
}

int64_t GuestMachine::Calls::clock_nanosleep_time64(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_sleep(t, a[0], a[1], a[2], true);
}

int64_t GuestMachine::sys_sleep(Thread &t, uint32_t clock, uint32_t flags, uint32_t req,
                                bool time64)
{
    (void)clock; // every clock is the virtual one
    int64_t sec = 0, nsec = 0;
    if (time64) {
        int64_t ts[2];
        if (!memory_.read(req, ts, sizeof ts))
            return -EFAULT;
        sec = ts[0], nsec = ts[1];
    } else {
        int32_t ts[2];
        if (!memory_.read(req, ts, sizeof ts))
            return -EFAULT;
        sec = ts[0], nsec = ts[1];
    }
    if (sec < 0 || nsec < 0 || nsec >= 1000000000)
        return -EINVAL;
    // No wake-up lies beyond `cap`, so the clock never wraps.
    const uint64_t now = board_.now(), cap = UINT64_MAX / 2;
    uint64_t until = cap;
    if (uint64_t(sec) < cap / ps_per_s / 2) {
        until = uint64_t(sec) * ps_per_s + uint64_t(nsec) * 1000;
        if (!(flags & 1)) // relative, not TIMER_ABSTIME
            until += now;
    }
    // A main-thread sleep that would end more than a second past the run's
    // end ends the run at its end.
    const uint64_t end = board_.run().deadline();
    if (board_.clock().on_main() && end < cap && now < end && until > end + ps_per_s) {
        board_.os().sleep(end - now);
        board_.run().end(EndReason::deadline);
    }
    board_.os().sleep(until > now ? until - now : 0);
    // A sleep for no time only lets a thread due now run: like a yield.
    if (until > now)
        progressed(t);
    else
        idle_call(t, "sleeping for no time");
    return 0;
}

int64_t GuestMachine::Calls::futex(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_futex(t, a, false);
}

int64_t GuestMachine::Calls::futex_time64(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_futex(t, a, true);
}

int64_t GuestMachine::sys_futex(Thread &t, const uint32_t *a, bool time64)
{
    const uint32_t uaddr = a[0], op = a[1] & 0x7F, val = a[2], timeout = a[3];
    switch (op) {
    case 0:   // FUTEX_WAIT
    case 9: { // FUTEX_WAIT_BITSET
        uint32_t now_val = 0;
        if (!memory_.read_u32(uaddr, now_val))
            return -EFAULT;
        if (now_val != val)
            return -EAGAIN;
        uint64_t d = UINT64_MAX;
        if (timeout) {
            int64_t ts[2] = {0, 0};
            if (time64) {
                memory_.read(timeout, ts, sizeof ts);
            } else {
                int32_t t32[2] = {0, 0};
                memory_.read(timeout, t32, sizeof t32);
                ts[0] = t32[0], ts[1] = t32[1];
            }
            const uint64_t sec = uint64_t(std::max<int64_t>(ts[0], 0));
            d = sec >= UINT64_MAX / ps_per_s / 2
                    ? UINT64_MAX / 2
                    : sec * ps_per_s + uint64_t(std::max<int64_t>(ts[1], 0)) * 1000;
            if (op == 9) // absolute
                d = d > board_.now() ? d - board_.now() : 0;
        }
        futex_waiters_[uaddr].push_back(&t);
        const auto end = board_.clock().wait(d);
        auto &w = futex_waiters_[uaddr];
        w.erase(std::remove(w.begin(), w.end(), &t), w.end());
        resumed(t);
        progressed(t);
        if (end == VirtualClock::WaitEnd::deadlock)
            hang(t, "waits on a futex that no other thread can ever wake");
        return end == VirtualClock::WaitEnd::woken ? 0 : -g_etimedout;
    }
    case 1:    // FUTEX_WAKE
    case 10: { // FUTEX_WAKE_BITSET
        auto &w = futex_waiters_[uaddr];
        uint32_t n = 0;
        while (n < val && !w.empty()) {
            board_.clock().wake(w.front()->clock_id);
            w.erase(w.begin());
            ++n;
        }
        return n;
    }
    default: return -g_enosys;
    }
}

// --- threads --------------------------------------------------------------------

int64_t GuestMachine::Calls::clone(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.sys_clone(t, a);
}

int64_t GuestMachine::Calls::set_thread_area(GuestMachine &, Thread &t, const uint32_t *a)
{
    t.set(UC_MIPS_REG_CP0_USERLOCAL, a[0]);
    return 0;
}

int64_t GuestMachine::Calls::set_tid_address(GuestMachine &, Thread &t, const uint32_t *a)
{
    t.clear_tid = a[0];
    return t.tid;
}

namespace {

// A new guest CPU reserves 1 GiB of address space for its translated code
// (Unicorn 2.0.1's fixed size), with about 80 MiB more for its host thread
// and tables, and the library ends the process when it cannot. So the room
// is taken at the clone and handed to the CPU as the thread starts: under an
// address-space limit the thread is refused, as the kernel refuses one it
// cannot make.
constexpr size_t cpu_room = (1u << 30) + (128u << 20);

void *take_cpu_room()
{
    void *p = mmap(nullptr, cpu_room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace

int64_t GuestMachine::sys_clone(Thread &parent, const uint32_t *a)
{
    const uint32_t flags = a[0], stack = a[1], ptid = a[2], tls = a[3], ctid = a[4];
    if (!(flags & clone_thread)) {
        if (!told_unknown_[o32::clone]) {
            told_unknown_[o32::clone] = true;
            std::fprintf(stderr, "sim: the program called clone (4120) for a new process, which "
                                 "the board does not offer: ENOSYS\n");
        }
        return -g_enosys;
    }
    void *room = take_cpu_room();
    if (!room)
        return -guest_errno(EAGAIN);
    if (const int err = board_.os().begin_thread()) {
        munmap(room, cpu_room);
        return -guest_errno(err);
    }
    ++live_threads_;
    const int tid = next_tid_++;
    if (flags & clone_parent_settid)
        memory_.write_u32(ptid, uint32_t(tid));
    if (flags & clone_child_settid)
        memory_.write_u32(ctid, uint32_t(tid));
    // The child starts where the parent's clone returns, with its registers.
    uint32_t regs[34];
    for (int r = 0; r < 32; ++r)
        regs[r] = parent.get(UC_MIPS_REG_0 + r);
    regs[32] = parent.get(UC_MIPS_REG_HI);
    regs[33] = parent.get(UC_MIPS_REG_LO);
    const uint32_t pc = parent.get(UC_MIPS_REG_PC);
    const uint32_t userlocal = flags & clone_settls ? tls : parent.get(UC_MIPS_REG_CP0_USERLOCAL);
    const uint32_t clear = flags & clone_child_cleartid ? ctid : 0;
    board_.os().spawn([this, tid, regs, pc, stack, userlocal, clear, room] {
        munmap(room, cpu_room);
        Thread &t = *new_thread(tid);
        t.clock_id = board_.clock().self();
        for (int r = 1; r < 32; ++r)
            t.set(UC_MIPS_REG_0 + r, regs[r]);
        t.set(UC_MIPS_REG_HI, regs[32]);
        t.set(UC_MIPS_REG_LO, regs[33]);
        t.set(UC_MIPS_REG_V0, 0);
        t.set(UC_MIPS_REG_A3, 0);
        if (stack)
            t.set(UC_MIPS_REG_SP, stack);
        t.set(UC_MIPS_REG_CP0_USERLOCAL, userlocal);
        t.clear_tid = clear;
        run_thread(t, pc);
    });
    return tid;
}

void GuestMachine::thread_exit(Thread &t)
{
    if (t.clear_tid) {
        memory_.write_u32(t.clear_tid, 0);
        // All six argument words, as sys_futex reads them.
        const uint32_t wake[6] = {t.clear_tid, 1, 0x7FFFFFFF, 0, 0, 0};
        sys_futex(t, wake, false);
    }
    t.exited = true;
    uc_emu_stop(t.uc);
}

// The main thread alone ends (pthread_exit in main): as on Linux the process
// goes on while another thread lives, and the run ends at any thread's first
// sleep at or after its end.
void GuestMachine::main_thread_exit(Thread &t)
{
    if (t.clear_tid) {
        memory_.write_u32(t.clear_tid, 0);
        const uint32_t wake[6] = {t.clear_tid, 1, 0x7FFFFFFF, 0, 0, 0};
        sys_futex(t, wake, false);
    }
    t.exited = true;
    board_.os().main_thread_exited();
    for (;;) {
        // The last thread's exit ends the process; a wait nothing can end
        // is every other thread's.
        if (board_.clock().wait(UINT64_MAX) == VirtualClock::WaitEnd::deadlock)
            hang(t, "has ended, and every other thread waits on a futex that no thread can "
                    "ever wake");
    }
}

// --- signals --------------------------------------------------------------------

// No signal the board raises is ever delivered to a handler: one for a
// fault (SIGSEGV, SIGBUS) could never run, so installing it fails, told
// once; others install and never run. An old action or mask asked for is
// empty.
int64_t GuestMachine::Calls::rt_sigaction(GuestMachine &m, Thread &, const uint32_t *a)
{
    const uint32_t sig = a[0];
    if (sig == 0 || sig >= g_nsig)
        return -EINVAL;
    uint32_t act[2] = {0, 0}; // sa_flags, sa_handler
    if (a[1] && !m.memory_.read(a[1], act, sizeof act))
        return -EFAULT;
    if (a[1] && (sig == g_sigsegv || sig == g_sigbus) && act[1] > 1) {
        if (!m.told_unknown_[o32::rt_sigaction]) {
            m.told_unknown_[o32::rt_sigaction] = true;
            std::fprintf(stderr,
                         "sim: the program installed a handler for %s, which the board "
                         "cannot run: a fault ends the run; rt_sigaction fails with EINVAL\n",
                         sig == g_sigsegv ? "SIGSEGV" : "SIGBUS");
        }
        return -EINVAL;
    }
    if (a[2] && !m.memory_.write(a[2], std::string(32, '\0').data(), 32))
        return -EFAULT;
    return 0;
}

int64_t GuestMachine::Calls::rt_sigprocmask(GuestMachine &m, Thread &, const uint32_t *a)
{
    if (a[2] && !m.memory_.write(a[2], std::string(16, '\0').data(), 16))
        return -EFAULT;
    return 0;
}

// A signal to one of the guest's own threads ends the process, as its
// default action does (no handler ever runs); there is no other process.
int64_t GuestMachine::signal_to(Thread &t, int tid, uint32_t sig)
{
    if (sig >= g_nsig)
        return -EINVAL;
    bool ours = tid == guest_pid;
    for (const auto &o : threads_)
        ours |= o->tid == tid && !o->exited;
    if (!ours)
        return -g_esrch;
    // SIGCHLD, SIGWINCH, SIGURG and SIGCONT do nothing by default.
    if (sig == 0 || sig == 18 || sig == 20 || sig == 21 || sig == 25)
        return 0;
    fault(t, sig == 6 ? "abort (SIGABRT)" : "killed by signal " + std::to_string(sig),
          t.get(UC_MIPS_REG_PC) - 4);
}

int64_t GuestMachine::Calls::kill(GuestMachine &m, Thread &t, const uint32_t *a)
{
    const int32_t pid = int32_t(a[0]);
    // 0 and -pid name its process group, whose only member it is; -1 every
    // process it may signal but itself.
    if (pid == 0 || pid == -guest_pid)
        return m.signal_to(t, guest_pid, a[1]);
    return m.signal_to(t, pid == -1 ? -1 : pid, a[1]);
}

int64_t GuestMachine::Calls::tkill(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return m.signal_to(t, int(a[0]), a[1]);
}

int64_t GuestMachine::Calls::tgkill(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return int32_t(a[0]) == guest_pid ? m.signal_to(t, int(a[1]), a[2]) : -g_esrch;
}

std::vector<std::pair<std::string, uint64_t>> GuestMachine::syscall_counts() const
{
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto &[nr, n] : syscalls_)
        out.emplace_back(name_of(nr), n);
    return out;
}

} // namespace sim
