// The span of simulated time a recording covers, both ends included.
#pragma once

#include <cstdint>

namespace sim {

struct TimeWindow {
    uint64_t from_ps = 0;
    uint64_t to_ps = UINT64_MAX;

    bool contains(uint64_t t) const { return t >= from_ps && t <= to_ps; }
    bool bounded() const { return from_ps != 0 || to_ps != UINT64_MAX; }
};

} // namespace sim
