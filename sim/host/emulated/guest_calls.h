// The guest's o32 system calls: their numbers, the guest's errno values where
// they differ from the build machine's, and the handlers the dispatch table
// (syscalls.cpp) names, each taking the six argument words.
#pragma once

#include <cstdint>

#include "host/emulated/guest_thread.h"

namespace sim {

namespace o32 {
// Each value is the o32 base 4000 plus the call's index, so getpid is 4000 + 20. The enum is
// unscoped, with uint32_t values that compare directly with a call number. The surrounding
// namespace keeps names such as read and open apart from the C library's functions.
enum : uint32_t {
    exit = 4001,
    read = 4003,
    write = 4004,
    open = 4005,
    close = 4006,
    getpid = 4020,
    getuid = 4024,
    kill = 4037,
    dup = 4041,
    brk = 4045,
    getgid = 4047,
    geteuid = 4049,
    getegid = 4050,
    ioctl = 4054,
    fcntl = 4055,
    getppid = 4064,
    getpgrp = 4065,
    getrlimit = 4076,
    getgroups = 4080,
    readlink = 4085,
    munmap = 4091,
    clone = 4120,
    mprotect = 4125,
    getpgid = 4132,
    writev = 4146,
    cacheflush = 4147,
    getsid = 4151,
    sched_yield = 4162,
    nanosleep = 4166,
    getresuid = 4186,
    getresgid = 4191,
    rt_sigaction = 4194,
    rt_sigprocmask = 4195,
    mmap2 = 4210,
    madvise = 4218,
    fcntl64 = 4220,
    gettid = 4222,
    tkill = 4236,
    futex = 4238,
    exit_group = 4246,
    set_tid_address = 4252,
    clock_gettime = 4263,
    clock_nanosleep = 4265,
    tgkill = 4266,
    set_thread_area = 4283,
    openat = 4288,
    set_robust_list = 4309,
    prlimit64 = 4338,
    getrandom = 4353,
    statx = 4366,
    rseq = 4367,
    // This call and the two after it carry 64-bit seconds, where their plain forms carry 32-bit
    // ones.
    clock_gettime64 = 4403,
    clock_nanosleep_time64 = 4407,
    futex_time64 = 4422,
};
} // namespace o32

// The guest's errno values where they differ from the build machine's.
inline constexpr int64_t g_enosys = 89, g_etimedout = 145;
// Takes a positive host errno and gives a positive guest one; handlers negate the result
// themselves.
int64_t guest_errno(int e);

// Every handler: the machine, the calling thread, the six argument words;
// the call's result, or minus the guest's errno.
struct GuestMachine::Calls {
    using Handler = int64_t (*)(GuestMachine &m, Thread &t, const uint32_t *a);

    // syscalls.cpp: process, identity, memory, clocks, signals, limits
    static int64_t exit(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t exit_group(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t root(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t getpid(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t getppid(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t getpgid(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t getresid(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t gettid(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t brk(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t mmap2(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t munmap(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t mprotect(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t cacheflush(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t nothing(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t clock_gettime(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t clock_gettime64(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t nanosleep(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t clock_nanosleep(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t clock_nanosleep_time64(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t sched_yield(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t futex(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t futex_time64(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t clone(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t set_thread_area(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t set_tid_address(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t rseq(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t rt_sigaction(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t rt_sigprocmask(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t kill(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t tkill(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t tgkill(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t getrlimit(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t prlimit64(GuestMachine &m, Thread &t, const uint32_t *a);
    static int64_t readlink(GuestMachine &m, Thread &t, const uint32_t *a);

    // guest_io.cpp: the standard streams and /dev/mem
    static int64_t read(GuestMachine &m, Thread &t, const uint32_t *a);
    // Only descriptors that lead to host stdout or stderr are accepted. Data goes in chunks of at
    // most 65536 bytes, so 100000 bytes go as 65536 and then 34464. Once a chunk is out, a later
    // failure returns the count so far instead of an errno.
    static int64_t write(GuestMachine &m, Thread &t, const uint32_t *a);
    // Each entry is an 8-byte address and length pair. A short entry ends the loop, so the total
    // counts an unbroken run of bytes: if entries of 10 and 20 bytes write 10 and 5, the result is
    // 15.
    static int64_t writev(GuestMachine &m, Thread &t, const uint32_t *a);
    // The flags must be translated bit by bit, as MIPS numbers them differently: guest 0x0100
    // becomes the host's O_CREAT.
    static int64_t open(GuestMachine &m, Thread &t, const uint32_t *a);
    // Skips the directory descriptor, so that path and flags land where open looks for them.
    static int64_t openat(GuestMachine &m, Thread &t, const uint32_t *a);
    // Removes only the guest's entry and leaves the host descriptor open, because other guest
    // numbers may share it.
    static int64_t close(GuestMachine &m, Thread &t, const uint32_t *a);
    // The search can start at 3 because close keeps 0 to 2 in the table. The copy maps to the same
    // host descriptor: a first dup(1) returns 3, which leads to host 1.
    static int64_t dup(GuestMachine &m, Thread &t, const uint32_t *a);
    // The flags go back in guest values: a write-only stream in append mode gives 1 | 8 = 9.
    static int64_t fcntl(GuestMachine &m, Thread &t, const uint32_t *a);
    // For the terminal settings request, success is the answer; the 40 bytes written are zeros.
    static int64_t ioctl(GuestMachine &m, Thread &t, const uint32_t *a);
    // The path is read before the descriptor is judged, so an unreadable path gives EFAULT even
    // with an unknown descriptor. The result is copied unconverted, as Linux lays out struct statx
    // alike on all architectures.
    static int64_t statx(GuestMachine &m, Thread &t, const uint32_t *a);
    // Draws from the generator that also fills the stack's 16 random bytes, so an added or dropped
    // draw changes all later bytes.
    static int64_t getrandom(GuestMachine &m, Thread &t, const uint32_t *a);

    // The handler of call nr; nullptr for one the board does not offer.
    static Handler find(uint32_t nr);
};

} // namespace sim
