#include "host/emulated/guest_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "board/board.h"
#include "host/emulated/gdb_guest.h"
#include "host/emulated/cpu_time.h"
#include "host/emulated/guest_thread.h"
#include "host/emulated/mips_insn.h"
#include "host/emulated/terminal_text.h"

namespace sim {

namespace {

const char *exception_kind(uint32_t intno)
{
    switch (intno) {
    case mips::address_error_load: return "unaligned load";
    case mips::address_error_store: return "unaligned store";
    case mips::breakpoint: return "breakpoint";
    case mips::break_instruction: return "break instruction";
    case mips::coprocessor_unusable: return "coprocessor unusable";
    case mips::reserved_instruction: return "illegal instruction";
    case mips::integer_overflow: return "integer overflow trap";
    case mips::trap: return "trap instruction";
    case mips::floating_point: return "floating-point exception";
    case mips::tlb_load:
    case mips::tlb_store: return "access to an address with no mapping";
    default: return nullptr;
    }
}

thread_local GuestMachine::Thread *running_thread = nullptr;

// The emulator's TLB is direct-mapped, 256 pages by the low bits of their
// numbers; two hot pages that share a slot evict each other at every turn,
// and each access then takes the library's slow path. The top of the main
// thread's stack is the hottest data there is, so it goes where its two top
// pages share no slot with the program's data (its sections that are not
// code) or the heap's first pages: the usual top, or the nearest below it
// that does, within a turn of the TLB.
uint32_t stack_top_for(const ElfImage &image)
{
    constexpr uint32_t tlb_slots = 256, heap_pages = 16;
    bool taken[tlb_slots] = {};
    auto take = [&](uint32_t first, uint32_t last) {
        for (uint32_t p = first / guest_page, n = 0; p <= last / guest_page && n < tlb_slots;
             ++p, ++n)
            taken[p % tlb_slots] = true;
    };
    for (const auto &[first, last] : image.data)
        take(first, last);
    const uint32_t heap = (image.end + guest_page - 1) & ~(guest_page - 1);
    take(heap, heap + heap_pages * guest_page - 1);
    for (uint32_t top = guest_stack_top; top > guest_stack_top - tlb_slots * guest_page;
         top -= guest_page) {
        const uint32_t page = top / guest_page - 1;
        if (!taken[page % tlb_slots] && !taken[(page - 1) % tlb_slots])
            return top;
    }
    return guest_stack_top;
}

} // namespace

GuestMachine::GuestMachine(Board &board, ElfImage image, GuestConfig config, GuestEnding ending)
    : board_(board), image_(std::move(image)), config_(std::move(config)),
      ending_(std::move(ending)), next_tid_(guest_pid)
{
    memory_.on_failure([this](const std::string &what) { internal_failure(what); });
    memory_.load(image_);
    memory_.set_marking(config_.mark_pages);
    stack_top_ = stack_top_for(image_);
    memory_.map(stack_top_ - guest_stack_size, guest_stack_size, UC_PROT_READ | UC_PROT_WRITE);
    flush_entry_ = image_.function("disp_flush");
    spi_handle_ = image_.object("xhspi");
    cpu_setup();
    if (!config_.pass_stdin)
        empty_stdin_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

GuestMachine::~GuestMachine()
{
    if (empty_stdin_ >= 0)
        ::close(empty_stdin_);
}

GuestMachine::Thread *GuestMachine::new_thread(int tid)
{
    auto owned = std::make_unique<Thread>(*this, tid);
    Thread &t = *owned;
    threads_.push_back(std::move(owned));
    uc_err err = uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &t.uc);
    if (err != UC_ERR_OK)
        internal_failure(std::string("guest CPU: cannot start a CPU: ") + uc_strerror(err));
    // MIPS32 release 2 with a floating-point unit, as the board's core.
    if ((err = uc_ctl_set_cpu_model(t.uc, UC_CPU_MIPS32_24KF)) != UC_ERR_OK)
        internal_failure(std::string("guest CPU: cannot choose the CPU model: ") +
                         uc_strerror(err));
    t.cpu.uc = t.uc;
    memory_.attach(t.cpu);
    uc_hook h;
    uc_hook_add(t.uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), &t, 1, 0);
    uc_hook_add(t.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(cpu_attach(t, tid)), &t, 1, 0);
    uc_hook_add(t.uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(on_invalid), &t, 1, 0);
    if (flush_entry_) {
        uc_hook_add(t.uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_flush_entry), &t,
                    flush_entry_, flush_entry_);
    }
    // The floating-point unit is usable, as the kernel leaves it for a process.
    uint32_t status = 0;
    uc_reg_read(t.uc, UC_MIPS_REG_CP0_STATUS, &status);
    status |= 1u << 29; // CU1
    uc_reg_write(t.uc, UC_MIPS_REG_CP0_STATUS, &status);
    if (config_.debugger)
        config_.debugger->attach(t);
    return &t;
}

void GuestMachine::run()
{
    Thread &t = *new_thread(next_tid_++);
    t.clock_id = 0;
    t.set(UC_MIPS_REG_SP, build_stack());
    t.set(UC_MIPS_REG_RA, 0);
    t.set(UC_MIPS_REG_V0, 0); // no function for atexit from a dynamic loader
    run_thread(t, image_.entry);
    // Only other threads end by returning; the main thread's exit ends the run.
    ending_.exited(0);
    std::abort();
}

void GuestMachine::run_thread(Thread &t, uint32_t pc)
{
    running_thread = &t;
    set_thread_page_rights(config_.mark_pages ? memory_.page_rights() : PageRights{});
    for (;;) {
        const uc_err err = uc_emu_start(t.uc, pc, guest_never_reached, 0, 0);
        if (t.exited) {
            memory_.detach(t.cpu);
            return;
        }
        if (!t.fault_what.empty())
            fault(t, t.fault_what, t.fault_pc);
        // After a fix-up the emulator may still hold the address error it
        // raised (2.1 does): the hook answered it.
        if (err != UC_ERR_OK && !t.resume_pc)
            fault(t, std::string(uc_strerror(err)) + " in the block starting", t.block);
        pc = t.resume_pc ? t.resume_pc : t.get(UC_MIPS_REG_PC);
        t.resume_pc = 0;
    }
}

uint32_t GuestMachine::build_stack()
{
    // From the top: strings, 16 random bytes, then argc, argv, envp and the
    // auxiliary vector the C library's start-up reads.
    uint32_t sp = stack_top_ - 16;
    auto push_bytes = [&](const void *p, uint32_t n) {
        sp -= n;
        memory_.write(sp, p, n);
        return sp;
    };
    std::vector<uint32_t> argv;
    for (const std::string &a : config_.argv)
        argv.push_back(push_bytes(a.c_str(), uint32_t(a.size() + 1)));
    const uint32_t execfn =
        push_bytes(config_.exe_path.c_str(), uint32_t(config_.exe_path.size() + 1));
    uint8_t random[16];
    for (uint8_t &b : random)
        b = uint8_t(next_random());
    const uint32_t at_random = push_bytes(random, sizeof random);
    sp &= ~15u;

    std::vector<uint32_t> words;
    words.push_back(uint32_t(argv.size()));
    words.insert(words.end(), argv.begin(), argv.end());
    words.push_back(0); // end of argv
    words.push_back(0); // no environment
    const uint32_t aux[][2] = {
        {3, image_.phdr_vaddr}, // AT_PHDR
        {4, image_.phentsize},  // AT_PHENT
        {5, image_.phnum},      // AT_PHNUM
        {6, guest_page},        // AT_PAGESZ
        {7, 0},                 // AT_BASE: no interpreter
        {8, 0},                 // AT_FLAGS
        {9, image_.entry},      // AT_ENTRY
        {11, 0},
        {12, 0},
        {13, 0},
        {14, 0},         // uid, euid, gid, egid: root
        {16, 0},         // AT_HWCAP
        {17, 100},       // AT_CLKTCK
        {23, 0},         // AT_SECURE
        {25, at_random}, // AT_RANDOM
        {31, execfn},    // AT_EXECFN
        {0, 0},          // AT_NULL
    };
    for (const auto &kv : aux) {
        words.push_back(kv[0]);
        words.push_back(kv[1]);
    }
    sp -= uint32_t(words.size() * 4);
    sp &= ~7u;
    memory_.write(sp, words.data(), uint32_t(words.size() * 4));
    return sp;
}

uint64_t GuestMachine::next_random()
{
    // xorshift64*: the same bytes every run.
    random_state_ ^= random_state_ >> 12;
    random_state_ ^= random_state_ << 25;
    random_state_ ^= random_state_ >> 27;
    return random_state_ * 0x2545F4914F6CDD1Dull;
}

void GuestMachine::resumed(Thread &t) { memory_.sync(t.cpu); }

void GuestMachine::progressed(Thread &t) { t.rearm(); }

// --- hooks ---------------------------------------------------------------------

void GuestMachine::on_interrupt(uc_engine *, uint32_t intno, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    if (intno == mips::system_call) {
        // Nothing may unwind through the emulator's frames.
        try {
            t.m.syscall(t);
        } catch (const std::exception &e) {
            t.m.internal_failure(std::string("a system call: ") + e.what());
        }
        return;
    }
    if ((intno == mips::address_error_load || intno == mips::address_error_store) &&
        t.m.fix_unaligned(t, intno == mips::address_error_store)) {
        uc_emu_stop(t.uc);
        return;
    }
    const char *kind = exception_kind(intno);
    t.fault_what = kind ? kind : "CPU exception " + std::to_string(intno);
    t.fault_pc = t.m.exception_pc(t, intno);
    const uint32_t insn = t.fault_pc ? t.m.insn_at(t.fault_pc) : 0;
    // The compiler guards every division with a trap of its own code.
    if (intno == mips::trap && mips::trap_code(insn) == mips::divide_by_zero_code)
        t.fault_what = "integer division by zero (trap 7)";
    if (!t.fault_pc) {
        t.fault_what += " in the block starting";
        t.fault_pc = t.block;
    }
    uc_emu_stop(t.uc);
}

// Runs at every block the CPU enters: kept to a few stores, with no frame of
// its own; the hang is a call away.
void GuestMachine::on_block(uc_engine *, uint64_t addr, uint32_t size, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    t.block = uint32_t(addr);
    t.block_size = size;
    t.budget -= size;
    if (t.budget < 0) [[unlikely]]
        t.m.over_budget(t);
    if (RunControl::stop_requested()) [[unlikely]]
        t.m.board_.run().at_safe_point();
}

void GuestMachine::ran_too_long(Thread &t)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "ran %llu instructions without a register access, a sleep or a blocking call",
                  static_cast<unsigned long long>(t.instructions()));
    hang(t, text);
}

bool GuestMachine::on_invalid(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t,
                              void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    // The emulator may run the block on to its end: the first fault is the one.
    if (!t.fault_what.empty())
        return false;
    const char *what = "access";
    bool store = false, fetch = false;
    switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped address"; break;
    case UC_MEM_WRITE_UNMAPPED:
        what = "write to unmapped address";
        store = true;
        break;
    case UC_MEM_FETCH_UNMAPPED:
        what = "jump to unmapped address";
        fetch = true;
        break;
    case UC_MEM_WRITE_PROT:
        what = "write to read-only address";
        store = true;
        break;
    case UC_MEM_READ_PROT: what = "read of protected address"; break;
    case UC_MEM_FETCH_PROT:
        what = "jump to non-executable address";
        fetch = true;
        break;
    default: break;
    }
    char text[120];
    std::snprintf(text, sizeof text, "%d-byte %s 0x%08llX", size, what,
                  static_cast<unsigned long long>(addr));
    t.fault_what = text;
    if (fetch) {
        t.fault_pc = uint32_t(addr);
    } else if (!(t.fault_pc = t.m.access_pc(t, store, uint32_t(addr)))) {
        t.fault_what += " in the block starting";
        t.fault_pc = t.block;
    }
    return false;
}

uint64_t GuestMachine::window_read(uc_engine *, uint64_t offset, unsigned size, void *user)
{
    auto &m = *static_cast<GuestMachine *>(user);
    try {
        if (m.cpu_)
            m.cpu_at_window(*running_thread, false, uint32_t(offset));
        const uint32_t v = m.board_.bus().load_at(uint32_t(offset), size);
        m.after_window(*running_thread);
        return v;
    } catch (const std::exception &e) {
        m.internal_failure(std::string("a register load: ") + e.what());
    }
}

// A store at its place in the bus's window, as the in-process seam makes it,
// so a run of FIFO stores goes to the bus's store lane.
void GuestMachine::window_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value,
                                void *user)
{
    auto &m = *static_cast<GuestMachine *>(user);
    Bus &bus = m.board_.bus();
    try {
        if (m.cpu_)
            m.cpu_at_window(*running_thread, true, uint32_t(offset));
        bus.store(reinterpret_cast<volatile uint8_t *>(bus.window()) + offset, size,
                  uint32_t(value));
        m.after_window(*running_thread);
    } catch (const std::exception &e) {
        m.internal_failure(std::string("a register store: ") + e.what());
    }
}

// --- endings -------------------------------------------------------------------

std::string GuestMachine::where(uint32_t pc) const
{
    char text[64];
    std::snprintf(text, sizeof text, "pc 0x%08X", pc);
    const std::string f = image_.function_at(pc);
    return f.empty() ? text : std::string(text) + " in " + f;
}

void GuestMachine::fault(Thread &t, const std::string &what, uint32_t pc)
{
    if (config_.debugger)
        config_.debugger->faulted(t, what, pc);
    board_.settle();
    std::fprintf(stderr, "sim: guest fault at t=%s: %s at %s (thread %d)\n",
                 format_seconds(board_.now()).c_str(), what.c_str(), where(pc).c_str(), t.tid);
    ending_.faulted();
    std::abort();
}

void GuestMachine::internal_failure(const std::string &what)
{
    std::fprintf(stderr, "sim: the emulated host failed at t=%s: %s\n",
                 format_seconds(board_.now()).c_str(), what.c_str());
    ending_.failed();
    std::abort();
}

void GuestMachine::hang(Thread &t, const std::string &what, uint32_t pc)
{
    board_.run().program_hung("thread " + std::to_string(t.tid) + " of the board binary " + what +
                              ", last at " + where(pc ? pc : t.block));
}

} // namespace sim
