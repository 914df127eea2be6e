/*
 * Loads a MIPS32 executable and runs it on the board in a guest machine. load() fills the image
 * that start(), profile() and the symbol queries read, so it comes first. listen_for_debugger()
 * must precede run(), because start() makes a debugger only when the listener is already
 * listening. Machine, debugger and profile stay in Impl, where run_ended(), profile() and
 * syscall_summary() find them. run() never returns: a run ends through the callbacks in Run.
 */
#include "host/emulated/board_binary.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "board/board.h"
#include "soc/soc_map.h"
#include "soc/ssi_regs.h"
#include "host/emulated/elf_image.h"
#include "host/emulated/gdb_guest.h"
#include "host/emulated/guest_machine.h"
#include "host/emulated/guest_memory.h"
#include "host/emulated/fast_paths.h"

namespace sim {

namespace {
// The SPI handle's wait callback, read afresh from guest memory at each
// question; and a word a program may keep at the symbol
// silent_poll_offset: the window offset of the register its poll loop under
// way reads, doing nothing else (0 outside such a loop).
class GuestView final : public ProgramView {
  public:
    // The SPI driver polls the SSI's status and, between two reads, calls
    // nothing but its handle's wait callback.
    bool poll_loop_is_silent(uint32_t window_offset) const override
    {
        // Until start() has set the machine there is no guest memory to read, so no loop counts as
        // silent.
        if (!machine)
            return false;
        if (window_offset == soc::ssi_base + ssi_reg::status)
            return !machine->spi_wait_cb_set();
        uint32_t declared = 0;
        // A declared 0 means no loop is under way, so it must not match a question about window
        // offset 0.
        return silent_at && machine->read_u32(silent_at, declared) && declared != 0 &&
               declared == window_offset;
    }
    GuestMachine *machine = nullptr;
    uint32_t silent_at = 0; // where silent_poll_offset lies; 0: the program has none
};
} // namespace

struct BoardBinary::Impl {
    std::string path;
    ElfImage image;
    std::unique_ptr<GuestMachine> machine;
    GuestView view;
    GdbListener listener;
    std::vector<uint32_t> break_registers;
    std::unique_ptr<GuestDebugger> debugger;
    std::unique_ptr<GuestProfile> profile;
};

bool BoardBinary::built_in() { return true; }

BoardBinary::BoardBinary() : impl_(std::make_unique<Impl>()) {}
BoardBinary::~BoardBinary() = default;

bool BoardBinary::load(const std::string &path, std::string &why, int &status)
{
    std::string reason;
    ElfError error = load_elf(path, impl_->image, reason);
    for (const ElfSegment &s : impl_->image.segments) {
        // The end is summed in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and
        // pass. A segment ending exactly at guest_stack_lowest is accepted, and an earlier error
        // keeps its own reason.
        if (error == ElfError::none && uint64_t{s.vaddr} + s.memsz > guest_stack_lowest) {
            char text[80];
            std::snprintf(text, sizeof text, "a segment lies where the stack goes (0x%08X and up)",
                          guest_stack_lowest);
            reason = text;
            error = ElfError::not_mips32_static;
        }
    }
    switch (error) {
    case ElfError::none: impl_->path = path; return true;
    case ElfError::unreadable:
        why = "cannot read " + path + ": " + reason;
        status = exit_binary_unreadable;
        return false;
    case ElfError::not_mips32_static:
        why = path + " is not a static little-endian MIPS32 executable: " + reason;
        status = exit_binary_unusable;
        return false;
    }
    return false;
}

bool BoardBinary::has_symbols() const { return !impl_->image.functions.empty(); }

bool BoardBinary::has_flush_callback() const { return impl_->image.function("disp_flush") != 0; }

const ProgramView *BoardBinary::program_view() const
{
    const ElfImage &image = impl_->image;
    // Either symbol is enough. The view may be handed out before the run, since start() fills it
    // in place.
    return image.object("xhspi") || image.object("silent_poll_offset") ? &impl_->view : nullptr;
}

void BoardBinary::run(Board &board, Run run)
{
    // The setting up; the run's own failures end it from the emulator's hooks.
    try {
        start(board, run);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sim: the emulated host failed at the start: %s\n", e.what());
        run.failed();
    }
    // Reached only if failed() returned against its contract; this function must not return.
    std::abort();
}

void BoardBinary::start(Board &board, Run &run)
{
    GuestConfig config;
    config.argv = run.argv;
    // realpath() allocates its result, hence the free; when it fails it gives null, and the path
    // is used as it was given.
    char *abs = realpath(impl_->path.c_str(), nullptr);
    config.exe_path = abs ? abs : impl_->path;
    std::free(abs);
    config.max_instructions = run.max_instructions;
    config.pass_stdin = run.pass_stdin;
    std::string note;
    config.mark_pages = choose_page_marking(run.store_fix, note);
    if (!note.empty())
        std::fprintf(stderr, "sim: %s\n", note.c_str());
    if (impl_->listener.listening()) {
        // Made before the machine, whose configuration carries the pointer; bind() needs the
        // finished machine and so comes after it.
        impl_->debugger = std::make_unique<GuestDebugger>(impl_->listener, impl_->break_registers);
        config.debugger = impl_->debugger.get();
    }
    if (run.profile) {
        impl_->profile = std::make_unique<GuestProfile>(run.profile_from_ps, run.profile_to_ps);
        config.profile = impl_->profile.get();
    }
    impl_->machine = std::make_unique<GuestMachine>(
        board, impl_->image, config, GuestEnding{run.exited, run.faulted, run.failed});
    impl_->view.machine = impl_->machine.get();
    impl_->view.silent_at = impl_->image.object("silent_poll_offset");
    if (impl_->debugger)
        impl_->debugger->bind(*impl_->machine);
    impl_->machine->run();
}

bool BoardBinary::listen_for_debugger(const std::string &where,
                                      std::vector<uint32_t> break_registers, std::string &why)
{
    // Kept until start() hands them to the debugger, which does not exist yet.
    impl_->break_registers = std::move(break_registers);
    if (impl_->listener.listen(where, why))
        return true;
    why = "--gdb: " + why;
    return false;
}

void BoardBinary::run_ended(int status)
{
    // There is a debugger only if start() made one; the listener is closed either way.
    if (impl_->debugger)
        impl_->debugger->run_ended(status);
    impl_->listener.close();
}

std::vector<ProfileRow> BoardBinary::profile(bool &stripped) const
{
    stripped = false;
    return impl_->profile ? impl_->profile->rows(impl_->image, stripped) : std::vector<ProfileRow>{};
}

std::string BoardBinary::syscall_summary() const
{
    std::string out;
    if (!impl_->machine)
        return out;
    // Pairs are parted by one space with none in front, as in "read=3 write=12".
    for (const auto &[name, n] : impl_->machine->syscall_counts())
        out += (out.empty() ? "" : " ") + name + "=" + std::to_string(n);
    return out;
}

} // namespace sim
