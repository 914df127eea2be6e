// What the SSI can say about a program stuck on it: why a status poll does
// not end, and accesses made while its clock is gated.
#include <cstdio>

#include "core/report.h"
#include "soc/clock_gate.h"
#include "soc/soc_map.h"
#include "soc/ssi.h"

namespace sim {

namespace {
// Returns unsigned long long because the messages print it with %08llX; a uint64_t may be a
// different type on some hosts and would not match the format.
unsigned long long phys(uint32_t window_offset) { return window_phys + window_offset; }
} // namespace

// Counts each gated access but reports just the first, so a loop polling a gated SSI yields one
// violation, carrying the first access's offset and time.
void Ssi::report_gated(uint32_t offset)
{
    if (gated_accesses_++ == 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "SSI register 0x%02X accessed while its clock is gated (bit 19 of the "
                      "clock-gate word is set): the access has no effect; later ones are not "
                      "listed",
                      offset);
        bus_.report().violation(bus_.now(), "ssi.gated", text);
    }
}

// The order of the tests matters: a gated or disabled controller can also hold queued entries, so
// those causes must be ruled out before a FIFO that does not drain is blamed. Only the busy-bit
// test uses value, the status word the program read; the others look at the model's present state.
std::string Ssi::stuck_cause(uint32_t value, bool never_changes) const
{
    char text[300];
    if (gate_.ssi_gated()) {
        std::snprintf(text, sizeof text,
                      "the SSI's clock is stopped: bit 19 of the clock-gate word (0x%08llX) "
                      "reads 1; check what on the board closes the SSI's clock gate",
                      phys(soc::clock_controller_base + cpm_reg::gate));
    } else if (!ssi_reg::cr0::enable.get(control0_)) {
        std::snprintf(text, sizeof text,
                      "the controller is disabled: bit 15 of control register 0 (0x%08llX) is "
                      "clear",
                      phys(soc::ssi_base + ssi_reg::control0));
    } else if (queued() > 0) {
        std::snprintf(text, sizeof text,
                      "%zu %s in the transmit FIFO but none goes out: the FIFO does not drain; "
                      "check the SSI's clock and its transmit path",
                      queued(), queued() == 1 ? "entry waits" : "entries wait");
    } else if (!busy() && ssi_reg::sr::busy.get(value)) {
        std::snprintf(text, sizeof text,
                      "nothing is queued or on the wire, yet the busy bit stays set; check the "
                      "SSI controller");
    } else {
        // Left over are an empty queue with an entry still on the wire, or an idle controller
        // whose polled busy bit is clear.
        std::snprintf(text, sizeof text, "%s",
                      never_changes ? "nothing is on the wire and nothing can start"
                                    : "the controller is not sending");
    }
    return text;
}

// The wait is inferred from the polled value alone, the room bit first: 0x40 has bit 3 clear, so
// it counts as waiting for room although busy is set, while 0x48 has room and so counts as waiting
// for bit 6 to clear. A gated SSI reads as zero and is therefore described as a wait for room.
BusDevice::StuckPoll Ssi::stuck_poll(uint32_t offset, uint32_t value, bool never_changes) const
{
    if (offset != ssi_reg::status)
        return {};
    // The driver polls for room while it fills the FIFO and for the busy
    // bit to clear at the end of a transfer.
    const bool room_wait = !ssi_reg::sr::tx_room.get(value);
    char waits_for[200];
    std::snprintf(waits_for, sizeof waits_for,
                  "the SPI driver %s, polling bit %u of the SSI status register (0x%08llX)",
                  room_wait ? "waits for room in the transmit FIFO"
                            : "waits for the transfer to complete",
                  room_wait ? ssi_reg::sr::tx_room.lsb : ssi_reg::sr::busy.lsb,
                  phys(soc::ssi_base + ssi_reg::status));
    return {waits_for, stuck_cause(value, never_changes),
            "The driver has no time limit: on the board the program would spin here for ever"};
}

} // namespace sim
