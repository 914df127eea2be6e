#include "soc/gpio_port.h"

#include <string>

#include "soc/gpio_regs.h"

namespace sim {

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
    const uint32_t m = 1u << pin;
    const bool output = !(p.intr & m) && (p.mask & m) && !(p.pat1 & m);
    return output ? (p.pat0 & m) != 0 : true;
}

bool GpioPort::level(uint32_t pin) const { return level_of(pins_, pin); }

uint32_t GpioPort::load(uint32_t offset, unsigned bytes)
{
    if (bytes != 4) {
        bus_.unmodelled((name_ + ": 32-bit registers only").c_str());
        return 0;
    }
    switch (offset) {
    case gpio_reg::pin: {
        uint32_t v = 0;
        for (uint32_t p = 0; p < 32; ++p)
            v |= uint32_t{level(p)} << p;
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
    const State before = pins_;
    switch (offset) {
    case gpio_reg::intr_set: pins_.intr |= value; break;
    case gpio_reg::intr_clear: pins_.intr &= ~value; break;
    case gpio_reg::mask_set: pins_.mask |= value; break;
    case gpio_reg::mask_clear: pins_.mask &= ~value; break;
    case gpio_reg::pat1_set: pins_.pat1 |= value; break;
    case gpio_reg::pat1_clear: pins_.pat1 &= ~value; break;
    case gpio_reg::pat0_set: pins_.pat0 |= value; break;
    case gpio_reg::pat0_clear: pins_.pat0 &= ~value; break;
    default:
        bus_.unmodelled((name_ + " (only the set/clear registers are written)").c_str());
        return;
    }
    for (uint32_t p = 0; p < 32; ++p) {
        const bool was = level_of(before, p);
        const bool is = level(p);
        if (was != is)
            wiring_.pin_changed(p, is);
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
