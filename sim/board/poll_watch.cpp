#include "board/poll_watch.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"

namespace sim {

PollWatch::PollWatch(Board &board)
    : board_(board), bus_(board.bus()), clock_(board.clock()), access_ps_(board.config().access_ps),
      hang_after_ps_(board.config().hang_after_ps), exact_polls_(board.config().exact_polls),
      cpu_on_(board.config().cpu.on())
{
}

void PollWatch::find_device(uint32_t offset)
{
    device_ = bus_.device_at(offset, device_offset_);
    device_window_offset_ = offset;
}

void PollWatch::status_read(const Access &a)
{
    const int thread = clock_.self();
    const uint64_t untold = bus_.untold();
    const bool again = run_ != 0 && a.value == value_ && a.offset == offset_ && thread == thread_ &&
                       untold == untold_;
    untold_ = untold;
    if (thread == 0)
        ++main_status_reads_;
    if (again)
        read_again(a);
    else
        first_read(a, thread);
}

void PollWatch::first_read(const Access &a, int thread)
{
    run_ = 1;
    value_ = a.value;
    offset_ = a.offset;
    thread_ = thread;
    since_ = a.t_ps;
    // The span starts now, and no byte has left after now: only a span
    // of zero has already passed.
    if (hang_after_ps_ == 0)
        hung(a, false);
}

// The program read this value before and read again, so it reads on while
// the value stays. When its loop is silent, the reads that would still come
// strictly before the status's next change, another thread's wake-up, a
// fault and the end of the hang span are accounted at once, each one pass
// of the loop after the one before.
void PollWatch::read_again(const Access &a)
{
    ++run_;
    const uint64_t pass_ps = cpu_on_ ? board_.cpu().pass_ps() : 0;
    if (thread_ == 0)
        main_pass_ps_ += pass_ps;
    const bool silent = loop_silent(a.offset);
    const uint64_t change = silent ? device_->next_change(device_offset_, a.t_ps) : 0;
    const uint64_t fault_ps = board_.faults().next_ps();
    // It waits on this status, which can never change, and nothing can end the loop.
    if (silent && change == BusDevice::never && fault_ps == UINT64_MAX)
        hung(a, true);
    const uint64_t span_end = span_ends();
    if (a.t_ps >= span_end)
        hung(a, false);
    if (!silent || exact_polls_)
        return;
    const uint64_t until = std::min({change, span_end, clock_.next_other_wake(), fault_ps});
    const uint64_t now = a.t_ps, step = access_ps_ + pass_ps;
    const uint64_t n = std::min(until > now ? (until - now - 1) / step : 0, uint64_t{1} << 32);
    if (n == 0)
        return;
    clock_.elapse_in_turn(n * step);
    if (cpu_on_)
        board_.cpu().skipped_passes(n, now, step);
    bus_.repeat_load(a, n, step);
    run_ += n;
    skipped_ += n;
    if (thread_ == 0) {
        main_status_reads_ += n;
        main_pass_ps_ += n * pass_ps;
    }
}

uint64_t PollWatch::span_ends() const
{
    return std::max(since_, board_.wiring().last_wire_ps()) + hang_after_ps_;
}

void PollWatch::hung(const Access &a, bool never_changes)
{
    const BusDevice::StuckPoll why = device_->stuck_poll(device_offset_, a.value, never_changes);
    const uint64_t quiet = a.t_ps - std::max(since_, board_.wiring().last_wire_ps());
    char reads[64];
    std::snprintf(reads, sizeof reads, ", which reads 0x%08X and ", a.value);
    std::string text =
        why.waits_for + reads +
        (never_changes ? "can never change"
                       : "has not moved a byte onto the wire for " + format_seconds(quiet) + " s") +
        ": " + why.cause + board_.run().last_progress() + ". " + why.consequence;
    board_.run().hung(a.t_ps, std::move(text));
}

} // namespace sim
