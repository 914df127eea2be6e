// A bar chart of the top functions of a profile: one bar a function, its
// share of the run written beside it.
#pragma once

#include <string>
#include <vector>

#include "show/caption.h"
#include "show/glass.h"

namespace sim {

struct ChartBar {
    std::string label;
    double share; // 0 to 1
};

// The first `most` bars (the caller sorts them), under a title.
Image profile_chart(const std::string &title, const std::vector<ChartBar> &bars,
                    const CaptionFont &font, size_t most = 16);

} // namespace sim
