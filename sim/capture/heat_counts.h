// How many times each frame-memory pixel was written within a time window.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/time_window.h"
#include "panel/st7789_panel.h"

namespace sim {

class HeatCounts final : public Panel::Watcher {
  public:
    explicit HeatCounts(TimeWindow window)
        : window_(window), counts_(size_t(Panel::width) * Panel::height, 0)
    {
    }

    void stored(int index, uint64_t t) override
    {
        if (window_.contains(t))
            ++counts_[index];
    }

    // Per frame-memory pixel, row * Panel::width + column.
    const std::vector<uint32_t> &counts() const { return counts_; }
    const TimeWindow &window() const { return window_; }

  private:
    TimeWindow window_;
    std::vector<uint32_t> counts_;
};

} // namespace sim
