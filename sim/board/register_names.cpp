/*
 * Turns a register's window offset into the printable name that trace lines use, by searching a
 * constant table of offset and name pairs.
 */
#include "board/register_names.h"

#include "soc/clock_gate_regs.h"
#include "soc/gpio_regs.h"
#include "soc/soc_map.h"
#include "soc/ssi_regs.h"

namespace sim {

namespace {

struct Named {
    uint32_t offset;
    const char *name;
};

constexpr uint32_t gpiob = soc::gpio_port_b_base;
// Each offset is a block's base plus the register's place in the block, the same bases BoardWiring
// attaches the blocks at, so an access's window offset compares directly.
constexpr Named names[] = {
    {soc::clock_controller_base + cpm_reg::gate, "cpm.gate"},
    {gpiob + gpio_reg::pin, "gpiob.pin"},
    {gpiob + gpio_reg::intr, "gpiob.intr"},
    {gpiob + gpio_reg::intr_set, "gpiob.intr_set"},
    {gpiob + gpio_reg::intr_clear, "gpiob.intr_clear"},
    {gpiob + gpio_reg::mask, "gpiob.mask"},
    {gpiob + gpio_reg::mask_set, "gpiob.mask_set"},
    {gpiob + gpio_reg::mask_clear, "gpiob.mask_clear"},
    {gpiob + gpio_reg::pat1, "gpiob.pat1"},
    {gpiob + gpio_reg::pat1_set, "gpiob.pat1_set"},
    {gpiob + gpio_reg::pat1_clear, "gpiob.pat1_clear"},
    {gpiob + gpio_reg::pat0, "gpiob.pat0"},
    {gpiob + gpio_reg::pat0_set, "gpiob.pat0_set"},
    {gpiob + gpio_reg::pat0_clear, "gpiob.pat0_clear"},
    {soc::ssi_base + ssi_reg::data, "ssi.data"},
    {soc::ssi_base + ssi_reg::control0, "ssi.control0"},
    {soc::ssi_base + ssi_reg::control1, "ssi.control1"},
    {soc::ssi_base + ssi_reg::status, "ssi.status"},
    {soc::ssi_base + ssi_reg::divider, "ssi.divider"},
};

} // namespace

const char *register_name(uint32_t offset)
{
    // Only an exact offset matches: one that points into the middle of a register finds nothing.
    // The result is a string literal, so it stays valid and is not to be freed.
    for (const Named &n : names) {
        if (n.offset == offset)
            return n.name;
    }
    return nullptr;
}

} // namespace sim
