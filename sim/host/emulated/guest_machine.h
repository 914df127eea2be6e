// The board binary on the virtual board: a static mipsel Linux program run in
// the Unicorn CPU emulator, one CPU per guest thread, with its register window
// on the board's bus and its system calls answered by the board's OS side.
//
// Guest threads are lockstep threads of the board's virtual clock, exactly as
// the in-process host's threads are: one runs at a time, and they switch at
// sleeps, futex waits and register accesses when another falls due.
// Instructions take no virtual time unless the board's CPU is modelled
// (--cpu-mhz, cpu_time.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "host/emulated/board_binary.h"
#include "host/emulated/elf_image.h"
#include "host/emulated/guest_memory.h"

namespace sim {

class Board;
class CpuMeter;
class GuestDebugger;
class GuestProfile;
class TerminalText;

struct GuestConfig {
    std::vector<std::string> argv; // argv[0] is the program's name
    std::string exe_path;          // what /proc/self/exe names
    // Instructions a guest thread may run without a system call or a
    // register access before the board calls it a hang.
    uint64_t max_instructions = 1000000000;
    // The TLB fill marks read-write pages for the fast store path
    // (fast_paths.h).
    bool mark_pages = false;
    GuestDebugger *debugger = nullptr; // gdb, when it is asked for
    GuestProfile *profile = nullptr;   // where the CPU's time goes, when asked for
    // The guest's standard input is the simulator's (--stdin); else it is
    // empty, as /dev/null.
    bool pass_stdin = false;
};

// How a run ends; neither returns.
struct GuestEnding {
    std::function<void(int status)> exited; // exit_group(status)
    std::function<void()> faulted;          // already told on a sim: line
    std::function<void()> failed;           // the host itself, told on a sim: line
};

class GuestMachine {
  public:
    GuestMachine(Board &board, ElfImage image, GuestConfig config, GuestEnding ending);
    ~GuestMachine();
    GuestMachine(const GuestMachine &) = delete;
    GuestMachine &operator=(const GuestMachine &) = delete;

    // The flush callback was found by its symbol.
    bool sees_flushes() const { return flush_entry_ != 0; }
    // The SPI handle's wait callback, read from guest memory by symbol;
    // true (assume one) when the binary has no symbols.
    bool spi_wait_cb_set();
    // A word of guest memory; false when it is not mapped.
    bool read_u32(uint32_t addr, uint32_t &out) { return memory_.read_u32(addr, out); }

    // Runs the program's main thread on the calling thread (the virtual
    // clock's main thread) until the run ends.
    [[noreturn]] void run();

    // System calls made, by name, in number order.
    std::vector<std::pair<std::string, uint64_t>> syscall_counts() const;

    struct Thread;
    struct Calls; // the system calls' handlers (guest_calls.h)

  private:
    friend struct Thread;
    friend struct Calls;
    friend class GuestDebugger;
    Thread *new_thread(int tid);
    void run_thread(Thread &t, uint32_t pc);
    uint32_t build_stack();

    // Hooks.
    static void on_interrupt(uc_engine *uc, uint32_t intno, void *user);
    static void on_block(uc_engine *uc, uint64_t addr, uint32_t size, void *user);
    static void on_block_profiled(uc_engine *uc, uint64_t addr, uint32_t size, void *user);
    static bool on_invalid(uc_engine *uc, uc_mem_type type, uint64_t addr, int size, int64_t value,
                           void *user);
    static void on_flush_entry(uc_engine *uc, uint64_t addr, uint32_t size, void *user);
    static void on_flush_return(uc_engine *uc, uint64_t addr, uint32_t size, void *user);
    static uint64_t window_read(uc_engine *uc, uint64_t offset, unsigned size, void *user);
    static void window_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value,
                             void *user);

    // System calls (syscalls.cpp, guest_io.cpp).
    void syscall(Thread &t);
    int64_t dispatch(Thread &t, uint32_t nr, const uint32_t *a);
    int64_t sys_mmap2(Thread &t, const uint32_t *a);
    int64_t sys_clone(Thread &t, const uint32_t *a);
    int64_t sys_futex(Thread &t, const uint32_t *a, bool time64);
    int64_t sys_sleep(Thread &t, uint32_t clock, uint32_t flags, uint32_t req, bool time64);
    int64_t sys_write(uint32_t fd, uint32_t buf, uint32_t len);
    int64_t signal_to(Thread &t, int tid, uint32_t sig);
    int host_fd(uint32_t fd) const; // -1 unless a standard stream or a copy
    void thread_exit(Thread &t);
    [[noreturn]] void main_thread_exit(Thread &t);
    // A call that only looks (a clock, a yield): a thread that makes them on
    // and on while the virtual clock stands still waits for what cannot come.
    void idle_call(Thread &t, const char *what);
    // The CPU catches up with the memory map (after a mapping changed, or
    // back from the virtual clock).
    void resumed(Thread &t);
    // Back from a register access, a sleep or a blocking call: the thread
    // has made progress, and its count towards a hang starts again.
    void progressed(Thread &t);
    void after_window(Thread &t);

    // An address error of a load or store, fixed up as the kernel does;
    // false when it is not one the kernel fixes.
    bool fix_unaligned(Thread &t, bool store);
    // The instruction that raised a CPU exception, made a faulting access at
    // `at`, or made a misaligned access; 0 when unknown (fault_pc.cpp).
    uint32_t exception_pc(Thread &t, uint32_t intno);
    uint32_t access_pc(Thread &t, bool store, uint32_t at);
    uint32_t misaligned_pc(Thread &t, bool store);
    uint32_t insn_at(uint32_t pc); // 0 where there is no memory
    [[noreturn]] void fault(Thread &t, const std::string &what, uint32_t pc);
    // The emulated host cannot go on (the emulator or host memory refused).
    [[noreturn]] void internal_failure(const std::string &what);
    // Ends the run with a hang of t, last at pc (0: the block it last entered).
    [[noreturn]] void hang(Thread &t, const std::string &what, uint32_t pc = 0);
    [[gnu::cold, gnu::noinline]] void ran_too_long(Thread &t);
    [[gnu::cold, gnu::noinline]] void over_budget(Thread &t);

    // Instruction time (cpu_time.cpp), when the board's CPU is modelled:
    // the instructions retired before each observable event are charged to
    // the thread's clock, and a thread computing on looks at the clock at
    // the first block boundary at or after another thread falls due.
    void cpu_setup();
    using BlockHook = void (*)(uc_engine *, uint64_t, uint32_t, void *);
    BlockHook cpu_attach(Thread &t, int tid);
    void charge_to(Thread &t, uint64_t retired_bytes);
    void charge_at(Thread &t, uint32_t pc); // pc: the event's instruction
    void cpu_at_block(Thread &t);
    void cpu_at_syscall(Thread &t);
    void cpu_at_window(Thread &t, bool store, uint32_t offset);
    void cpu_at_fixup(Thread &t, uint32_t pc);
    void arm_clock_look(Thread &t);
    void cpu_after_window(Thread &t);
    uint32_t window_access_pc(Thread &t, bool store, uint32_t addr);
    uint32_t window_pc_first(Thread &t, bool store, uint32_t offset, uintptr_t site);
    struct AccessCache;
    struct AccessCacheDeleter {
        void operator()(AccessCache *c) const;
    };
    std::unique_ptr<AccessCache, AccessCacheDeleter> access_cache_;
    std::string where(uint32_t pc) const;
    // ", called from F, from G ..." for the function at pc (syscalls.cpp).
    std::string callers(Thread &t, uint32_t pc);
    uint64_t next_random();

    Board &board_;
    ElfImage image_;
    GuestConfig config_;
    GuestEnding ending_;
    GuestMemory memory_;
    std::vector<std::unique_ptr<Thread>> threads_;
    int next_tid_;
    int live_threads_ = 1; // the main thread and those cloned, until they exit
    std::map<uint32_t, std::vector<Thread *>> futex_waiters_;
    std::map<int, int> streams_{{0, 0}, {1, 1}, {2, 2}}; // guest fd: ours
    int empty_stdin_ = -1; // /dev/null, the guest's stdin without --stdin
    std::unique_ptr<TerminalText> terminal_[2]; // stdout, stderr on a terminal
    std::map<uint32_t, uint64_t> syscalls_;
    std::map<uint32_t, bool> told_unknown_;
    uint32_t flush_entry_ = 0;
    std::vector<uint8_t> flush_pixels_;
    uint32_t spi_handle_ = 0;
    uint32_t stack_top_ = 0;
    uint64_t random_state_ = 0x9E3779B97F4A7C15ull;
    CpuMeter *cpu_ = nullptr; // null: instructions take no time
};

} // namespace sim
