// Clock controller: only the clock-gate word is modelled (clock_gate_regs.h).
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/faults.h"
#include "soc/clock_gate_regs.h"

namespace sim {

class ClockGate final : public BusDevice {
  public:
    ClockGate(Bus &bus, const FaultSet &faults) : bus_(bus), faults_(faults) {}

    uint32_t load(uint32_t offset, unsigned bytes) override;
    void store(uint32_t offset, unsigned bytes, uint32_t value) override;
    // The gate stops or starts the SSI from the access on; nothing the SSI
    // sent before depends on it.
    bool self_contained(uint32_t offset) const override
    {
        (void)offset;
        return true;
    }

    bool ssi_gated() const { return (gate() & cpm_reg::gate_ssi) != 0; }
    // The word as it reads back: a clock-gated fault holds the SSI's bit set.
    uint32_t gate() const
    {
        return faults_.on(Fault::clock_gated) ? gate_ | cpm_reg::gate_ssi : gate_;
    }
    void set_gate(uint32_t value)
    {
        bus_.forget_still(); // an SSI store may do something else now
        gate_ = value;
    }

  private:
    Bus &bus_;
    const FaultSet &faults_;
    uint32_t gate_ = cpm_reg::gate_reset;
};

} // namespace sim
