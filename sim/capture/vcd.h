// A Value Change Dump of the panel's wires, as a logic analyser on the
// panel's connector records them: SCK, MOSI, D/C, RESET, CS (the SSI's
// chip-select output, active low) and TE (the panel's tearing-effect
// output). Bits go out in SPI mode 0, most
// significant first: MOSI changes as SCK falls and is sampled as it rises.
//
// A byte is in the capture when all its bits are in its time window.
// Bytes reach the probe when their last bit has left, after the pin changes
// made while they were shifting, so events wait in a short queue that is
// written out in time order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "core/virtual_clock.h"

#include "board/board.h"
#include "capture/time_window.h"

namespace sim {

class VcdWriter final : public WireProbe {
  public:
    // Levels of the port pins when the writer starts; `bit_ps` is one SPI
    // clock.
    struct Levels {
        bool dc, reset;
    };
    // Without a bounded window the capture covers the start-up: from the
    // beginning up to the first RAMWR the program sent (by the D/C level
    // PB07 drives, whatever the panel's line does) and the first KiB of its
    // data, and never past the first simulated second.
    VcdWriter(std::FILE *out, uint64_t bit_ps, Levels levels, TimeWindow window);
    ~VcdWriter();

    void byte(uint8_t value, bool dc, uint64_t first_bit_ps, uint64_t last_bit_ps) override;
    void pin(uint32_t pin, bool level, uint64_t t_ps) override;
    void chip_select(bool active, uint64_t t_ps) override;
    void te(bool level, uint64_t t_ps, uint64_t) override { add(t_ps, te_wire, level); }

    // Writes what is queued, up to `t_ps` (the end of the run).
    void finish(uint64_t t_ps);

    // The start-up capture's length: the data of the first memory write
    // that it keeps, and its end at the latest.
    static constexpr int64_t startup_data_bytes = 1024;
    static constexpr uint64_t startup_end_ps = ps_per_s;

  private:
    enum Signal : uint8_t { sck, mosi, dc, reset, cs, te_wire, signals };
    struct Event {
        uint64_t t;
        Signal signal;
        bool level;
    };
    void add(uint64_t t, Signal s, bool level);
    void drain(uint64_t up_to);
    void emit(const Event &e);
    void header();
    void watch_startup(uint64_t first_bit_ps, uint64_t last_bit_ps);

    std::FILE *out_;
    const uint64_t bit_ps_;
    uint64_t unit_ps_; // the timescale
    TimeWindow window_;
    const bool startup_;
    std::deque<Event> queue_;
    bool written_[signals]; // levels as last written
    bool started_ = false;
    uint64_t last_t_ = UINT64_MAX;
    bool finished_ = false;

    // Start-up capture: the level PB07 drives, and the data bytes after the
    // first RAMWR (-1: none yet).
    bool driven_dc_;
    int64_t ramwr_data_ = -1;
};

} // namespace sim
