// Clock controller: only the clock-gate word is modelled.
//
// The models keep their own copies of the register offsets and bits instead
// of sharing the driver's headers: a checker that shares the driver's
// constants would share its mistakes.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/faults.h"

namespace sim {

class ClockGate final : public BusDevice {
  public:
    static constexpr uint32_t gate_offset = 0x20;
    static constexpr uint32_t ssi_gate = 1u << 19;
    // Bit 19 set among others: the SSI is stopped until the program ungates it.
    static constexpr uint32_t power_on_gate = 0x07FFFF80;

    static constexpr uint32_t block_size = 0x100;

    ClockGate(Bus &bus, const FaultSet &faults) : bus_(bus), faults_(faults) {}

    uint32_t load(uint32_t offset, unsigned bytes) override;
    void store(uint32_t offset, unsigned bytes, uint32_t value) override;

    bool ssi_gated() const { return (gate() & ssi_gate) != 0; }
    // The word as it reads back: a clock-gated fault holds the SSI's bit set.
    uint32_t gate() const { return faults_.on(Fault::clock_gated) ? gate_ | ssi_gate : gate_; }
    void set_gate(uint32_t value) { gate_ = value; }

  private:
    Bus &bus_;
    const FaultSet &faults_;
    uint32_t gate_ = power_on_gate;
};

} // namespace sim
