#include "host/emulated/guest_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "host/emulated/gdb_guest.h"
#include "host/emulated/guest_thread.h"

namespace sim {

namespace {

// Where the SPI handle keeps its wait callback on a 32-bit board: after the
// register pointer and two bytes, at the next pointer-aligned place.
constexpr uint32_t spi_wait_cb_offset = 8;

// Exception numbers the CPU raises, as the emulator reports them.
const char *exception_kind(uint32_t intno)
{
    switch (intno) {
    case 12: return "unaligned load";
    case 13: return "unaligned store";
    case 16: return "breakpoint";
    case 18: return "break instruction";
    case 19: return "coprocessor unusable";
    case 20: return "illegal instruction";
    case 21: return "integer overflow trap";
    case 22: return "trap instruction";
    case 23: return "floating-point exception";
    case 26:
    case 27: return "access to an address with no mapping";
    default: return nullptr;
    }
}

[[noreturn]] void fatal(const char *what, uc_err err)
{
    std::fprintf(stderr, "sim: guest CPU: %s: %s\n", what, uc_strerror(err));
    std::abort();
}

thread_local GuestMachine::Thread *running_thread = nullptr;

} // namespace

GuestMachine::GuestMachine(Board &board, ElfImage image, GuestConfig config, GuestEnding ending)
    : board_(board), image_(std::move(image)), config_(std::move(config)),
      ending_(std::move(ending)), next_tid_(guest_pid)
{
    for (const ElfSegment &s : image_.segments) {
        const uint32_t from = s.vaddr & ~(guest_page - 1);
        const uint32_t to = (s.vaddr + s.memsz + guest_page - 1) & ~(guest_page - 1);
        uint32_t perms = 0;
        perms |= (s.flags & 4) ? UC_PROT_READ : 0;
        perms |= (s.flags & 2) ? UC_PROT_WRITE : 0;
        perms |= (s.flags & 1) ? UC_PROT_EXEC : 0;
        // Segments may share a page at their ends: it takes both's rights.
        for (uint32_t p = from; p < to;) {
            if (memory_.host(p, 1)) {
                memory_.protect(p, guest_page, UC_PROT_ALL);
                p += guest_page;
                continue;
            }
            uint32_t run = p;
            while (run < to && !memory_.host(run, 1))
                run += guest_page;
            memory_.map(p, run - p, perms);
            p = run;
        }
        memory_.write(s.vaddr, s.bytes.data(), uint32_t(s.bytes.size()));
    }
    memory_.set_heap_start((image_.end + guest_page - 1) & ~(guest_page - 1));
    memory_.map(guest_stack_top - guest_stack_size, guest_stack_size, UC_PROT_READ | UC_PROT_WRITE);
    flush_entry_ = image_.function("disp_flush");
    spi_handle_ = image_.object("xhspi");
}

GuestMachine::~GuestMachine() = default;

bool GuestMachine::spi_wait_cb_set()
{
    uint32_t cb = 1;
    if (spi_handle_)
        memory_.read_u32(spi_handle_ + spi_wait_cb_offset, cb);
    return cb != 0;
}

GuestMachine::Thread *GuestMachine::new_thread(int tid)
{
    auto owned = std::make_unique<Thread>(*this, tid);
    Thread &t = *owned;
    threads_.push_back(std::move(owned));
    uc_err err = uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &t.uc);
    if (err != UC_ERR_OK)
        fatal("cannot start a CPU", err);
    // MIPS32 release 2 with a floating-point unit, as the board's core.
    if ((err = uc_ctl_set_cpu_model(t.uc, UC_CPU_MIPS32_24KF)) != UC_ERR_OK)
        fatal("cannot choose the CPU model", err);
    t.cpu.uc = t.uc;
    memory_.attach(t.cpu);
    uc_hook h;
    uc_hook_add(t.uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), &t, 1, 0);
    uc_hook_add(t.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), &t, 1, 0);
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
    for (;;) {
        const uc_err err = uc_emu_start(t.uc, pc, guest_never_reached, 0, 0);
        if (t.exited)
            return;
        if (!t.fault_what.empty())
            fault(t, t.fault_what, t.fault_pc);
        pc = t.resume_pc ? t.resume_pc : t.get(UC_MIPS_REG_PC);
        t.resume_pc = 0;
        if (err != UC_ERR_OK)
            fault(t, std::string(uc_strerror(err)) + " in the block starting", t.block);
    }
}

uint32_t GuestMachine::build_stack()
{
    // From the top: strings, 16 random bytes, then argc, argv, envp and the
    // auxiliary vector the C library's start-up reads.
    uint32_t sp = guest_stack_top - 16;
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

void GuestMachine::resumed(Thread &t)
{
    t.instructions = 0;
    memory_.sync(t.cpu);
}

// --- hooks ---------------------------------------------------------------------

void GuestMachine::on_interrupt(uc_engine *, uint32_t intno, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    if (intno == 17) {
        t.m.syscall(t);
        return;
    }
    if ((intno == 12 || intno == 13) && t.m.fix_unaligned(t, intno == 13)) {
        uc_emu_stop(t.uc);
        return;
    }
    const char *kind = exception_kind(intno);
    t.fault_what = kind ? kind : "CPU exception " + std::to_string(intno);
    t.fault_pc = t.m.exception_pc(t, intno);
    uint32_t insn = 0;
    // The compiler guards every division with a trap of code 7.
    if (intno == 22 && t.fault_pc && t.m.memory_.read_u32(t.fault_pc, insn) && (insn >> 26) == 0 &&
        ((insn >> 6) & 0x3FF) == 7)
        t.fault_what = "integer division by zero (trap 7)";
    if (!t.fault_pc) {
        t.fault_what += " in the block starting";
        t.fault_pc = t.block;
    }
    uc_emu_stop(t.uc);
}

uint32_t GuestMachine::exception_pc(Thread &t, uint32_t intno)
{
    // The program counter the emulator reports is stale. An instruction the
    // translator already knows will raise (a break, an illegal or unusable
    // one) ends its block; a trap is the block's first trap instruction.
    const uint32_t last = t.block + t.block_size - 4;
    if (intno == 18 || intno == 19 || intno == 20)
        return t.block_size ? last : 0;
    if (intno != 22)
        return 0;
    for (uint32_t pc = t.block; pc <= last; pc += 4) {
        uint32_t insn = 0;
        if (!memory_.read_u32(pc, insn))
            return 0;
        const uint32_t op = insn >> 26, funct = insn & 0x3F, rt = (insn >> 16) & 31;
        if ((op == 0 && funct >= 0x30 && funct <= 0x36) || (op == 1 && rt >= 8 && rt <= 14))
            return pc;
    }
    return 0;
}

void GuestMachine::on_block(uc_engine *, uint64_t addr, uint32_t size, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    t.block = uint32_t(addr);
    t.block_size = size;
    t.instructions += size / 4;
    if (t.instructions > t.m.config_.max_instructions) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "ran %llu instructions without a system call or a register access",
                      static_cast<unsigned long long>(t.instructions));
        t.m.hang(t, text);
    }
}

bool GuestMachine::on_invalid(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t,
                              void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    const char *what = "access";
    switch (type) {
    case UC_MEM_READ_UNMAPPED: what = "read of unmapped address"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped address"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "jump to unmapped address"; break;
    case UC_MEM_WRITE_PROT: what = "write to read-only address"; break;
    case UC_MEM_READ_PROT: what = "read of protected address"; break;
    case UC_MEM_FETCH_PROT: what = "jump to non-executable address"; break;
    default: break;
    }
    char text[120];
    std::snprintf(text, sizeof text, "%d-byte %s 0x%08llX", size, what,
                  static_cast<unsigned long long>(addr));
    t.fault_what = text;
    t.fault_pc = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? uint32_t(addr)
                                                                            : t.get(UC_MIPS_REG_PC);
    return false;
}

void GuestMachine::on_flush_entry(uc_engine *uc, uint64_t, uint32_t, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    FlushCheck &check = t.m.board_.flush_check();
    if (!check.started())
        return;
    // disp_flush(drv, area, color_p): the area is four 16-bit coordinates.
    int16_t area[4];
    if (!t.m.memory_.read(t.get(UC_MIPS_REG_A1), area, sizeof area))
        return;
    const int w = area[2] - area[0] + 1, h = area[3] - area[1] + 1;
    if (w <= 0 || h <= 0 || w > 320 || h > 320)
        return;
    std::vector<uint8_t> &pixels = t.m.flush_pixels_;
    pixels.resize(size_t(w) * size_t(h) * 2);
    if (!t.m.memory_.read(t.get(UC_MIPS_REG_A2), pixels.data(), uint32_t(pixels.size())))
        return;
    check.begin(area[0], area[1], area[2], area[3], pixels.data());
    t.in_flush = true;
    t.flush_sp = t.get(UC_MIPS_REG_SP);
    // Its return lands after the caller's delay slot, at the return address.
    const uint32_t ra = t.get(UC_MIPS_REG_RA);
    for (uint32_t hooked : t.return_hooks) {
        if (hooked == ra)
            return;
    }
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_flush_return), &t, ra, ra);
    uc_ctl_remove_cache(uc, ra, ra + 4);
    t.return_hooks.push_back(ra);
}

void GuestMachine::on_flush_return(uc_engine *, uint64_t, uint32_t, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    if (!t.in_flush || t.get(UC_MIPS_REG_SP) != t.flush_sp)
        return;
    t.in_flush = false;
    t.m.board_.flush_check().end();
}

uint64_t GuestMachine::window_read(uc_engine *, uint64_t offset, unsigned size, void *user)
{
    auto &m = *static_cast<GuestMachine *>(user);
    const uint32_t v = m.board_.bus().load_at(uint32_t(offset), size);
    m.resumed(*running_thread);
    return v;
}

void GuestMachine::window_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value,
                                void *user)
{
    auto &m = *static_cast<GuestMachine *>(user);
    m.board_.bus().store_at(uint32_t(offset), size, uint32_t(value));
    m.resumed(*running_thread);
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

void GuestMachine::hang(Thread &t, const std::string &what)
{
    board_.run().program_hung("thread " + std::to_string(t.tid) + " of the board binary " + what +
                        ", last at " + where(t.block));
}

} // namespace sim
