#include "board/poll_watch.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"

namespace sim {

void PollWatch::look_up_device(const Access &a)
{
    // Polls read one register again and again: its device is looked up once.
    if (a.offset != device_window_offset_ || !device_) {
        device_ = board_.bus().device_at(a.offset, device_offset_);
        device_window_offset_ = a.offset;
    }
}

void PollWatch::status_read(const Access &a)
{
    const int thread = board_.clock().self();
    const bool again = run_ != 0 && a.value == value_ && a.offset == offset_ && thread == thread_;
    if (thread == 0) {
        ++main_status_reads_;
        main_status_ps_ += board_.config().access_ps + (again ? board_.cpu().pass_ps() : 0);
    }
    if (!again) {
        run_ = 1;
        value_ = a.value;
        offset_ = a.offset;
        thread_ = thread;
        since_ = a.t_ps;
        // The span starts now, and no byte has left after now: only a span
        // of zero has already passed.
        if (board_.config().hang_after_ps == 0)
            hung(a, false);
        return;
    }
    // The program read this value before and read again, so it reads on
    // while the value stays.
    ++run_;
    const bool silent = loop_silent(a.offset);
    const uint64_t change = silent ? device_->next_change(device_offset_, a.t_ps) : 0;
    // It waits on this status, which can never change, and nothing can end the loop.
    if (silent && change == BusDevice::never && board_.faults().next_ps() == UINT64_MAX)
        hung(a, true);
    const uint64_t span_end = span_ends();
    if (a.t_ps >= span_end)
        hung(a, false);
    if (silent && !board_.config().exact_polls)
        skip(a, std::min({change, span_end, board_.clock().next_other_wake(),
                          board_.faults().next_ps()}));
}

void PollWatch::skip(const Access &a, uint64_t until)
{
    // The reads that would still come strictly before until, each one pass
    // of the loop after the one before.
    const uint64_t now = a.t_ps, step = board_.config().access_ps + board_.cpu().pass_ps();
    const uint64_t n = std::min(until > now ? (until - now - 1) / step : 0, uint64_t{1} << 32);
    if (n == 0)
        return;
    board_.clock().elapse_in_turn(n * step);
    if (board_.cpu().on())
        board_.cpu().skipped_passes(n, now, step);
    board_.bus().repeat_load(a, n, step);
    run_ += n;
    skipped_ += n;
    if (thread_ == 0) {
        main_status_reads_ += n;
        main_status_ps_ += n * step;
    }
}

uint64_t PollWatch::span_ends() const
{
    return std::max(since_, board_.wiring().last_wire_ps()) + board_.config().hang_after_ps;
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
