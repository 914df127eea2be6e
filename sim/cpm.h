// Clock controller: only the clock-gate word is modelled.
#pragma once

#include <cstdint>

namespace sim {

class Board;

class Cpm {
  public:
    static constexpr uint32_t gate_offset = 0x20;
    static constexpr uint32_t ssi_gate = 1u << 19;
    // Bit 19 set among others: the SSI is stopped until the program ungates it.
    static constexpr uint32_t power_on_gate = 0x07FFFF80;

    explicit Cpm(Board &board) : board_(board) {}

    uint32_t load(uint32_t offset);
    void store(uint32_t offset, uint32_t value);

    bool ssi_gated() const { return (gate_ & ssi_gate) != 0; }
    uint32_t gate() const { return gate_; }
    void set_gate(uint32_t value) { gate_ = value; }

  private:
    Board &board_;
    uint32_t gate_ = power_on_gate;
};

} // namespace sim
