// The clock controller's register map, as far as the model goes: the
// clock-gate word, where a set bit stops a peripheral's clock.
#pragma once

#include <cstdint>

namespace sim::cpm_reg {

inline constexpr uint32_t block_size = 0x100;
inline constexpr uint32_t gate = 0x20; // the clock-gate word
inline constexpr uint32_t gate_ssi = 1u << 19;
// Bit 19 set among others: the SSI is stopped until the program ungates it.
inline constexpr uint32_t gate_reset = 0x07FFFF80;

} // namespace sim::cpm_reg
