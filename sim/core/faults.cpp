/*
 * Holds one constant table that ties each fault to its name and help line, and serves it whole for
 * listing or searched by name.
 */
#include "core/faults.h"

namespace sim {

namespace {
constexpr FaultInfo table[] = {
    {Fault::ssi_busy_stuck, "ssi-busy-stuck", "the SSI's busy bit never clears"},
    {Fault::fifo_stuck, "fifo-stuck", "the SSI's transmit FIFO stops draining"},
    {Fault::clock_gated, "clock-gated",
     "the clock-gate word's SSI bit comes back set: the controller's clock stops"},
    {Fault::panel_absent, "panel-absent", "the bytes reach no panel"},
    {Fault::dc_stuck_low, "dc-stuck-low", "the panel's D/C line stays low whatever PB07 drives"},
    {Fault::dc_stuck_high, "dc-stuck-high", "the panel's D/C line stays high whatever PB07 drives"},
    {Fault::reset_stuck_low, "reset-stuck-low", "the panel's reset line never rises"},
};
} // namespace

// The span views static storage, so it and the pointers find_fault returns stay valid for the
// whole run.
std::span<const FaultInfo> fault_table() { return table; }

const FaultInfo *find_fault(std::string_view name)
{
    // Compares whole names, case included: "fifo" does not find "fifo-stuck".
    for (const FaultInfo &f : table) {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

} // namespace sim
