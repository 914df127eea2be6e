// One GPIO port with write-one set/clear registers: interrupt, mask, pattern 1
// and pattern 0. A pin is a plain GPIO when its interrupt bit is 0 and its mask
// bit 1: pattern 1 then chooses input (1) or output (0), pattern 0 the level.
#pragma once

#include <cstdint>

namespace sim {

class Board;

class Gpio {
  public:
    enum class Mode { interrupt, input, output, function };

    explicit Gpio(Board &board) : board_(board) {}

    uint32_t load(uint32_t offset);
    void store(uint32_t offset, uint32_t value);

    Mode mode(uint32_t pin) const;
    // The level the pin drives as an output; an input reads high (the board
    // pulls its lines up).
    bool level(uint32_t pin) const;
    bool is_output(uint32_t pin) const { return mode(pin) == Mode::output; }

    // Straight to a state, for the "after initialisation" fixture.
    void preset_output(uint32_t pin, bool high);

  private:
    struct Pins {
        uint32_t intr, mask, pat1, pat0;
    };
    static bool level_of(const Pins &p, uint32_t pin);

    Board &board_;
    // Power-on: every pin a GPIO input.
    Pins pins_{0, ~0u, ~0u, 0};
};

} // namespace sim
