#include "soc/ssi.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/virtual_clock.h"
#include "soc/clock_gate.h"

namespace sim {

namespace {
enum : uint32_t { DATA = Ssi::data_offset, CR0 = 0x04, CR1 = 0x08, SR = 0x0C, DIV = 0x18 };

constexpr uint32_t cr0_enable = 1u << 15;
constexpr uint32_t cr0_endian_shift = 18;
constexpr uint32_t cr0_endian = 3u << cr0_endian_shift;
constexpr uint32_t cr1_frame = 0x1Fu << 3;
constexpr uint32_t sr_room = 1u << 3;
constexpr uint32_t sr_busy = 1u << 6;
} // namespace

Ssi::Ssi(Bus &bus, const ClockGate &gate, const FaultSet &faults, Wiring &wiring, uint64_t spi_hz)
    : bus_(bus), gate_(gate), faults_(faults), wiring_(wiring),
      bit_ps_(std::max<uint64_t>(1, (ps_per_s + spi_hz / 2) / spi_hz))
{
}

bool Ssi::running() const { return (control0_ & cr0_enable) && !gate_.ssi_gated(); }

uint32_t Ssi::byte_order() const { return (control0_ & cr0_endian) >> cr0_endian_shift; }

uint8_t Ssi::byte_of(const Entry &e, unsigned k)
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
        const Entry *e = fifo_.span(k, len);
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
        const Entry &f = fifo_.front();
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

void Ssi::advance_to(uint64_t now, Burst &burst)
{
    if (!shifting_ && selecting_ && running() && !faults_.on(Fault::fifo_stuck))
        clock_out_whole(now, burst);
    for (;;) {
        if (!shifting_) {
            // Idle until the program stores or starts the controller (which
            // ask again at once), or until the next entry's start. A FIFO
            // that does not drain is looked at every time.
            const bool stuck = faults_.on(Fault::fifo_stuck);
            if (fifo_.empty())
                next_due_ = UINT64_MAX;
            else if (!running() || stuck)
                next_due_ = 0;
            if (fifo_.empty() || !running() || stuck)
                break;
            const uint64_t start = std::max({fifo_.front().queued_at, line_free_, resumed_at_});
            next_due_ = start;
            if (start > now)
                break;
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
        }
        const unsigned nbytes = cur_.bits / 8;
        if (cur_start_ + uint64_t{nbytes} * 8 * bit_ps_ <= now) {
            // All of it is out by now: its bytes join the burst at once.
            const uint64_t t = cur_start_ + uint64_t{cur_sent_ + 1} * 8 * bit_ps_;
            if (burst.n && (burst.n + nbytes > sizeof burst.bytes ||
                            t != burst.first_t + burst.n * 8 * bit_ps_))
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
                return;
            }
            send(burst, byte_of(cur_, cur_sent_), t);
            ++cur_sent_;
        }
        line_free_ = cur_start_ + uint64_t{nbytes} * 8 * bit_ps_;
        shifting_ = false;
        if (!fifo_.empty() && running() && !faults_.on(Fault::fifo_stuck))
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

uint32_t Ssi::status() const
{
    const bool busy_bit = busy() || faults_.on(Fault::ssi_busy_stuck);
    return (fifo_.size() <= threshold() ? sr_room : 0) | (busy_bit ? sr_busy : 0);
}

uint64_t Ssi::next_status_change(uint64_t now) const
{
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

void Ssi::report_gated(uint32_t offset)
{
    if (gated_accesses_++ == 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "SSI register 0x%02X accessed while its clock is gated (bit 19 of the "
                      "clock-gate word is set): the access has no effect; later ones are not "
                      "listed",
                      offset);
        bus_.report().violation(bus_.now(), "ssi.gated", text);
    }
}

bool Ssi::gated(uint32_t offset)
{
    if (!gate_.ssi_gated()) [[likely]]
        return false;
    report_gated(offset);
    return true;
}

uint32_t Ssi::load(uint32_t offset, unsigned bytes)
{
    if (gated(offset))
        return 0;
    if (bytes != 4) {
        bus_.unmodelled("SSI (registers are read as whole words)");
        return 0;
    }
    switch (offset) {
    case CR0: return control0_;
    case CR1: return control1_;
    case SR: return status();
    case DIV: return divider_;
    default: bus_.unmodelled("SSI"); return 0;
    }
}

void Ssi::write_control(uint32_t &reg, uint32_t value, bool is_cr0)
{
    const uint32_t changed = reg ^ value;
    const bool was_running = running();
    if (busy()) {
        const uint64_t now = bus_.now();
        if (is_cr0 && (changed & cr0_endian))
            bus_.report().violation(now, "ssi.mode-while-busy",
                                    "SSI byte order changed while entries were still going out");
        if (!is_cr0 && (changed & cr1_frame))
            bus_.report().violation(now, "ssi.mode-while-busy",
                                    "SSI frame width changed while entries were still going out");
        if (is_cr0 && (changed & cr0_enable) && !(value & cr0_enable))
            bus_.report().violation(now, "ssi.disabled-while-busy",
                                    "SSI disabled while entries were still going out");
    }
    reg = value;
    if (!was_running && running())
        resumed_at_ = bus_.now();
    next_due_ = 0;
}

void Ssi::store(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (gated(offset))
        return;
    const uint64_t now = bus_.now();
    if (offset == DATA) {
        char text[160];
        if (!(control0_ & cr0_enable)) {
            bus_.report().violation(now, "ssi.store-while-disabled",
                                    "data-register store while the SSI is disabled; entry lost");
            return;
        }
        if (bytes * 8 != frame_bits()) {
            std::snprintf(text, sizeof text,
                          "%u-bit store to the data register while frames are %u bits; entry lost",
                          bytes * 8, frame_bits());
            bus_.report().violation(now, "ssi.store-width", text);
            return;
        }
        if (fifo_.size() >= fifo_depth) {
            bus_.report().violation(now, "ssi.fifo-overflow",
                                    "transmit FIFO overflow: store with 128 entries queued; "
                                    "entry lost");
            return;
        }
        const uint32_t endian = byte_order();
        if (endian == 1 || endian == 2) {
            std::snprintf(text, sizeof text, "byte order %u is not modelled; entry lost", endian);
            bus_.report().violation(now, "ssi.byte-order", text);
            return;
        }
        queue(value, bytes * 8, endian == 0, now);
        return;
    }
    if (bytes != 4) {
        bus_.unmodelled("SSI (registers are written as whole words)");
        return;
    }
    switch (offset) {
    case CR0: write_control(control0_, value, true); break;
    case CR1: write_control(control1_, value, false); break;
    case SR: break; // clears error flags, which are not modelled
    case DIV: divider_ = value; break;
    default: bus_.unmodelled("SSI");
    }
}

void Ssi::queue(uint32_t value, unsigned bits, bool msb_first, uint64_t now)
{
    if (!busy()) {
        ++transfers_;
        if (recording_)
            periods_.push_back({std::max(now, resumed_at_), 0, 0});
    }
    // It starts shifting at the next access, which first brings the
    // controller up to its time.
    fifo_.push_back({value, static_cast<uint8_t>(bits), msb_first, now, 0});
    if (!shifting_)
        next_due_ = 0; // it may start at once
}

StoreLane::Room Ssi::lane_room() const
{
    const uint32_t endian = byte_order();
    const unsigned bits = frame_bits();
    if (!running() || faults_.on(Fault::fifo_stuck) || endian == 1 || endian == 2 ||
        (bits != 8 && bits != 16 && bits != 32))
        return {};
    return {bits / 8, uint32_t(fifo_depth - fifo_.size())};
}

void Ssi::take(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step)
{
    // As if each store had come on its own: the controller brought up to
    // the store's time, then the entry queued.
    const unsigned bits = frame_bits();
    const bool msb_first = byte_order() == 0;
    Burst burst;
    if (first_t >= next_due_)
        advance_to(first_t, burst);
    // While an entry is on the wire, the entries already queued and these
    // follow it back to back: before store i the line is busy until
    // drained + i * entry_ps. When that is after the store's time for the
    // first and the last of them (so for all), each finds the controller
    // busy and goes straight into the FIFO.
    const uint64_t entry_ps = uint64_t{bits} * bit_ps_;
    const uint64_t drained =
        cur_start_ + shift_ps(cur_) + fifo_.bits_ahead_of(fifo_.size()) * bit_ps_;
    const uint64_t last = n - 1;
    if (shifting_ && first_t < drained && first_t + last * step < drained + last * entry_ps) {
        fifo_.push_run(values, n, uint8_t(bits), msb_first, first_t, step);
        advance_to(first_t + last * step, burst);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t t = first_t + i * step;
            if (t >= next_due_)
                advance_to(t, burst);
            queue(values[i], bits, msb_first, t);
        }
    }
    hand_over(burst);
}

void Ssi::preset_initialised()
{
    divider_ = 0;
    control0_ = 0x8080;
    control1_ = 0x87830;
    next_due_ = 0;
}

} // namespace sim
