// Hang diagnosis by progress. The SPI driver polls the SSI status without a
// time limit, so a controller or wiring fault turns into a loop that never
// ends. A thread is hung when it polls a status that cannot change any more
// (nothing on the wire, nothing the board has pending) and no wait callback
// could end the loop, or when it has polled for hang_after_ps while no byte
// left the wire.
#include <algorithm>
#include <cstdio>

#include "board/board.h"

namespace sim {

namespace {
constexpr uint32_t status_offset = 0x0C;
constexpr uint32_t cr0_offset = 0x04;
constexpr uint32_t sr_room = 1u << 3;
constexpr uint32_t sr_busy = 1u << 6;
constexpr uint32_t cr0_enable = 1u << 15;

unsigned long long phys(uint32_t window_offset) { return window_phys + window_offset; }
} // namespace

void Board::program_output(std::string_view text)
{
    for (size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
        program_partial_line_ += text.substr(0, nl);
        last_program_line_ = std::move(program_partial_line_);
        program_partial_line_.clear();
    }
    program_partial_line_ += text;
}

uint64_t Board::hang_span_ends() const
{
    return std::max(poll_since_, last_wire_ps_) + config_.hang_after_ps;
}

void Board::check_hang(const Access &a)
{
    // A repeated read shows the driver still waits on this status.
    if (poll_run_ > 1 && poll_loop_silent() && ssi_.next_status_change(a.t_ps) == Ssi::never &&
        next_fault_ps() == UINT64_MAX)
        hung(a, true);
    if (a.t_ps >= hang_span_ends())
        hung(a, false);
}

std::string Board::hang_cause(uint32_t status, bool never_changes) const
{
    char text[300];
    if (clock_gate_.ssi_gated()) {
        std::snprintf(text, sizeof text,
                      "the SSI's clock is stopped: bit 19 of the clock-gate word (0x%08llX) "
                      "reads 1; check what on the board closes the SSI's clock gate",
                      phys(window_cpm + ClockGate::gate_offset));
    } else if (!(ssi_.control0() & cr0_enable)) {
        std::snprintf(text, sizeof text,
                      "the controller is disabled: bit 15 of control register 0 (0x%08llX) is "
                      "clear",
                      phys(window_ssi + cr0_offset));
    } else if (ssi_.queued() > 0) {
        std::snprintf(text, sizeof text,
                      "%zu %s in the transmit FIFO but none goes out: the FIFO does not drain; "
                      "check the SSI's clock and its transmit path",
                      ssi_.queued(), ssi_.queued() == 1 ? "entry waits" : "entries wait");
    } else if (!ssi_.busy() && (status & sr_busy)) {
        std::snprintf(text, sizeof text,
                      "nothing is queued or on the wire, yet the busy bit stays set; check the "
                      "SSI controller");
    } else {
        std::snprintf(text, sizeof text, "%s",
                      never_changes ? "nothing is on the wire and nothing can start"
                                    : "the controller is not sending");
    }
    return text;
}

void Board::hung(const Access &a, bool never_changes)
{
    const bool room_wait = !(a.value & sr_room);
    char head[400];
    std::snprintf(
        head, sizeof head,
        "the SPI driver %s, polling bit %d of the SSI status register (0x%08llX), "
        "which reads 0x%08X and %s: ",
        room_wait ? "waits for room in the transmit FIFO" : "waits for the transfer to complete",
        room_wait ? 3 : 6, phys(window_ssi + status_offset), a.value,
        never_changes ? "can never change"
                      : ("has not moved a byte onto the wire for " +
                         format_seconds(a.t_ps - std::max(poll_since_, last_wire_ps_)) + " s")
                            .c_str());
    std::string text = head + hang_cause(a.value, never_changes) + last_progress();
    text += ". The driver has no time limit: on the board the program would spin here for ever";
    hang_ = Hang{a.t_ps, std::move(text)};
    end_run(EndReason::hang);
}

std::string Board::last_progress() const
{
    return last_program_line_.empty()
               ? "; no progress line of the program has reached its standard output yet"
               : "; the program's last progress line was \"" + last_program_line_ + "\"";
}

void Board::program_hung(const std::string &what)
{
    sync();
    hang_ = Hang{now(), what + last_progress()};
    end_run(EndReason::hang);
}

} // namespace sim
