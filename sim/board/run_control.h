// The control of a run: when it ends (the deadline, a hang), who ends it,
// and what the program last said, for the diagnostics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

class Board;

enum class EndReason { deadline, hang };

// A wait the board has found can never end.
struct Hang {
    uint64_t t_ps;
    std::string text; // what waits, on what, why it cannot end, the last progress line
};

// Thrown on the main thread when a run ends and no end handler is installed.
struct RunEnded {
    EndReason reason;
};

class RunControl {
  public:
    explicit RunControl(Board &board) : board_(board) {}

    // A run ends at the main thread's first sleep at or after the deadline.
    void set_deadline(uint64_t t_ps) { deadline_ = t_ps; }
    uint64_t deadline() const { return deadline_; }
    // Called instead of throwing RunEnded; must not return.
    using EndHandler = std::function<void(EndReason)>;
    void set_end_handler(EndHandler handler) { end_handler_ = std::move(handler); }
    // Brings the board up to now, then ends the run.
    [[noreturn]] void end(EndReason reason);

    // A stop asked from outside the run (a signal handler may ask): the
    // main thread's next sleep acts on it, or, when none comes soon in wall
    // time (a thread that polls or spins), the next safe point of any
    // thread: a register access or a sleep.
    static void request_stop() noexcept;
    static bool stop_requested() noexcept
    {
        return stop_requested_.load(std::memory_order_relaxed);
    }
    static const std::atomic<bool> &stop_flag() noexcept { return stop_requested_; }
    // Calls the stop handler when a stop has waited long enough; must not
    // return then.
    void at_safe_point();
    void set_stop_handler(std::function<void()> handler) { stop_handler_ = std::move(handler); }
    // Wall time a stop waits for the main thread's sleep.
    static constexpr int64_t stop_wait_ns = 500000000;

    // A line the program wrote to its standard output, as its host saw it;
    // or what it wrote, in pieces that need not end lines.
    void program_line(std::string_view line) { last_program_line_ = line; }
    void program_output(std::string_view text);
    const std::string &last_program_line() const { return last_program_line_; }
    // "; the program's last progress line was ..." for a diagnostic.
    std::string last_progress() const;

    // The hang that ended the run, if one did.
    const std::optional<Hang> &hang() const { return hang_; }
    // The board found a wait that cannot end: told whole, then the end.
    [[noreturn]] void hung(uint64_t t_ps, std::string text);
    // A host found the program stuck where no register access shows it (a
    // loop without system calls, a wait nothing can end): a hang, told with
    // the program's last progress line, then the end.
    [[noreturn]] void program_hung(const std::string &what);

  private:
    Board &board_;
    uint64_t deadline_ = UINT64_MAX;
    EndHandler end_handler_;
    std::string last_program_line_;
    std::string program_partial_line_;
    std::optional<Hang> hang_;
    std::function<void()> stop_handler_;
    // The time is written before the flag is set (a 64-bit atomic is no
    // plain store on a 32-bit machine, nor safe in a signal handler there).
    static std::atomic<bool> stop_requested_;
    static int64_t stop_requested_ns_;
};

} // namespace sim
