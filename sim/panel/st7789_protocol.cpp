/*
 * Turns command bytes into text for messages, by way of the header's table look-up.
 */
#include "panel/st7789_protocol.h"

#include <cstdio>

#include "panel/st7789_panel.h"

namespace sim {

namespace st7789 {

std::string name_of(int code)
{
    char buf[32];
    const Command *c = find_command(code);
    // The mask keeps two hex digits, so -1 prints as "0xFF (unknown)".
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
