// The board's wiring: the SoC's blocks on the register bus, and the ST7789
// panel on the SSI's outputs and two pins of GPIO port B, as one
// description says. The panel's TE output reaches no SoC pin on this
// board; a board that wires it to a port B pin can be had (BoardConfig::
// te_pin). The wiring faults act here, on the wires.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bus.h"
#include "core/faults.h"
#include "panel/st7789_panel.h"
#include "soc/clock_gate.h"
#include "soc/gpio_port.h"
#include "soc/ssi.h"

namespace sim {

class BoardRecords;
class Report;
struct BoardConfig;

// The panel's lines on port B.
inline constexpr uint32_t pin_dc = 7;     // PB07: low command, high data
inline constexpr uint32_t pin_reset = 10; // PB10: low holds the panel in reset

class BoardWiring final : private GpioPort::Pins, private GpioPort::Inputs, private Ssi::Wiring {
  public:
    BoardWiring(const BoardConfig &config, Bus &bus, Report &report, const FaultSet &faults,
                BoardRecords &records);

    ClockGate &clock_gate() { return clock_gate_; }
    GpioPort &gpio() { return gpio_; }
    Ssi &ssi() { return ssi_; }
    Panel &panel() { return panel_; }

    // A fault came into force at t: what it does to the wires at once.
    void fault_on(Fault fault, uint64_t t);

    // Bytes that have left the SSI so far, and when the last one did.
    uint64_t wire_bytes()
    {
        bus_.settle();
        ssi_.deliver();
        return wire_bytes_;
    }
    // Whether or not they have reached the panel yet.
    uint64_t last_wire_ps() const { return std::max(last_wire_ps_, ssi_.last_byte_ps()); }

    // Pins as the start-up leaves them (outputs, reset high), for the fixture.
    void preset_initialised(uint64_t t);

  private:
    void pins_changing() override { ssi_.deliver(); }
    void pin_changed(uint32_t pin, bool level) override;
    void wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t byte_ps) override;
    void chip_select(bool active, uint64_t t) override;
    void wire_periods(const Periods &p) override;
    // No probe, trace, record, fault or misconfigured pin looks at the
    // bytes one by one: they go to the panel as they are.
    bool plain_wires() const;
    // The TE wire, where there is one.
    bool input(uint32_t pin, uint64_t now) const override;
    uint64_t next_input_change(uint32_t pin, uint64_t now) const override;
    std::string input_name(uint32_t pin) const override;
    std::string input_still(uint32_t pin) const override;
    void wire_byte(uint8_t value, bool driven, uint64_t t);
    // The D/C level the panel samples when PB07 drives `driven`.
    bool dc_line(bool driven) const;
    // PB07 drives one level, the panel's D/C line stays at the other.
    void dc_stuck(bool line, uint64_t t);
    // The first sign of an injected wiring fault, once.
    void wiring_fault(Fault fault, uint64_t t, const char *code, std::string_view text);

    Bus &bus_;
    Report &report_;
    const FaultSet &faults_;
    BoardRecords &records_;
    FaultSet faults_seen_; // wiring faults already reported
    ClockGate clock_gate_;
    GpioPort gpio_;
    Ssi ssi_;
    Panel panel_;
    uint64_t wire_bytes_ = 0;
    uint64_t last_wire_ps_ = 0;
};

} // namespace sim
