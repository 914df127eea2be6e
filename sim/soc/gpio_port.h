// One GPIO port with write-one set/clear registers: interrupt, mask, pattern 1
// and pattern 0. A pin is a plain GPIO when its interrupt bit is 0 and its mask
// bit 1: pattern 1 then chooses input (1) or output (0), pattern 0 the level.
//
// The pin register reads each pin's level. A pin the board wires to another
// part's output reads that output while the pin is no output itself; the
// pin register is then a status, which changes as that output does.
#pragma once

#include <cstdint>
#include <string>

#include "core/bus.h"
#include "soc/gpio_regs.h"

namespace sim {

class GpioPort final : public BusDevice {
  public:
    enum class Mode { interrupt, input, output, function };

    // Where the port's pins lead: told of every level change.
    class Pins {
      public:
        // A store is about to change the port's state: what was sent on the
        // pins' old levels and modes goes out first.
        virtual void pins_changing() = 0;
        virtual void pin_changed(uint32_t pin, bool level) = 0;

      protected:
        ~Pins() = default;
    };

    // Outputs of other parts wired to the port's pins.
    class Inputs {
      public:
        // The level the wire carries at now.
        virtual bool input(uint32_t pin, uint64_t now) const = 0;
        // The first moment after now at which it changes if the program
        // does nothing meanwhile; BusDevice::never when it cannot.
        virtual uint64_t next_input_change(uint32_t pin, uint64_t now) const = 0;
        // What drives it ("the panel's TE output"), and why it stays still.
        virtual std::string input_name(uint32_t pin) const = 0;
        virtual std::string input_still(uint32_t pin) const = 0;

      protected:
        ~Inputs() = default;
    };

    // `name` as findings call it: "GPIO port B".
    GpioPort(Bus &bus, Pins &wiring, std::string name)
        : bus_(bus), wiring_(wiring), name_(std::move(name))
    {
    }

    uint32_t load(uint32_t offset, unsigned bytes) override;
    void store(uint32_t offset, unsigned bytes, uint32_t value) override;
    // Its registers hold its own state; a store that changes a pin says so
    // first. The pin register reads the pins' levels.
    bool self_contained(uint32_t offset) const override { return offset != gpio_reg::pin; }

    // The pin register changes by itself once a pin is wired to an output.
    bool is_status(uint32_t offset) const override
    {
        return offset == gpio_reg::pin && wired_ != 0;
    }
    uint64_t next_change(uint32_t offset, uint64_t now) const override;
    StuckPoll stuck_poll(uint32_t offset, uint32_t value, bool never_changes) const override;

    // The board wires pin to another part's output.
    void wire_input(uint32_t pin, const Inputs &inputs)
    {
        wired_ |= 1u << pin;
        inputs_ = &inputs;
    }

    Mode mode(uint32_t pin) const;
    // The level the pin drives as an output; an input reads high (the board
    // pulls its lines up).
    bool level(uint32_t pin) const;
    bool is_output(uint32_t pin) const { return mode(pin) == Mode::output; }

    // Straight to a state, for the "after initialisation" fixture.
    void preset_output(uint32_t pin, bool high);

  private:
    struct State {
        uint32_t intr, mask, pat1, pat0;
    };
    static bool level_of(const State &p, uint32_t pin);
    // Wired pins the program does not drive.
    uint32_t read_wires() const { return inputs_ ? wired_ & ~outputs() : 0; }
    uint32_t outputs() const { return ~pins_.intr & pins_.mask & ~pins_.pat1; }

    Bus &bus_;
    Pins &wiring_;
    const std::string name_;
    State pins_{gpio_reg::intr_reset, gpio_reg::mask_reset, gpio_reg::pat1_reset,
                gpio_reg::pat0_reset};
    uint32_t wired_ = 0;
    const Inputs *inputs_ = nullptr;
};

} // namespace sim
