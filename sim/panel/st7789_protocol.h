// The ST7789's command set as the panel model takes it: the command bytes,
// their names and parameter counts, and the waits the datasheet asks for
// around reset and sleep. For the model's own sources.
#pragma once

#include <array>
#include <cstddef>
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

inline constexpr Command command_table[] = {
    {NOP, "NOP", 0, 0},       {SWRESET, "SWRESET", 0, 0},  {SLPIN, "SLPIN", 0, 0},
    {SLPOUT, "SLPOUT", 0, 0}, {PTLON, "PTLON", 0, 0},      {NORON, "NORON", 0, 0},
    {INVOFF, "INVOFF", 0, 0}, {INVON, "INVON", 0, 0},      {DISPOFF, "DISPOFF", 0, 0},
    {DISPON, "DISPON", 0, 0}, {CASET, "CASET", 4, 4},      {RASET, "RASET", 4, 4},
    {RAMWR, "RAMWR", 0, 0},   {TEOFF, "TEOFF", 0, 0},      {TEON, "TEON", 0, 1},
    {MADCTL, "MADCTL", 1, 1}, {IDMOFF, "IDMOFF", 0, 0},    {IDMON, "IDMON", 0, 0},
    {COLMOD, "COLMOD", 1, 1}, {PORCTRL, "PORCTRL", 5, 5},  {0xB7, "GCTRL", 1, 1},
    {0xBB, "VCOMS", 1, 1},    {0xC0, "LCMCTRL", 1, 1},     {0xC2, "VDVVRHEN", 1, 2},
    {0xC3, "VRHS", 1, 1},     {0xC4, "VDVS", 1, 1},        {FRCTRL2, "FRCTRL2", 1, 1},
    {0xD0, "PWCTRL1", 2, 2},  {0xE0, "PVGAMCTRL", 14, 14}, {0xE1, "NVGAMCTRL", 14, 14},
};

// Each byte's place in the table, or -1: a fault can make every byte a
// command, so the look-up is one index.
inline constexpr auto command_index = [] {
    std::array<int8_t, 256> index{};
    index.fill(-1);
    for (size_t i = 0; i < std::size(command_table); ++i)
        index[command_table[i].code] = int8_t(i);
    return index;
}();

// nullptr for a byte the controller does not know.
inline const Command *find_command(int code)
{
    if (code < 0 || code > 0xFF || command_index[size_t(code)] < 0)
        return nullptr;
    return &command_table[size_t(command_index[size_t(code)])];
}
// "0x2C (RAMWR)", "0x0F (unknown)".
std::string name_of(int code);

inline constexpr uint64_t reset_min_pulse = 10 * ps_per_us;
inline constexpr uint64_t reset_to_command = 120 * ps_per_ms;
inline constexpr uint64_t sleep_out_to_command = 5 * ps_per_ms;
inline constexpr uint64_t sleep_out_to_sleep_in = 120 * ps_per_ms;

} // namespace sim::st7789
