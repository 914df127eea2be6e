// The board faults a run plays, each turned on at its time and never off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/faults.h"

namespace sim {

class FaultSchedule {
  public:
    explicit FaultSchedule(std::vector<ScheduledFault> faults);

    // The faults in force.
    const FaultSet &in_force() const { return in_force_; }
    // When the next one falls due; UINT64_MAX: none is pending.
    uint64_t next_ps() const { return next_ps_; }
    // The next fault due at or before now, taken out of the schedule (not
    // yet in force: the caller brings the board up to its time first, then
    // turns it on). False when none is due.
    bool take_due(uint64_t now, ScheduledFault &out);
    // The faults not yet due, by time.
    std::span<const ScheduledFault> pending() const { return std::span(pending_).subspan(next_); }
    // In force from now on; false if it already was.
    bool turn_on(Fault fault);

  private:
    std::vector<ScheduledFault> pending_; // by time
    size_t next_ = 0;
    uint64_t next_ps_ = UINT64_MAX;
    FaultSet in_force_;
};

} // namespace sim
