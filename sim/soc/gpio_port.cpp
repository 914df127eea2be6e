#include "soc/gpio_port.h"

#include <bit>
#include <string>

#include "soc/gpio_regs.h"

namespace sim {

namespace {
// Bit n: the level pin n shows. An output drives its pattern-0 bit; every
// other pin reads high (the board pulls its lines up).
uint32_t levels(uint32_t intr, uint32_t mask, uint32_t pat1, uint32_t pat0)
{
    const uint32_t output = ~intr & mask & ~pat1;
    return (output & pat0) | ~output;
}
} // namespace

GpioPort::Mode GpioPort::mode(uint32_t pin) const
{
    const uint32_t m = 1u << pin;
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

bool GpioPort::level(uint32_t pin) const { return level_of(pins_, pin); }

uint32_t GpioPort::load(uint32_t offset, unsigned bytes)
{
    if (bytes != 4) {
        bus_.unmodelled((name_ + ": 32-bit registers only").c_str());
        return 0;
    }
    switch (offset) {
    case gpio_reg::pin: return levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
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
    const uint32_t before = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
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
        next.pat0 == pins_.pat0)
        return;
    wiring_.pins_changing();
    pins_ = next;
    // The pins whose level changed, lowest first.
    const uint32_t after = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
    for (uint32_t changed = before ^ after; changed; changed &= changed - 1) {
        const auto pin = static_cast<uint32_t>(std::countr_zero(changed));
        wiring_.pin_changed(pin, (after >> pin) & 1);
    }
}

void GpioPort::preset_output(uint32_t pin, bool high)
{
    const uint32_t m = 1u << pin;
    pins_.intr &= ~m;
    pins_.mask |= m;
    pins_.pat1 &= ~m;
    pins_.pat0 = high ? (pins_.pat0 | m) : (pins_.pat0 & ~m);
}

} // namespace sim
