#include "board/poll_watch.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"

namespace sim {

bool PollWatch::board_status(const Access &a)
{
    device_ = board_.bus().device_at(a.offset, device_offset_);
    return device_ && device_->is_status(device_offset_);
}

void PollWatch::status_read(const Access &a)
{
    const int thread = board_.clock().self();
    if (thread == 0)
        ++main_status_reads_;
    if (run_ == 0 || a.value != value_ || a.offset != offset_ || thread != thread_) {
        run_ = 1;
        value_ = a.value;
        offset_ = a.offset;
        thread_ = thread;
        since_ = a.t_ps;
        check_hang(a);
        return;
    }
    // The program read this value before and read again, so it reads on
    // while the value stays.
    ++run_;
    check_hang(a);
    if (!board_.config().exact_polls && loop_silent(a.offset))
        skip(a);
}

void PollWatch::skip(const Access &a)
{
    const uint64_t now = a.t_ps, step = board_.config().access_ps;
    // Reads that would still come strictly before t.
    auto reads_before = [&](uint64_t t) { return t > now ? (t - now - 1) / step : 0; };
    const uint64_t n = std::min({reads_before(device_->next_change(device_offset_, now)),
                                 reads_before(board_.clock().next_other_wake()),
                                 reads_before(board_.faults().next_ps()), reads_before(span_ends()),
                                 uint64_t{1} << 32});
    if (n == 0)
        return;
    board_.clock().elapse_in_turn(n * step);
    board_.bus().repeat_load(a, n, step);
    run_ += n;
    skipped_ += n;
    if (thread_ == 0)
        main_status_reads_ += n;
}

uint64_t PollWatch::span_ends() const
{
    return std::max(since_, board_.wiring().last_wire_ps()) + board_.config().hang_after_ps;
}

void PollWatch::check_hang(const Access &a)
{
    // A repeated read shows the program still waits on this status.
    if (run_ > 1 && loop_silent(a.offset) &&
        device_->next_change(device_offset_, a.t_ps) == BusDevice::never &&
        board_.faults().next_ps() == UINT64_MAX)
        hung(a, true);
    if (a.t_ps >= span_ends())
        hung(a, false);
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
