// The emulated host: runs the shipped static mipsel program itself on the
// board, instruction by instruction. Built only where the Unicorn CPU
// emulator is found; elsewhere built_in() is false and nothing else works.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/emulated/guest_profile.h"

namespace sim {

class Board;
class ProgramView;

// Statuses for a board binary that cannot be run (sysexits.h).
inline constexpr int exit_binary_unreadable = 66; // EX_NOINPUT
inline constexpr int exit_binary_unusable = 65;   // EX_DATAERR

// --fast-stores: how guest stores to RAM reach the emulator's fast path
// (fast_paths.h): automatic (as this Unicorn needs), on or off.
enum class StoreFix { automatic, on, off };

class BoardBinary {
  public:
    struct Run {
        std::vector<std::string> argv; // argv[0] is the program's name
        uint64_t max_instructions = 1000000000;
        StoreFix store_fix = StoreFix::automatic;
        // Where the CPU's time goes, counted from profile_from_ps up to
        // profile_to_ps (with instruction time only).
        bool profile = false;
        uint64_t profile_from_ps = 0, profile_to_ps = UINT64_MAX;
        bool pass_stdin = false; // else its standard input is empty
        std::function<void(int status)> exited; // the program's exit; must not return
        std::function<void()> faulted;          // told on a sim: line; must not return
        std::function<void()>
            failed; // the host itself failed, told on a sim: line; must not return
    };

    static bool built_in();

    BoardBinary();
    ~BoardBinary();
    BoardBinary(const BoardBinary &) = delete;
    BoardBinary &operator=(const BoardBinary &) = delete;

    // Reads and checks path; false with a one-line reason and the exit status.
    bool load(const std::string &path, std::string &why, int &status);
    // The binary has its symbols, so the board can find its flush callback
    // and SPI handle; a stripped one runs unchecked there.
    bool has_symbols() const;
    // Its symbols name the flush callback the board watches (disp_flush).
    bool has_flush_callback() const;
    // What the board may ask about the program, read from guest memory; null
    // without symbols.
    const ProgramView *program_view() const;
    // Listens for gdb at `where` (a port on 127.0.0.1, or "unix:PATH"),
    // before the run; the program then waits for it before its first
    // instruction. Accesses of the registers at the window offsets in
    // break_registers stop the program. False with a one-line reason.
    bool listen_for_debugger(const std::string &where, std::vector<uint32_t> break_registers,
                             std::string &why);
    // Runs it on the board, on the calling thread, until the run ends.
    [[noreturn]] void run(Board &board, Run run);
    // The run has ended with this status: a debugger hears it, and its
    // socket goes.
    void run_ended(int status);
    // The profile's lines, most instructions first; stripped: they are
    // address ranges. Empty without a profile.
    std::vector<ProfileRow> profile(bool &stripped) const;
    // "name=count ..." of the system calls made so far.
    std::string syscall_summary() const;

  private:
    [[noreturn]] void start(Board &board, Run &run);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
