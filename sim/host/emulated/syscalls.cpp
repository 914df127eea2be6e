// The guest's Linux o32 system calls: what a static glibc program and ours
// need, answered by the board's OS side and the virtual clock; anything else
// is named once and refused with ENOSYS.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "board/board.h"
#include "host/emulated/guest_thread.h"

namespace sim {

namespace {

// Numbers of the o32 calls answered here.
enum : uint32_t {
    nr_exit = 4001,
    nr_read = 4003,
    nr_write = 4004,
    nr_open = 4005,
    nr_close = 4006,
    nr_getpid = 4020,
    nr_dup = 4041,
    nr_fcntl = 4055,
    nr_fcntl64 = 4220,
    nr_getuid = 4024,
    nr_kill = 4037,
    nr_brk = 4045,
    nr_ioctl = 4054,
    nr_getrlimit = 4076,
    nr_readlink = 4085,
    nr_munmap = 4091,
    nr_clone = 4120,
    nr_mprotect = 4125,
    nr_writev = 4146,
    nr_cacheflush = 4147,
    nr_sched_yield = 4162,
    nr_nanosleep = 4166,
    nr_rt_sigaction = 4194,
    nr_rt_sigprocmask = 4195,
    nr_mmap2 = 4210,
    nr_madvise = 4218,
    nr_gettid = 4222,
    nr_tkill = 4236,
    nr_futex = 4238,
    nr_exit_group = 4246,
    nr_set_tid_address = 4252,
    nr_clock_gettime = 4263,
    nr_clock_nanosleep = 4265,
    nr_tgkill = 4266,
    nr_set_thread_area = 4283,
    nr_openat = 4288,
    nr_set_robust_list = 4309,
    nr_prlimit64 = 4338,
    nr_getrandom = 4353,
    nr_statx = 4366,
    nr_rseq = 4367,
    nr_clock_gettime64 = 4403,
    nr_clock_nanosleep_time64 = 4407,
    nr_futex_time64 = 4422,
};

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

// The guest's errno values where they differ from the build machine's.
constexpr int64_t g_enosys = 89, g_etimedout = 145;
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

// The guest's open flags (MIPS values) as the build machine's.
int host_open_flags(uint32_t g)
{
    int h = int(g & 3); // access mode
    const std::pair<uint32_t, int> bits[] = {
        {0x0008, O_APPEND},    {0x0010, O_DSYNC},           {0x0080, O_NONBLOCK},
        {0x0100, O_CREAT},     {0x0200, O_TRUNC},           {0x0400, O_EXCL},
        {0x0800, O_NOCTTY},    {0x4000, O_SYNC & ~O_DSYNC}, {0x10000, O_DIRECTORY},
        {0x20000, O_NOFOLLOW}, {0x80000, O_CLOEXEC},
    };
    // 0x2000 (O_LARGEFILE) is implied on a 64-bit machine.
    for (const auto &[gb, hb] : bits) {
        if (g & gb)
            h |= hb;
    }
    return h;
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
constexpr uint32_t g_tcgets = 0x540D, g_tiocgwinsz = 0x40087468;
constexpr uint32_t clone_settls = 0x80000, clone_parent_settid = 0x100000,
                   clone_child_cleartid = 0x200000, clone_child_settid = 0x1000000,
                   clone_thread = 0x10000;

uint32_t uc_prot(uint32_t prot)
{
    return (prot & PROT_READ ? UC_PROT_READ : 0) | (prot & PROT_WRITE ? UC_PROT_WRITE : 0) |
           (prot & PROT_EXEC ? UC_PROT_EXEC : 0);
}

} // namespace

void GuestMachine::syscall(Thread &t)
{
    const uint32_t nr = t.get(UC_MIPS_REG_V0);
    uint32_t a[7] = {t.get(UC_MIPS_REG_A0), t.get(UC_MIPS_REG_A1), t.get(UC_MIPS_REG_A2),
                     t.get(UC_MIPS_REG_A3)};
    // Arguments five and on lie on the caller's stack, after 16 bytes of home
    // space for the first four.
    const uint32_t sp = t.get(UC_MIPS_REG_SP);
    memory_.read(sp + 16, &a[4], 12);
    ++syscalls_[nr];
    t.rearm();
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
    switch (nr) {
    case nr_exit_group: ending_.exited(int(a[0] & 0xFF)); std::abort();
    case nr_exit:
        if (t.clock_id == 0) {
            ending_.exited(int(a[0] & 0xFF));
            std::abort();
        }
        thread_exit(t);
        return 0;
    case nr_write: return sys_write(a[0], a[1], a[2]);
    case nr_writev: {
        int64_t total = 0;
        for (uint32_t i = 0; i < a[2]; ++i) {
            uint32_t iov[2];
            if (!memory_.read(a[1] + i * 8, iov, 8))
                return -EFAULT;
            const int64_t n = sys_write(a[0], iov[0], iov[1]);
            if (n < 0)
                return total ? total : n;
            total += n;
        }
        return total;
    }
    case nr_read: {
        if (host_fd(a[0]) != 0)
            return -EBADF;
        std::vector<uint8_t> bytes(a[2]);
        const ssize_t n = ::read(0, bytes.data(), bytes.size());
        if (n < 0)
            return -guest_errno(errno);
        return memory_.write(a[1], bytes.data(), uint32_t(n)) ? n : -EFAULT;
    }
    case nr_open:
    case nr_openat: {
        std::string path;
        if (!memory_.read_string(nr == nr_open ? a[0] : a[1], path))
            return -EFAULT;
        const int fd = board_.os().open(path.c_str(), host_open_flags(nr == nr_open ? a[1] : a[2]));
        return fd < 0 ? -guest_errno(errno) : fd;
    }
    case nr_dup: {
        const int host = host_fd(a[0]);
        if (host < 0)
            return -EBADF;
        int fd = 3;
        while (streams_.count(fd))
            ++fd;
        streams_[fd] = host;
        return fd;
    }
    case nr_fcntl:
    case nr_fcntl64: {
        const int host = host_fd(a[0]);
        if (host < 0)
            return -EBADF;
        if (a[1] != 3) // F_GETFL; F_GETFD, F_SETFD and the rest change nothing here
            return 0;
        const int fl = ::fcntl(host, F_GETFL);
        if (fl < 0)
            return -guest_errno(errno);
        return (fl & O_ACCMODE) | (fl & O_APPEND ? 0x8 : 0) | (fl & O_NONBLOCK ? 0x80 : 0);
    }
    case nr_close:
        if (a[0] > 2)
            streams_.erase(int(a[0]));
        return 0;
    case nr_mmap2: return sys_mmap2(t, a);
    case nr_munmap:
        if (a[0] >= guest_window_base && a[0] < guest_window_base + window_size)
            return 0; // the window stays mapped for the life of the process
        memory_.unmap(a[0], a[1]);
        resumed(t);
        return 0;
    case nr_mprotect:
        memory_.protect(a[0], a[1], uc_prot(a[2]));
        resumed(t);
        return 0;
    case nr_madvise: return 0;
    case nr_cacheflush: {
        // cacheflush(addr, bytes, which caches): the CPUs' instruction caches
        // are their translated blocks, dropped for the range on every CPU (the
        // others' as they next run).
        const uint64_t end = uint64_t{a[0]} + a[1];
        if (end > 0x80000000u)
            return -EFAULT;
        memory_.forget_code(a[0], a[1]);
        resumed(t);
        return 0;
    }
    case nr_brk: {
        const uint32_t end = memory_.brk(a[0]);
        resumed(t);
        return end;
    }
    case nr_ioctl: return sys_ioctl(a);
    case nr_statx: return sys_statx(a);
    case nr_clock_gettime:
    case nr_clock_gettime64: {
        const uint64_t ps = board_.now();
        const int64_t sec = int64_t(ps / ps_per_s), nsec = int64_t(ps % ps_per_s / 1000);
        if (nr == nr_clock_gettime64) {
            const int64_t ts[2] = {sec, nsec};
            return memory_.write(a[1], ts, sizeof ts) ? 0 : -EFAULT;
        }
        const int32_t ts[2] = {int32_t(sec), int32_t(nsec)};
        return memory_.write(a[1], ts, sizeof ts) ? 0 : -EFAULT;
    }
    case nr_nanosleep: return sys_sleep(t, 1, 0, a[0], false);
    case nr_clock_nanosleep: return sys_sleep(t, a[0], a[1], a[2], false);
    case nr_clock_nanosleep_time64: return sys_sleep(t, a[0], a[1], a[2], true);
    case nr_futex: return sys_futex(t, a, false);
    case nr_futex_time64: return sys_futex(t, a, true);
    case nr_clone: return sys_clone(t, a);
    case nr_set_thread_area: t.set(UC_MIPS_REG_CP0_USERLOCAL, a[0]); return 0;
    case nr_set_tid_address: t.clear_tid = a[0]; return t.tid;
    case nr_set_robust_list: return 0;
    case nr_rseq: return -g_enosys; // the C library does without
    case nr_getpid: return guest_pid;
    case nr_gettid: return t.tid;
    case nr_getuid: return 0;
    case nr_sched_yield: return 0;
    case nr_rt_sigaction:
    case nr_rt_sigprocmask:
        // No signal ever arrives; an old action or mask asked for is empty.
        if (a[2])
            memory_.write(a[2], std::string(nr == nr_rt_sigaction ? 32 : 16, '\0').data(),
                          nr == nr_rt_sigaction ? 32 : 16);
        return 0;
    case nr_getrlimit:
    case nr_prlimit64: {
        const uint32_t resource = nr == nr_getrlimit ? a[0] : a[1];
        const uint32_t out = nr == nr_getrlimit ? a[1] : a[3];
        if (!out)
            return 0;
        // An 8 MiB stack limit, as Linux gives; everything else unlimited.
        const uint64_t cur = resource == 3 ? guest_stack_size : UINT64_MAX;
        if (nr == nr_getrlimit) {
            const uint32_t lim[2] = {uint32_t(std::min<uint64_t>(cur, 0x7FFFFFFF)), 0x7FFFFFFF};
            return memory_.write(out, lim, sizeof lim) ? 0 : -EFAULT;
        }
        const uint64_t lim[2] = {cur, UINT64_MAX};
        return memory_.write(out, lim, sizeof lim) ? 0 : -EFAULT;
    }
    case nr_readlink: {
        std::string path;
        if (!memory_.read_string(a[0], path))
            return -EFAULT;
        if (path != "/proc/self/exe")
            return -ENOENT;
        const uint32_t n = std::min<uint32_t>(a[2], uint32_t(config_.exe_path.size()));
        return memory_.write(a[1], config_.exe_path.data(), n) ? n : -EFAULT;
    }
    case nr_getrandom: {
        std::vector<uint8_t> bytes(a[1]);
        for (uint8_t &b : bytes)
            b = uint8_t(next_random());
        return memory_.write(a[0], bytes.data(), a[1]) ? int64_t(a[1]) : -EFAULT;
    }
    case nr_kill:
    case nr_tkill:
    case nr_tgkill: {
        const uint32_t sig = nr == nr_tgkill ? a[2] : a[1];
        if (sig == 0)
            return 0;
        // No handler is ever installed: the signal ends the process.
        fault(t, sig == 6 ? "abort (SIGABRT)" : "killed by signal " + std::to_string(sig),
              t.get(UC_MIPS_REG_PC) - 4);
    }
    default:
        if (!told_unknown_[nr]) {
            told_unknown_[nr] = true;
            std::fprintf(stderr,
                         "sim: the program called %s (%u), which the board does not "
                         "offer: ENOSYS\n",
                         name_of(nr).c_str(), nr);
        }
        return -g_enosys;
    }
}

int GuestMachine::host_fd(uint32_t fd) const
{
    const auto it = streams_.find(int(fd));
    return it == streams_.end() ? -1 : it->second;
}

int64_t GuestMachine::sys_write(uint32_t fd, uint32_t buf, uint32_t len)
{
    const int host = host_fd(fd);
    if (host != 1 && host != 2)
        return -EBADF;
    // A buffer may span mappings (the heap grows in pieces).
    std::vector<uint8_t> bytes(len);
    if (!memory_.read(buf, bytes.data(), len))
        return -EFAULT;
    const uint8_t *p = bytes.data();
    if (host == 1)
        board_.run().program_output({reinterpret_cast<const char *>(p), len});
    uint32_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(host, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? int64_t(done) : -guest_errno(errno);
        }
        done += uint32_t(n);
    }
    return len;
}

int64_t GuestMachine::sys_mmap2(Thread &t, const uint32_t *a)
{
    const uint32_t addr = a[0], len = a[1], prot = a[2], flags = a[3], fd = a[4], pgoff = a[5];
    if (flags & g_map_anonymous) {
        int64_t at = -ENOMEM;
        if (flags & g_map_fixed) {
            memory_.unmap(addr, len);
            if (memory_.map(addr, (len + guest_page - 1) & ~(guest_page - 1), uc_prot(prot)))
                at = addr;
        } else if (const uint32_t got = memory_.map_anywhere(len, uc_prot(prot))) {
            at = got;
        }
        resumed(t);
        return at;
    }
    void *w =
        board_.os().mmap(addr ? reinterpret_cast<void *>(uintptr_t(addr)) : nullptr, len, int(prot),
                       host_map_flags(flags), int(fd), uint64_t{pgoff} * guest_page);
    if (w == MAP_FAILED)
        return -guest_errno(errno);
    memory_.map_window({window_read, window_write, this});
    resumed(t);
    return guest_window_base;
}

int64_t GuestMachine::sys_ioctl(const uint32_t *a)
{
    const int fd = host_fd(a[0]);
    if (fd < 0)
        return -ENOTTY;
    // What the program learns is whether its stream is a terminal, as on the
    // board with the same redirection; the terminal's settings stay ours.
    if (a[1] == g_tcgets) {
        struct termios tio;
        if (tcgetattr(fd, &tio) != 0)
            return -guest_errno(errno);
        const std::string zeros(40, '\0');
        return memory_.write(a[2], zeros.data(), 40) ? 0 : -EFAULT;
    }
    if (a[1] == g_tiocgwinsz) {
        struct winsize ws;
        if (::ioctl(fd, TIOCGWINSZ, &ws) != 0)
            return -guest_errno(errno);
        return memory_.write(a[2], &ws, sizeof ws) ? 0 : -EFAULT;
    }
    return -ENOTTY;
}

int64_t GuestMachine::sys_statx(const uint32_t *a)
{
    const int fd = host_fd(a[0]);
    std::string path;
    if (!memory_.read_string(a[1], path))
        return -EFAULT;
    // Only the standard streams exist for the program besides /dev/mem; they
    // are what ours are.
    if (!path.empty() || fd < 0)
        return -ENOENT;
    struct statx sx;
    if (::statx(fd, "", int(a[2]) | AT_EMPTY_PATH, a[3], &sx) != 0)
        return -guest_errno(errno);
    return memory_.write(a[4], &sx, sizeof sx) ? 0 : -EFAULT;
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
    uint64_t d = uint64_t(sec) * ps_per_s + uint64_t(nsec) * 1000;
    if (flags & 1) // TIMER_ABSTIME
        d = d > board_.now() ? d - board_.now() : 0;
    board_.os().sleep(d);
    resumed(t);
    return 0;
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
            d = uint64_t(std::max<int64_t>(ts[0], 0)) * ps_per_s +
                uint64_t(std::max<int64_t>(ts[1], 0)) * 1000;
            if (op == 9) // absolute
                d = d > board_.now() ? d - board_.now() : 0;
        }
        futex_waiters_[uaddr].push_back(&t);
        const auto end = board_.clock().wait(d);
        auto &w = futex_waiters_[uaddr];
        w.erase(std::remove(w.begin(), w.end(), &t), w.end());
        resumed(t);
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

int64_t GuestMachine::sys_clone(Thread &parent, const uint32_t *a)
{
    const uint32_t flags = a[0], stack = a[1], ptid = a[2], tls = a[3], ctid = a[4];
    if (!(flags & clone_thread)) {
        if (!told_unknown_[nr_clone]) {
            told_unknown_[nr_clone] = true;
            std::fprintf(stderr, "sim: the program called clone (4120) for a new process, which "
                                 "the board does not offer: ENOSYS\n");
        }
        return -g_enosys;
    }
    if (const int err = board_.os().begin_thread())
        return -guest_errno(err);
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
    board_.os().spawn([this, tid, regs, pc, stack, userlocal, clear] {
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

std::vector<std::pair<std::string, uint64_t>> GuestMachine::syscall_counts() const
{
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto &[nr, n] : syscalls_)
        out.emplace_back(name_of(nr), n);
    return out;
}

} // namespace sim
