// Board faults a run can play: each acts from a simulated time on and never
// clears. The board turns them on at their time; the models and the board's
// wiring read the set.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

enum class Fault : unsigned {
    ssi_busy_stuck,  // the SSI's busy bit never clears
    fifo_stuck,      // the transmit FIFO stops draining
    clock_gated,     // the SSI's clock-gate bit reads back set: its clock stops
    panel_absent,    // the bytes reach no panel
    dc_stuck_low,    // the panel's D/C line stays low
    dc_stuck_high,   // ... or high, whatever PB07 drives
    reset_stuck_low, // the panel's reset line never rises
};

struct FaultInfo {
    Fault fault;
    const char *name; // as the command line names it
    const char *what; // one line for --help
};
std::span<const FaultInfo> fault_table();
// nullptr for a name that is not in the table.
const FaultInfo *find_fault(std::string_view name);

struct ScheduledFault {
    Fault fault;
    uint64_t from_ps;
};

class FaultSet {
  public:
    bool on(Fault f) const { return (bits_ >> static_cast<unsigned>(f)) & 1; }
    void turn_on(Fault f) { bits_ |= 1u << static_cast<unsigned>(f); }

  private:
    unsigned bits_ = 0;
};

} // namespace sim
