/*
 * Keeps one clock-gate word that loads return and stores replace whole; any other offset is passed
 * to the board as unmodelled, reads as 0 and stores nothing.
 */
#include "cpm.h"

#include <cstdio>

#include "board.h"

namespace sim {

uint32_t Cpm::load(uint32_t offset)
{
    if (offset != gate_offset) {
        board_.unmodelled(offset, "clock controller");
        return 0;
    }
    return gate_;
}

void Cpm::store(uint32_t offset, uint32_t value)
{
    if (offset != gate_offset) {
        board_.unmodelled(offset, "clock controller");
        return;
    }
    // Other bits gate peripherals the system does not own (DDR, UART, ...).
    const uint32_t others = (value ^ gate_) & ~ssi_gate;
    // The report does not stop the store. Writing 0x07F7FF80 over 0x07FFFF80 changes bit 19 alone,
    // so others is 0.
    if (others) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "clock-gate word written 0x%08X over 0x%08X: bits 0x%08X other than the "
                      "SSI's bit 19 changed",
                      value, gate_, others);
        board_.report().violation(board_.now(), "cpm.other-gate-bits", text);
    }
    gate_ = value;
}

} // namespace sim
