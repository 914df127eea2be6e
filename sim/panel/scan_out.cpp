#include "panel/scan_out.h"

namespace sim {

void ScanOut::sync(bool showing, bool te_on, uint64_t t)
{
    te_on_ = te_on;
    if (registers_ == timeline_.timing() && showing == timeline_.on())
        return;
    // A frame held for a moment before t is taken as it stood.
    eye_.settle(t);
    timeline_.set_timing(registers_, t);
    timeline_.set_on(showing, t);
    eye_.timeline_changed();
}

void ScanOut::wrote_column(int first, size_t n, uint64_t t, uint64_t step, int dir)
{
    const int row = first / scan_columns;
    for (size_t k = 0; k < n; ++k)
        tears_.row(row + dir * int(k), t + k * step, t + k * step);
}

} // namespace sim
