// The SSI's shift register in virtual time: entries start when the line is
// free, their bytes leave MSB or LSB first as the byte order said when they
// were queued, and chip select spans each busy period.
#include <algorithm>
#include <bit>
#include <cstring>

#include "soc/clock_gate.h"
#include "soc/ssi.h"

namespace sim {

uint8_t Ssi::byte_of(const SsiEntry &e, unsigned k)
{
    const unsigned shift = e.msb_first ? e.bits - 8 * (k + 1) : 8 * k;
    return static_cast<uint8_t>(e.value >> shift);
}

void Ssi::send(Burst &b, uint8_t value, uint64_t t)
{
    if (b.n && (b.n == sizeof b.bytes || t != b.first_t + b.n * 8 * bit_ps_))
        hand_over(b);
    if (!b.n)
        b.first_t = t;
    b.bytes[b.n++] = value;
}

void Ssi::hand_over(Burst &b)
{
    if (!b.n)
        return;
    wiring_.wire_bytes(b.bytes, b.n, b.first_t, 8 * bit_ps_);
    if (recording_ && !periods_.empty())
        periods_.back().bytes += b.n;
    b.n = 0;
}

void Ssi::clock_out(uint64_t now)
{
    Burst burst;
    advance_to(now, burst);
    hand_over(burst);
}

namespace {
// Wire bytes of one entry of N bytes: LSB first is the value's memory
// order on a little-endian host, MSB first the reverse.
template <unsigned N, bool MsbFirst> inline void put_entry(uint8_t *out, uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little && N > 1) {
        if constexpr (MsbFirst)
            value = N == 4 ? __builtin_bswap32(value) : __builtin_bswap16(uint16_t(value));
        std::memcpy(out, &value, N);
    } else {
        for (unsigned k = 0; k < N; ++k)
            out[k] = uint8_t(value >> (MsbFirst ? 8 * (N - 1 - k) : 8 * k));
    }
}
} // namespace

// Up to `max` entries from the front that share its format and follow one
// another straight away from `free` on, into `out`. Returns how many.
template <unsigned N, bool MsbFirst>
size_t Ssi::put_run(uint8_t *out, size_t max, uint64_t free, uint64_t entry_ps) const
{
    size_t k = 0;
    while (k < max) {
        // The ring's entries from k on, as far as its end.
        size_t len = 0;
        const SsiEntry *e = fifo_.span(k, len);
        len = std::min(len, max - k);
        for (size_t j = 0; j < len; ++j, ++k, free += entry_ps) {
            if (e[j].bits != 8 * N || e[j].msb_first != MsbFirst || e[j].queued_at > free)
                return k;
            put_entry<N, MsbFirst>(out + k * N, e[j].value);
        }
    }
    return k;
}

// Entries that follow the one before them straight away and are wholly out
// by now, all but the FIFO's last: their bytes go into the burst as they
// are, a run of one format at a time. The last one, and any that waits or
// is cut off by now, takes the general path.
void Ssi::clock_out_whole(uint64_t now, Burst &burst)
{
    const uint64_t byte_ps = 8 * bit_ps_;
    uint64_t free = line_free_;
    if (resumed_at_ > free)
        return;
    while (fifo_.size() > 1) {
        const SsiEntry &f = fifo_.front();
        const unsigned nbytes = f.bits / 8;
        const uint64_t entry_ps = nbytes * byte_ps;
        if (f.queued_at > free || free + entry_ps > now)
            break;
        if (burst.n && (burst.n + nbytes > sizeof burst.bytes ||
                        free + byte_ps != burst.first_t + burst.n * byte_ps))
            hand_over(burst);
        if (!burst.n)
            burst.first_t = free + byte_ps;
        const size_t max = std::min({fifo_.size() - 1, size_t((now - free) / entry_ps),
                                     (sizeof burst.bytes - burst.n) / nbytes});
        uint8_t *out = burst.bytes + burst.n;
        size_t k = 0;
        switch (nbytes * 2 + f.msb_first) {
        case 2: k = put_run<1, false>(out, max, free, entry_ps); break;
        case 3: k = put_run<1, true>(out, max, free, entry_ps); break;
        case 4: k = put_run<2, false>(out, max, free, entry_ps); break;
        case 5: k = put_run<2, true>(out, max, free, entry_ps); break;
        case 8: k = put_run<4, false>(out, max, free, entry_ps); break;
        case 9: k = put_run<4, true>(out, max, free, entry_ps); break;
        default:
            for (unsigned b = 0; b < nbytes; ++b)
                out[b] = byte_of(f, b);
            k = 1;
        }
        burst.n += k * nbytes;
        fifo_.drop_front(k);
        free += k * entry_ps;
    }
    line_free_ = free;
}

// Starts the FIFO's next entry if it can start by now; false when it cannot
// (nothing queued, the controller stopped, or not yet due).
bool Ssi::start_next(uint64_t now, Burst &burst)
{
    // Idle until the program stores or starts the controller (which ask
    // again at once), or until the next entry's start. A FIFO that does not
    // drain is looked at every time.
    const bool stuck = faults_.on(Fault::fifo_stuck);
    if (fifo_.empty())
        next_due_ = UINT64_MAX;
    else if (!running() || stuck)
        next_due_ = 0;
    if (fifo_.empty() || !running() || stuck)
        return false;
    const uint64_t start = std::max({fifo_.front().queued_at, line_free_, resumed_at_});
    next_due_ = start;
    if (start > now)
        return false;
    cur_ = fifo_.front();
    fifo_.pop_front();
    cur_start_ = start;
    cur_sent_ = 0;
    shifting_ = true;
    if (!selecting_) {
        hand_over(burst);
        selecting_ = true;
        wiring_.chip_select(true, start);
    }
    return true;
}

// Sends the bytes of the entry on the wire that are out by now; false while
// its last byte is still shifting.
bool Ssi::shift_current(uint64_t now, Burst &burst)
{
    const unsigned nbytes = cur_.bits / 8;
    if (cur_start_ + uint64_t{nbytes} * 8 * bit_ps_ <= now) {
        // All of it is out by now: its bytes join the burst at once.
        const uint64_t t = cur_start_ + uint64_t{cur_sent_ + 1} * 8 * bit_ps_;
        if (burst.n &&
            (burst.n + nbytes > sizeof burst.bytes || t != burst.first_t + burst.n * 8 * bit_ps_))
            hand_over(burst);
        if (!burst.n)
            burst.first_t = t;
        for (; cur_sent_ < nbytes; ++cur_sent_)
            burst.bytes[burst.n++] = byte_of(cur_, cur_sent_);
    }
    while (cur_sent_ < nbytes) {
        const uint64_t t = cur_start_ + uint64_t{cur_sent_ + 1} * 8 * bit_ps_;
        if (t > now) {
            next_due_ = t;
            return false;
        }
        send(burst, byte_of(cur_, cur_sent_), t);
        ++cur_sent_;
    }
    line_free_ = cur_start_ + uint64_t{nbytes} * 8 * bit_ps_;
    shifting_ = false;
    return true;
}

void Ssi::advance_to(uint64_t now, Burst &burst)
{
    auto drains = [&] { return running() && !faults_.on(Fault::fifo_stuck); };
    if (!shifting_ && selecting_ && drains())
        clock_out_whole(now, burst);
    for (;;) {
        if (!shifting_ && !start_next(now, burst))
            return;
        if (!shift_current(now, burst))
            return;
        if (!fifo_.empty() && drains())
            clock_out_whole(now, burst);
        if (fifo_.empty()) {
            hand_over(burst);
            selecting_ = false;
            wiring_.chip_select(false, line_free_);
            if (recording_ && !periods_.empty())
                periods_.back().last_bit_ps = line_free_;
        }
    }
}

uint64_t Ssi::next_change(uint32_t offset, uint64_t now) const
{
    if (offset != ssi_reg::status)
        return never;
    // A gated controller reads as zero. Brought up to now, an idle shift
    // register means an empty FIFO or a stopped controller: nothing moves
    // until the program acts.
    if (gate_.ssi_gated() || !shifting_)
        return never;
    // The entry on the wire ends at t; a stopped controller or a FIFO that
    // does not drain then starts no other, so only the busy bit can still
    // fall.
    uint64_t t = std::max(now, cur_start_ + shift_ps(cur_));
    if (!running() || faults_.on(Fault::fifo_stuck))
        return fifo_.empty() ? t : never;
    // Each entry starts as the one before it ends. The room bit rises with
    // the start that brings the FIFO down to the threshold; with room
    // already there, the busy bit falls after the last entry.
    const size_t n = fifo_.size();
    const size_t room_at = n > threshold() ? n - threshold() : 0;
    // The entry that brings room starts when those before it have gone.
    const size_t k = room_at ? room_at - 1 : n;
    return t + fifo_.bits_ahead_of(k) * bit_ps_;
}

} // namespace sim
