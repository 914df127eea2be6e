// Where the SoC's blocks lie in the register window (physical 0x10000000 on).
#pragma once

#include <cstdint>

namespace sim::soc {

inline constexpr uint32_t clock_controller_base = 0x00000;
inline constexpr uint32_t gpio_port_a_base = 0x10000;
inline constexpr uint32_t gpio_port_size = 0x100; // ports follow one another
inline constexpr uint32_t gpio_port_b_base = gpio_port_a_base + gpio_port_size;
inline constexpr uint32_t ssi_base = 0x43000;

} // namespace sim::soc
