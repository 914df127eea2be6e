#include "soc/gpio_port.h"

#include <bit>

namespace sim {

namespace {
// Register offsets of a port block.
enum : uint32_t {
    PIN = 0x00,
    INT = 0x10,
    INTS = 0x14,
    INTC = 0x18,
    MSK = 0x20,
    MSKS = 0x24,
    MSKC = 0x28,
    PAT1 = 0x30,
    PAT1S = 0x34,
    PAT1C = 0x38,
    PAT0 = 0x40,
    PAT0S = 0x44,
    PAT0C = 0x48,
};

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
        bus_.unmodelled("GPIO port B: 32-bit registers only");
        return 0;
    }
    switch (offset) {
    case PIN: return levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
    case INT: return pins_.intr;
    case MSK: return pins_.mask;
    case PAT1: return pins_.pat1;
    case PAT0: return pins_.pat0;
    default: bus_.unmodelled("GPIO port B (write-only or unmodelled register)"); return 0;
    }
}

void GpioPort::store(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (bytes != 4) {
        bus_.unmodelled("GPIO port B: 32-bit registers only");
        return;
    }
    const uint32_t before = levels(pins_.intr, pins_.mask, pins_.pat1, pins_.pat0);
    switch (offset) {
    case INTS: pins_.intr |= value; break;
    case INTC: pins_.intr &= ~value; break;
    case MSKS: pins_.mask |= value; break;
    case MSKC: pins_.mask &= ~value; break;
    case PAT1S: pins_.pat1 |= value; break;
    case PAT1C: pins_.pat1 &= ~value; break;
    case PAT0S: pins_.pat0 |= value; break;
    case PAT0C: pins_.pat0 &= ~value; break;
    default: bus_.unmodelled("GPIO port B (only the set/clear registers are written)"); return;
    }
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
