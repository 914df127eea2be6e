#include "panel/st7789_protocol.h"

#include <cstdio>

#include "panel/st7789_panel.h"

namespace sim {

namespace st7789 {

namespace {
constexpr Command command_table[] = {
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
} // namespace

const Command *find_command(int code)
{
    for (const Command &c : command_table) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

std::string name_of(int code)
{
    char buf[32];
    const Command *c = find_command(code);
    std::snprintf(buf, sizeof buf, "0x%02X (%s)", code & 0xFF, c ? c->name : "unknown");
    return buf;
}

} // namespace st7789

const char *command_name(uint8_t code)
{
    const st7789::Command *c = st7789::find_command(code);
    return c ? c->name : nullptr;
}

} // namespace sim
