// The ST7789's command set as the panel model takes it: the command bytes,
// their names and parameter counts, and the waits the datasheet asks for
// around reset and sleep. For the model's own sources.
#pragma once

#include <cstdint>
#include <string>

#include "core/virtual_clock.h"

namespace sim::st7789 {

enum : uint8_t {
    NOP = 0x00,
    SWRESET = 0x01,
    SLPIN = 0x10,
    SLPOUT = 0x11,
    PTLON = 0x12,
    NORON = 0x13,
    INVOFF = 0x20,
    INVON = 0x21,
    DISPOFF = 0x28,
    DISPON = 0x29,
    CASET = 0x2A,
    RASET = 0x2B,
    RAMWR = 0x2C,
    TEOFF = 0x34,
    TEON = 0x35,
    MADCTL = 0x36,
    IDMOFF = 0x38,
    IDMON = 0x39,
    COLMOD = 0x3A,
    PORCTRL = 0xB2,
    FRCTRL2 = 0xC6,
};

// What the controller accepts: command byte, name and parameter count.
// RAMWR takes a pixel stream instead of parameters.
struct Command {
    uint8_t code;
    const char *name;
    uint8_t min_params;
    uint8_t max_params;
};

// nullptr for a byte the controller does not know.
const Command *find_command(int code);
// "0x2C (RAMWR)", "0x0F (unknown)".
std::string name_of(int code);

inline constexpr uint64_t reset_min_pulse = 10 * ps_per_us;
inline constexpr uint64_t reset_to_command = 120 * ps_per_ms;
inline constexpr uint64_t sleep_out_to_command = 5 * ps_per_ms;
inline constexpr uint64_t sleep_out_to_sleep_in = 120 * ps_per_ms;

} // namespace sim::st7789
