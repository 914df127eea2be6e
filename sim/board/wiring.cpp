/*
 * Joins the clock gate, GPIO port B, the SSI and the panel, and applies wiring faults between
 * them. Bytes leaving the SSI arrive singly, in bursts or in periodic bursts; the bulk paths are
 * taken only when nothing needs to see each byte, and otherwise the work falls back to finer
 * steps. Pin changes go to the records and, for reset, to the panel, while D/C is read from the
 * GPIO when bytes are sent. Each wiring fault is reported once, when it first matters.
 */
#include "board/wiring.h"

#include <algorithm>
#include <cstdio>

#include "board/board_config.h"
#include "board/records.h"
#include "core/report.h"
#include "core/trace.h"
#include "soc/soc_map.h"

namespace sim {

namespace {
constexpr const char *reset_stuck_text =
    "PB10 drives the panel's reset high but the line stays low: the panel stays in reset and "
    "ignores every byte; check the reset wire on PB10";
} // namespace

BoardWiring::BoardWiring(const BoardConfig &config, Bus &bus, Report &report,
                         const FaultSet &faults, BoardRecords &records)
    : bus_(bus), report_(report), faults_(faults), records_(records), clock_gate_(bus, faults),
      gpio_(bus, *this, "GPIO port B"), ssi_(bus, clock_gate_, faults, *this, config.spi_hz),
      panel_(report)
{
    // Where each block sits in the register window.
    const struct {
        uint32_t base, size;
        BusDevice &device;
    } blocks[] = {
        {soc::clock_controller_base, cpm_reg::block_size, clock_gate_},
        {soc::gpio_port_b_base, gpio_reg::block_size, gpio_},
        {soc::ssi_base, ssi_reg::block_size, ssi_},
    };
    for (const auto &b : blocks)
        bus.attach(b.base, b.size, b.device);
    // FIFO stores go in bulk; simulating every access means one by one.
    if (!config.exact_polls)
        bus.set_lane(soc::ssi_base + ssi_reg::data, ssi_);
    panel_.serial_clock(config.spi_hz, 0);
    // A negative te_pin leaves the panel's TE output unconnected to the GPIO port.
    if (config.te_pin >= 0)
        gpio_.wire_input(uint32_t(config.te_pin), *this);
}

void BoardWiring::fault_on(Fault fault, uint64_t t)
{
    // The panel's reset input falls with its wire, whatever PB10 drives.
    if (fault == Fault::reset_stuck_low && !faults_.on(Fault::panel_absent))
        panel_.reset_line(false, t);
}

// The level the panel sees, as against the one PB07 drives. Stuck low wins if both faults are on.
bool BoardWiring::dc_line(bool driven) const
{
    if (faults_.on(Fault::dc_stuck_low))
        return false;
    if (faults_.on(Fault::dc_stuck_high))
        return true;
    return driven;
}

// faults_seen_ keeps a lasting fault from filling the report: only its first effect is told, with
// that time.
void BoardWiring::wiring_fault(Fault fault, uint64_t t, const char *code, std::string_view text)
{
    if (faults_seen_.on(fault))
        return;
    faults_seen_.turn_on(fault);
    report_.violation(t, code, std::string(text));
}

// Called only when the line differs from the driven level, so the line's level alone tells which
// fault it is.
void BoardWiring::dc_stuck(bool line, uint64_t t)
{
    wiring_fault(line ? Fault::dc_stuck_high : Fault::dc_stuck_low, t, "board.dc-stuck",
                 line ? "PB07 drives D/C low but the panel's D/C line stays high: command "
                        "bytes decoded as parameters or pixels; check the D/C wire on PB07"
                      : "PB07 drives D/C high but the panel's D/C line stays low: parameter "
                        "and pixel bytes decoded as commands; check the D/C wire on PB07");
}

// True when a group of bursts may go to the panel in one call: no probe, recording or trace wants
// single bytes, and no fault or wrong pin mode has to be reported or applied on the way.
bool BoardWiring::plain_wires() const
{
    return !records_.probed() && !records_.recording() && !bus_.trace().on() &&
           gpio_.is_output(pin_dc) && !faults_.on(Fault::panel_absent) &&
           !faults_.on(Fault::reset_stuck_low) && !faults_.on(Fault::dc_stuck_low) &&
           !faults_.on(Fault::dc_stuck_high);
}

void BoardWiring::wire_periods(const Periods &p)
{
    if (!plain_wires()) {
        Ssi::Wiring::wire_periods(p);
        return;
    }
    // Chip select reaches only the records; D/C cannot change meanwhile.
    wire_bytes_ += p.n * p.count;
    // The start of the last burst plus its last byte's place in it: with first_t 1000, 3 bursts
    // 100 apart and 2 bytes 8 apart, 1000 + 200 + 8 = 1208. This needs n and count to be at least
    // 1.
    last_wire_ps_ = p.first_t + (p.count - 1) * p.period_ps + (p.n - 1) * p.byte_ps;
    panel_.bursts(p.bytes, p.n, p.count, gpio_.level(pin_dc), p.first_t, p.byte_ps, p.period_ps);
}

// The stuck reset is reported here only while PB10 drives high; with PB10 low the panel would be
// in reset anyway.
void BoardWiring::wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t byte_ps)
{
    // A reset line that fell after PB10 rose spoils the first byte it holds.
    if (n && faults_.on(Fault::reset_stuck_low) && !faults_seen_.on(Fault::reset_stuck_low) &&
        !faults_.on(Fault::panel_absent) && gpio_.is_output(pin_reset) && gpio_.level(pin_reset))
        wiring_fault(Fault::reset_stuck_low, first_t, "board.reset-stuck", reset_stuck_text);
    // D/C is sampled per byte, but nothing can change it within a burst.
    const bool driven = gpio_.level(pin_dc);
    // Probes and the trace want each byte, and wire_byte holds the reports for a missing panel and
    // a D/C pin that is no output. It gets the driven level, not the line's, because it applies
    // the D/C faults itself.
    if (records_.probed() || bus_.trace().on() || !gpio_.is_output(pin_dc) ||
        faults_.on(Fault::panel_absent)) {
        for (size_t i = 0; i < n; ++i)
            wire_byte(bytes[i], driven, first_t + i * byte_ps);
        return;
    }
    // A stuck D/C line: the whole burst at the line's level.
    const bool dc = dc_line(driven);
    if (n && dc != driven)
        dc_stuck(dc, first_t);
    wire_bytes_ += n;
    // An empty burst must leave the time alone: n - 1 would wrap around.
    if (n)
        last_wire_ps_ = first_t + (n - 1) * byte_ps;
    records_.wire_run(bytes, n, dc, first_t, byte_ps);
    panel_.bytes(bytes, n, dc, first_t, byte_ps);
}

// One byte, with everything that watches the wires told in turn; `driven`
// is the D/C level PB07 drives.
void BoardWiring::wire_byte(uint8_t value, bool driven, uint64_t t)
{
    const bool dc = dc_line(driven);
    if (!gpio_.is_output(pin_dc))
        report_.violation(t, "gpio.dc-not-output",
                          "byte sent while the D/C pin (PB07) is not a GPIO output");
    // A missing panel hides a stuck D/C line, since nobody is there to decode the byte wrongly.
    // The inner test avoids building the text again for every later byte.
    if (faults_.on(Fault::panel_absent)) {
        if (!faults_seen_.on(Fault::panel_absent))
            wiring_fault(Fault::panel_absent, t, "board.panel-absent",
                         text_format("byte 0x%02X left the SSI but no panel takes it: nothing "
                                     "answers on the bus; check the panel's power and its "
                                     "chip-select wiring",
                                     value));
    } else if (dc != driven) {
        dc_stuck(dc, t);
    }
    // Counted even without a panel: the byte did leave the SSI, and hang detection measures
    // silence from last_wire_ps_.
    ++wire_bytes_;
    last_wire_ps_ = t;
    if (Trace &trace = bus_.trace(); trace.on(t))
        trace.wire(t, dc, value);
    // The records come before the panel: they work out TE edges up to t from the panel's present
    // state, which this byte may change.
    records_.wire_byte(t, value, dc, ssi_.bit_ps());
    if (!faults_.on(Fault::panel_absent))
        panel_.byte(value, dc, t);
}

void BoardWiring::chip_select(bool active, uint64_t t) { records_.chip_select(active, t); }

bool BoardWiring::input(uint32_t, uint64_t now) const { return panel_.scan_out().te(now); }

uint64_t BoardWiring::next_input_change(uint32_t, uint64_t now) const
{
    // A byte still on its way may switch TE or the display.
    return std::min(panel_.scan_out().next_te_change(now), ssi_.next_byte_ps());
}

std::string BoardWiring::input_name(uint32_t pin) const
{
    char name[64];
    std::snprintf(name, sizeof name, "the panel's TE output on PB%02u", pin);
    return name;
}

// Tells why TE will not change. With TE switched on, the remaining reason is that the panel is not
// scanning out.
std::string BoardWiring::input_still(uint32_t) const
{
    if (!panel_.scan_out().te_on())
        return "TE is off: the panel drives it only after TEON";
    return "the panel shows no frame memory (asleep, off or in reset): no refresh, no blanking "
           "on TE";
}

void BoardWiring::pin_changed(uint32_t pin, bool level)
{
    const uint64_t now = bus_.now();
    if (pin == pin_dc && ssi_.busy()) {
        report_.violation(now, "gpio.dc-while-busy", [&] {
            return text_format(
                "D/C (PB07) went %s while the SSI was still sending (%zu entries queued); "
                "those bytes reach the panel with the wrong D/C level",
                level ? "high" : "low", ssi_.queued());
        });
    }
    // Told before the reset line moves, so that TE edges up to now are taken from the panel's
    // state before the reset.
    records_.pin(pin, level, now);
    if (pin != pin_reset || faults_.on(Fault::panel_absent))
        return;
    // The panel is told of neither edge, as fault_on has already pulled its reset low. Only a rise
    // is reported, for only then do pin and line disagree.
    if (faults_.on(Fault::reset_stuck_low)) {
        if (level)
            wiring_fault(Fault::reset_stuck_low, now, "board.reset-stuck", reset_stuck_text);
        return;
    }
    panel_.reset_line(level, now);
}

// Puts the parts in the state an initialised program would leave: the SSI's gate bit cleared so
// that its clock runs, D/C and reset as outputs driven high, then the SSI and the panel preset,
// the panel as of time t.
void BoardWiring::preset_initialised(uint64_t t)
{
    clock_gate_.set_gate(cpm_reg::gate_reset & ~cpm_reg::gate_ssi);
    gpio_.preset_output(pin_dc, true);
    gpio_.preset_output(pin_reset, true);
    ssi_.preset_initialised();
    panel_.preset_initialised(t);
}

} // namespace sim
