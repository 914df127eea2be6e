// A GPIO port's register map: 32-bit registers, bit n for pin n. The state
// registers read back; their set and clear companions are write-one.
#pragma once

#include <cstdint>

namespace sim::gpio_reg {

inline constexpr uint32_t block_size = 0x100;

enum Offset : uint32_t {
    pin = 0x00, // the pins' levels, read-only
    intr = 0x10,
    intr_set = 0x14,
    intr_clear = 0x18,
    mask = 0x20,
    mask_set = 0x24,
    mask_clear = 0x28,
    pat1 = 0x30,
    pat1_set = 0x34,
    pat1_clear = 0x38,
    pat0 = 0x40,
    pat0_set = 0x44,
    pat0_clear = 0x48,
};

// After reset every pin is a GPIO input: no interrupt, mask set, pattern 1
// set (input), pattern 0 clear.
inline constexpr uint32_t intr_reset = 0;
inline constexpr uint32_t mask_reset = ~0u;
inline constexpr uint32_t pat1_reset = ~0u;
inline constexpr uint32_t pat0_reset = 0;

} // namespace sim::gpio_reg
