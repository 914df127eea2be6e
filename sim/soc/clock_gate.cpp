/*
 * Models the clock controller's gate word. Accesses at another offset or size go to the bus as
 * unmodelled, reading as 0 or storing nothing; a whole-word write is compared with the old value,
 * then kept.
 */
#include "soc/clock_gate.h"

#include <cstdio>

#include "core/report.h"

namespace sim {

uint32_t ClockGate::load(uint32_t offset, unsigned bytes)
{
    if (offset != cpm_reg::gate || bytes != 4) {
        bus_.unmodelled("clock controller: the clock-gate word, read as a word");
        return 0;
    }
    return gate();
}

void ClockGate::store(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (offset != cpm_reg::gate || bytes != 4) {
        bus_.unmodelled("clock controller: the clock-gate word, written as a word");
        return;
    }
    // Other bits gate peripherals the system does not own (DDR, UART, ...).
    const uint32_t others = (value ^ gate_) & ~cpm_reg::gate_ssi;
    // Only changed bits count, so writing the same word again reports nothing.
    if (others) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "clock-gate word written 0x%08X over 0x%08X: bits 0x%08X other than the "
                      "SSI's bit 19 changed",
                      value, gate_, others);
        bus_.report().violation(bus_.now(), "cpm.other-gate-bits", text);
    }
    // Stored even after a violation, so the next write is compared with this one.
    gate_ = value;
}

} // namespace sim
