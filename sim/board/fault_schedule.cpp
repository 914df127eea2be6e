/*
 * Hands out faults in time order by moving an index over a sorted list, with the next due time
 * cached for cheap tests before accesses.
 */
#include "board/fault_schedule.h"

#include <algorithm>

namespace sim {

FaultSchedule::FaultSchedule(std::vector<ScheduledFault> faults) : pending_(std::move(faults))
{
    // Stable, so faults set for the same time come out in the order they were configured.
    std::stable_sort(
        pending_.begin(), pending_.end(),
        [](const ScheduledFault &a, const ScheduledFault &b) { return a.from_ps < b.from_ps; });
    next_ps_ = pending_.empty() ? UINT64_MAX : pending_.front().from_ps;
}

bool FaultSchedule::take_due(uint64_t now, ScheduledFault &out)
{
    if (next_ >= pending_.size() || pending_[next_].from_ps > now)
        return false;
    out = pending_[next_++];
    next_ps_ = next_ < pending_.size() ? pending_[next_].from_ps : UINT64_MAX;
    return true;
}

bool FaultSchedule::turn_on(Fault fault)
{
    if (in_force_.on(fault))
        return false;
    in_force_.turn_on(fault);
    return true;
}

} // namespace sim
