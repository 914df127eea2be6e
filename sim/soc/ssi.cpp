// The SSI's registers: what a load reads, what a store does, and the checks
// a store runs against the register map.
#include "soc/ssi.h"

#include <algorithm>
#include <cstdio>

#include "core/report.h"
#include "core/virtual_clock.h"
#include "soc/clock_gate.h"

namespace sim {

namespace cr0 = ssi_reg::cr0;
namespace cr1 = ssi_reg::cr1;
namespace sr = ssi_reg::sr;

namespace {
constexpr uint64_t cs_min_ps = 15000;
} // namespace

Ssi::Ssi(Bus &bus, const ClockGate &gate, const FaultSet &faults, Wiring &wiring, uint64_t spi_hz)
    : bus_(bus), gate_(gate), faults_(faults), wiring_(wiring),
      bit_ps_(std::max<uint64_t>(1, (ps_per_s + spi_hz / 2) / spi_hz)),
      cs_lead_ps_(std::max(cs_min_ps, (bit_ps_ + 1) / 2) - bit_ps_ / 2),
      cs_hold_ps_(std::max(cs_min_ps, (bit_ps_ + 1) / 2))
{
}

uint32_t Ssi::status() const
{
    const bool busy_bit = busy() || faults_.on(Fault::ssi_busy_stuck);
    return sr::tx_room.put(queued() <= threshold()) | sr::busy.put(busy_bit);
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
    advance(bus_.now());
    if (bytes == 4 && !gate_.ssi_gated()) [[likely]] {
        if (offset == ssi_reg::status) [[likely]]
            return status();
        switch (offset) {
        case ssi_reg::control0: return control0_;
        case ssi_reg::control1: return control1_;
        case ssi_reg::divider: return divider_;
        default: break;
        }
    }
    if (gated(offset))
        return 0;
    if (bytes != 4) {
        bus_.unmodelled("SSI (registers are read as whole words)");
        return 0;
    }
    bus_.unmodelled("SSI");
    return 0;
}

void Ssi::write_control(uint32_t &reg, uint32_t value, bool is_cr0)
{
    const uint32_t changed = reg ^ value;
    const uint64_t now = bus_.now();
    (is_cr0 ? control0_notes_ : control1_notes_).check(value, bus_.report(), now, "ssi.field");
    if (!changed)
        return; // nothing to tell, nothing to bring up to date
    const bool was_running = running();
    if (busy()) {
        if (is_cr0 && (changed & cr0::byte_order.mask()))
            bus_.report().violation(now, "ssi.mode-while-busy",
                                    "SSI byte order changed while entries were still going out");
        if (!is_cr0 && (changed & cr1::frame.mask()))
            bus_.report().violation(now, "ssi.mode-while-busy",
                                    "SSI frame width changed while entries were still going out");
        if (is_cr0 && (changed & cr0::enable.mask()) && !cr0::enable.get(value))
            bus_.report().violation(now, "ssi.disabled-while-busy",
                                    "SSI disabled while entries were still going out");
    }
    reg = value;
    if (!was_running && running())
        resumed_at_ = now;
    next_due_ = 0;
}

void Ssi::store_data(unsigned bytes, uint32_t value)
{
    const uint64_t now = bus_.now();
    if (!cr0::enable.get(control0_)) {
        bus_.report().violation(now, "ssi.store-while-disabled",
                                "data-register store while the SSI is disabled; entry lost");
        return;
    }
    if (bytes * 8 != frame_bits()) {
        bus_.report().violation(now, "ssi.store-width", [&] {
            return text_format(
                "%u-bit store to the data register while frames are %u bits; entry lost", bytes * 8,
                frame_bits());
        });
        return;
    }
    if (queued() >= ssi_reg::fifo_depth) {
        bus_.report().violation(now, "ssi.fifo-overflow",
                                "transmit FIFO overflow: store with 128 entries queued; "
                                "entry lost");
        return;
    }
    const uint32_t order = byte_order();
    if (order != cr0::lsb_first && order != cr0::msb_first) {
        bus_.report().violation(now, "ssi.byte-order", [&] {
            return text_format("byte order %u is not modelled; entry lost", order);
        });
        return;
    }
    queue(&value, 1, now);
}

void Ssi::store(uint32_t offset, unsigned bytes, uint32_t value)
{
    advance(bus_.now());
    if (gated(offset))
        return;
    if (offset == ssi_reg::data) {
        store_data(bytes, value);
        return;
    }
    if (bytes != 4) {
        bus_.unmodelled("SSI (registers are written as whole words)");
        return;
    }
    switch (offset) {
    case ssi_reg::control0:
        // The driver writes the control registers back as they are, again
        // and again: a value already written and checked is nothing new.
        if (value != control0_ || !control0_notes_.checked(value))
            write_control(control0_, value, true);
        else
            bus_.store_still();
        break;
    case ssi_reg::control1:
        if (value != control1_ || !control1_notes_.checked(value))
            write_control(control1_, value, false);
        else
            bus_.store_still();
        break;
    case ssi_reg::status: // clears error flags, which are not modelled
        bus_.store_still();
        break;
    case ssi_reg::divider: divider_ = value; break;
    default: bus_.unmodelled("SSI");
    }
}

// n entries, the first stored at first_t with the controller brought up to
// then, each of the others while the one before it is queued or shifting.
void Ssi::queue(const uint32_t *values, uint32_t n, uint64_t first_t)
{
    const bool opens_period = !busy();
    uint64_t period = 0;
    if (opens_period) {
        ++transfers_;
        if (recording_) {
            periods_.push_back({std::max(first_t, resumed_at_) + cs_lead_ps_, 0, 0});
            period = periods_dropped_ + periods_.size();
        }
    }
    const unsigned entry_bytes = frame_bits() / 8;
    if (!fifo_.has_room(delivered_, n, entry_bytes))
        deliver_sent(); // what has left makes room
    const bool was_empty = queued() == 0;
    // Stored while CS is held after the last bit: the transfer goes on, but
    // the entry starts at its store, not back to back.
    const bool follows = !was_empty || line_free_ > first_t;
    fifo_.store(values, n, entry_bytes, byte_order() == cr0::msb_first, first_t, opens_period,
                follows, period);
    // All had started: the next to start is in the last run.
    start_run_ = std::min(start_run_, fifo_.end() - 1);
    if (was_empty)
        next_due_ = 0; // it may start at once
}

StoreLane::Room Ssi::lane_room() const
{
    const uint32_t order = byte_order();
    const unsigned bits = frame_bits();
    if (!running() || faults_.on(Fault::fifo_stuck) ||
        (order != cr0::lsb_first && order != cr0::msb_first) ||
        (bits != 8 && bits != 16 && bits != 32))
        return {};
    return {bits / 8, uint32_t(ssi_reg::fifo_depth - queued())};
}

void Ssi::take(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step)
{
    // As if each store had come on its own: the controller brought up to
    // the store's time, then the entry queued.
    advance(first_t);
    // A first store that finds the line free starts it; the others may then
    // follow it back to back.
    if (n > 1 && line_free_ <= first_t && take_starting(values, n, first_t, step))
        return;
    if (n > 1 && line_free_ <= first_t) {
        queue(values, 1, first_t);
        ++values, --n, first_t += step;
        advance(first_t);
    }
    // While an entry is on the wire, the entries already queued and these
    // follow it back to back: before store i the line is busy until
    // drained + i * entry_ps. When that is after the store's time for the
    // first and the last of them (so for all), each finds the controller
    // busy and goes straight into the FIFO.
    const uint64_t entry_ps = uint64_t{frame_bits()} * bit_ps_;
    const uint64_t drained = line_free_ + bits_ahead_of(queued()) * bit_ps_;
    const uint64_t last = n - 1;
    if (line_free_ > first_t && first_t < drained &&
        first_t + last * step < drained + last * entry_ps) {
        queue(values, n, first_t);
        advance(first_t + last * step);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t t = first_t + i * step;
        advance(t);
        queue(values + i, 1, t);
    }
}

void Ssi::preset_initialised()
{
    bus_.forget_still();
    divider_ = 0;
    control0_ = ssi_reg::control0_initialised;
    control1_ = ssi_reg::control1_initialised;
    next_due_ = 0;
}

} // namespace sim
