// The SSI's shift register in virtual time: entries start when the line is
// free, one straight after the other; what has started, and when the status
// next changes, is arithmetic over the FIFO's runs. The bytes themselves are
// made only when the wiring is handed them (ssi_delivery.cpp).
#include <algorithm>

#include "soc/clock_gate.h"
#include "soc/ssi.h"

namespace sim {

// Starts the entries of the run at start_run_ that are due by now. False
// when one of them is not (next_due_ then says when it is).
[[gnu::always_inline]] inline bool Ssi::start_run(uint64_t now)
{
    SsiRun &r = fifo_.run(start_run_);
    const uint64_t i = started_ - r.first_entry;
    if (i >= r.entries)
        return true;
    const uint64_t entry_ps = uint64_t{r.entry_bytes} * 8 * bit_ps_;
    const uint64_t start = entry_start(r, i);
    if (i == 0) {
        r.first_start = start;
    } else if (start != r.first_start + i * entry_ps) {
        // The controller stopped in the middle of the run: the rest of it
        // starts afresh.
        fifo_.split(start_run_, uint32_t(i));
        return true;
    }
    if (start > now) {
        next_due_ = start;
        return false;
    }
    // The entries of a run follow one another back to back.
    const uint64_t last = std::min<uint64_t>(r.entries - 1, (now - r.first_start) / entry_ps);
    before_last_ = last > i ? r.first_start + last * entry_ps : line_free_;
    last_start_ = r.first_start + last * entry_ps;
    line_free_ = last_start_ + entry_ps;
    started_ = r.first_entry + last + 1;
    if (last + 1 < r.entries) {
        next_due_ = line_free_;
        return false;
    }
    return true;
}

void Ssi::start_due(uint64_t now)
{
    // A stopped controller, or a FIFO that does not drain, starts nothing:
    // it is looked at again at every bring-up.
    if (!running() || faults_.on(Fault::fifo_stuck)) {
        next_due_ = queued() ? 0 : UINT64_MAX;
        return;
    }
    while (start_run_ < fifo_.end()) {
        if (!start_run(now))
            return;
        ++start_run_;
    }
    // Idle until the program stores or starts the controller.
    next_due_ = UINT64_MAX;
}

// Stores that find the line free, the controller brought up to the first:
// when every later one comes while the entry before it is still on the wire,
// they are one run started by the first, queued at once. False when not.
bool Ssi::take_starting(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step)
{
    if (queued() || !running() || faults_.on(Fault::fifo_stuck))
        return false;
    // Entry i starts at start + i * entry_ps; its store must come before.
    const uint64_t free = std::max({first_t, line_free_, resumed_at_});
    const uint64_t start = busy() ? free : free + cs_lead_ps_;
    const uint64_t entry_ps = uint64_t{frame_bits()} * bit_ps_;
    const uint64_t last = n - 1;
    if (first_t + step >= start + entry_ps || first_t + last * step >= start + last * entry_ps)
        return false;
    queue(values, n, first_t);
    // Brought up to the last store: every entry before these had started,
    // so the run they make is the one to start.
    const uint64_t now = first_t + last * step;
    if (now >= advanced_to_) {
        advanced_to_ = now;
        start_run_ = fifo_.end() - 1;
        if (start_run(now)) {
            ++start_run_;
            next_due_ = UINT64_MAX;
        }
    }
    return true;
}

uint64_t Ssi::bits_ahead_of(uint64_t k) const
{
    uint64_t bits = 0;
    for (uint64_t i = start_run_; k && i < fifo_.end(); ++i) {
        const SsiRun &r = fifo_.run(i);
        const uint64_t from = std::max(started_, r.first_entry);
        const uint64_t n = std::min(k, r.end_entry() - from);
        bits += n * r.entry_bytes * 8;
        k -= n;
    }
    return bits;
}

uint64_t Ssi::next_change(uint32_t offset, uint64_t now) const
{
    if (offset != ssi_reg::status)
        return never;
    // A gated controller reads as zero.
    if (gate_.ssi_gated())
        return never;
    // Nothing queued: only the busy bit can still fall, as CS rises.
    const size_t n = queued();
    if (n == 0)
        return cs_rise() > advanced_to_ ? std::max(now, cs_rise()) : never;
    // A stopped controller or a FIFO that does not drain starts nothing.
    if (!running() || faults_.on(Fault::fifo_stuck))
        return never;
    // Each entry starts as the one before it ends. The room bit rises with
    // the start that brings the FIFO down to the threshold; with room
    // already there, the busy bit falls a CS hold after the last entry.
    const size_t room_at = n > threshold() ? n - threshold() : 0;
    const uint64_t k = room_at ? room_at - 1 : n;
    uint64_t start = 0, bits = 0;
    // Mostly the next entry to start and those ahead of it are in one run.
    const SsiRun &r = fifo_.run(start_run_);
    if (start_run_ < fifo_.end() && started_ >= r.first_entry && started_ < r.end_entry() &&
        k <= r.end_entry() - started_) {
        start = entry_start(r, started_ - r.first_entry);
        bits = k * r.entry_bytes * 8;
    } else {
        bits = start_and_bits(k, start);
    }
    const uint64_t t = std::max(now, start);
    if (!room_at)
        return t + bits * bit_ps_ + cs_hold_ps_;
    // The entry that brings room starts when those before it have gone.
    return t + bits * bit_ps_;
}

// When the next queued entry starts, and the bits of the k entries ahead of
// the next to start, in one walk over the runs.
uint64_t Ssi::start_and_bits(uint64_t k, uint64_t &start) const
{
    uint64_t bits = 0;
    bool found = false;
    for (uint64_t i = start_run_; (k || !found) && i < fifo_.end(); ++i) {
        const SsiRun &r = fifo_.run(i);
        const uint64_t from = std::max(started_, r.first_entry);
        if (!found && started_ < r.end_entry()) {
            start = entry_start(r, from - r.first_entry);
            found = true;
        }
        const uint64_t m = std::min(k, r.end_entry() - from);
        bits += m * r.entry_bytes * 8;
        k -= m;
    }
    if (!found)
        start = line_free_;
    return bits;
}

} // namespace sim
