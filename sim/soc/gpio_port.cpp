/*
 * Keeps a GPIO port's state as four bit words and works out each pin's level and mode from them. A
 * store builds the next state, lets the wiring finish with the old one, then reports every level
 * that flipped and any new output on a wire another part drives. Loads return the state words,
 * except that the pin register mixes in the levels of wired inputs. The polling queries look at
 * those same wired pins to tell when a read could change.
 */
#include "soc/gpio_port.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "core/report.h"
#include "soc/gpio_regs.h"

namespace sim {

namespace {
// Bit n: the level pin n shows. An output drives its pattern-0 bit; every
// other pin reads high (the board pulls its lines up).
uint32_t levels(uint32_t intr, uint32_t mask, uint32_t pat1, uint32_t pat0)
{
    // With intr 0, mask 0xF, pat1 0xC and pat0 0x1, output is 0x3 and the result 0xFFFFFFFD: only
    // pin 1 reads low.
    const uint32_t output = ~intr & mask & ~pat1;
    return (output & pat0) | ~output;
}
} // namespace

GpioPort::Mode GpioPort::mode(uint32_t pin) const
{
    const uint32_t m = 1u << pin;
    // The interrupt bit wins over mask and pattern 1, so the order of these tests matters. pin
    // must be below 32 for the shift.
    if (pins_.intr & m)
        return Mode::interrupt;
    if (!(pins_.mask & m))
        return Mode::function;
    return (pins_.pat1 & m) ? Mode::input : Mode::output;
}

bool GpioPort::level_of(const State &p, uint32_t pin)
{
    return (levels(p.intr, p.mask, p.pat1, p.pat0) >> pin) & 1;
}

// Leaves out what wired parts drive: a wired input is high here even while the pin register shows
// it low.
bool GpioPort::level(uint32_t pin) const { return level_of(pins_, pin); }

uint32_t GpioPort::load(uint32_t offset, unsigned bytes)
{
    if (bytes != 4) {
        bus_.unmodelled((name_ + ": 32-bit registers only").c_str());
        return 0;
    }
    switch (offset) {
    case gpio_reg::pin: {
        uint32_t v = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
        // read_wires() is 0 while inputs_ is null, so the body never runs without it. The bit is
        // cleared first because levels() has set it for every pin that is no output.
        for (uint32_t m = read_wires(), p = 0; m; m >>= 1, ++p) {
            if (m & 1)
                v = (v & ~(1u << p)) | uint32_t{inputs_->input(p, bus_.now())} << p;
        }
        return v;
    }
    case gpio_reg::intr: return pins_.intr;
    case gpio_reg::mask: return pins_.mask;
    case gpio_reg::pat1: return pins_.pat1;
    case gpio_reg::pat0: return pins_.pat0;
    default: bus_.unmodelled((name_ + " (write-only or unmodelled register)").c_str()); return 0;
    }
}

void GpioPort::store(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (bytes != 4) {
        bus_.unmodelled((name_ + ": 32-bit registers only").c_str());
        return;
    }
    State next = pins_;
    switch (offset) {
    case gpio_reg::intr_set: next.intr |= value; break;
    case gpio_reg::intr_clear: next.intr &= ~value; break;
    case gpio_reg::mask_set: next.mask |= value; break;
    case gpio_reg::mask_clear: next.mask &= ~value; break;
    case gpio_reg::pat1_set: next.pat1 |= value; break;
    case gpio_reg::pat1_clear: next.pat1 &= ~value; break;
    case gpio_reg::pat0_set: next.pat0 |= value; break;
    case gpio_reg::pat0_clear: next.pat0 &= ~value; break;
    default:
        bus_.unmodelled((name_ + " (only the set/clear registers are written)").c_str());
        return;
    }
    // A store that changes nothing (D/C written at the level it has) is
    // only its time on the bus.
    if (next.intr == pins_.intr && next.mask == pins_.mask && next.pat1 == pins_.pat1 &&
        next.pat0 == pins_.pat0) {
        bus_.store_still();
        return;
    }
    const uint32_t before = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
    const uint32_t outputs_before = outputs();
    // Must come before the assignment, so that the wiring still finds the old levels and modes.
    wiring_.pins_changing();
    pins_ = next;
    // The pins whose level changed, lowest first.
    const uint32_t after = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
    // Each step clears the lowest set bit. After reset, 0x6 written to pat1_clear turns pins 1 and
    // 2 into low outputs: changed goes 0x6, 0x4, 0.
    for (uint32_t changed = before ^ after; changed; changed &= changed - 1) {
        const auto pin = static_cast<uint32_t>(std::countr_zero(changed));
        wiring_.pin_changed(pin, (after >> pin) & 1);
    }
    // Only pins this store turned into outputs count, so later level changes on the same pin don't
    // repeat the finding.
    const uint32_t fighting = wired_ & outputs() & ~outputs_before;
    for (uint32_t m = fighting, p = 0; m; m >>= 1, ++p) {
        if (m & 1) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "pin %u of %s made an output while %s drives it: two outputs fight "
                          "on one wire",
                          p, name_.c_str(), inputs_->input_name(p).c_str());
            bus_.report().violation(bus_.now(), "gpio.contention", text);
        }
    }
}

uint64_t GpioPort::next_change(uint32_t offset, uint64_t now) const
{
    uint64_t next = never;
    if (offset != gpio_reg::pin)
        return next;
    for (uint32_t m = read_wires(), p = 0; m; m >>= 1, ++p) {
        if (m & 1)
            next = std::min(next, inputs_->next_input_change(p, now));
    }
    return next;
}

BusDevice::StuckPoll GpioPort::stuck_poll(uint32_t offset, uint32_t value, bool) const
{
    const uint32_t m = read_wires();
    if (offset != gpio_reg::pin)
        return {};
    if (m == 0)
        return {"the program polls the pin register of " + name_,
                "no pin of it is driven from outside: it reads the program's own outputs and the "
                "pull-ups",
                "On the board the program would spin here for ever"};
    // m is not 0 here, so the search ends. It takes the lowest wired pin: 0x24 gives 2.
    uint32_t p = 0;
    while (!(m & (1u << p)))
        ++p;
    char waits_for[200];
    std::snprintf(waits_for, sizeof waits_for,
                  "the program waits for %s, polling bit %u of the pin register of %s",
                  inputs_->input_name(p).c_str(), p, name_.c_str());
    (void)value;
    return {waits_for, inputs_->input_still(p),
            "On the board the program would spin here for ever"};
}

void GpioPort::preset_output(uint32_t pin, bool high)
{
    // The state is written directly: the wiring gets no call and contention is not checked.
    bus_.forget_still();
    const uint32_t m = 1u << pin;
    pins_.intr &= ~m;
    pins_.mask |= m;
    pins_.pat1 &= ~m;
    pins_.pat0 = high ? (pins_.pat0 | m) : (pins_.pat0 & ~m);
}

} // namespace sim
