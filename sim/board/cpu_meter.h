// The board's CPU, when its instructions take time (--cpu-mhz): the cost
// model, what each thread retired, and one pass of a poll loop for the poll
// watch. The host counts the instructions and charges them here before
// each observable event: a register access, a system call, a sleep or
// another thread falling due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/cost_model.h"
#include "core/virtual_clock.h"

namespace sim {

class Board;

class CpuMeter {
  public:
    explicit CpuMeter(Board &board);

    const CostModel &model() const { return model_; }
    bool on() const { return model_.on(); }

    // What one thread retired; the host keeps a pointer to its thread's.
    struct Counts {
        uint64_t retired = 0;
        uint64_t at_access = 0;
        uint64_t pass = 0;
        bool main = false;
    };
    // The running thread's.
    Counts &running();

    // n instructions the thread retired since its last charge pass on its
    // clock; another thread that falls due meanwhile runs first. A main
    // thread that computes past the run's end plus the hang span is hung.
    void charge(Counts &c, uint64_t n)
    {
        c.retired += n;
        instructions_ += n;
        clock_.elapse(model_.ps(n));
        if (realtime_) [[unlikely]]
            clock_.pace();
        if (c.main && clock_.now() >= gives_up_) [[unlikely]]
            gave_up();
    }
    // The thread makes a register access now: what it retired since its
    // previous one is one pass of a loop that reads again.
    static void at_access(Counts &c)
    {
        c.pass = c.retired - c.at_access;
        c.at_access = c.retired;
    }
    // The time of the running thread's last such pass, without the accesses.
    uint64_t pass_ps();
    // The poll watch accounted n passes of the running thread's loop
    // without running them, the first one's instructions retired from
    // first_ps on, each `step` after the one before.
    void skipped_passes(uint64_t n, uint64_t first_ps, uint64_t step);
    // Told of skipped passes (the host's profile); n passes from first_ps.
    using SkipListener = std::function<void(uint64_t n, uint64_t first_ps, uint64_t step)>;
    void set_skip_listener(SkipListener l) { skip_listener_ = std::move(l); }

    // Every thread's instructions, charged or skipped.
    uint64_t instructions() const { return instructions_; }
    // When a main thread computing on is a hang.
    uint64_t main_gives_up_ps() const { return gives_up_; }

  private:
    [[noreturn, gnu::cold]] void gave_up();

    Board &board_;
    VirtualClock &clock_;
    const CostModel model_;
    const bool realtime_;
    uint64_t gives_up_ = UINT64_MAX;
    std::vector<std::unique_ptr<Counts>> threads_;
    uint64_t instructions_ = 0;
    SkipListener skip_listener_;
};

} // namespace sim
