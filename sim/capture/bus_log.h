// The bus as a panel-side protocol analyser prints it: one line per command
// with the time of its command byte, its name and its parameters decoded, the
// reset pulse with its length, a pause of a millisecond or more between two
// of them as a wait, each pulse of the panel's TE output, and the board's
// findings where they happen. A run of lines that say the same is one line,
// at the first one's time, ending in " xN", its count; a run of commands
// without parameters that an unknown one starts (bytes a stuck D/C line
// turns into commands) is one line with its counts.
//
//   0.350046 MADCTL 0xC0 (MY MX)
//   0.400113 CASET 8..231
//   0.400121 RAMWR 125440 bytes
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "capture/time_window.h"
#include "core/report.h"
#include "core/virtual_clock.h"

namespace sim {

class BusLog final : public WireProbe {
  public:
    BusLog(std::FILE *out, TimeWindow window) : out_(out), window_(window) {}

    void byte(uint8_t value, bool dc, uint64_t first_bit_ps, uint64_t last_bit_ps) override;
    void pin(uint32_t pin, bool level, uint64_t t_ps) override;
    void chip_select(bool, uint64_t) override {}
    void te(bool level, uint64_t t_ps, uint64_t until_ps) override;
    void finding(const Finding &f);

    // Writes the command still open at the end of the run.
    void finish(uint64_t t_ps);

    // The shortest pause shown as a wait.
    static constexpr uint64_t shortest_wait_ps = ps_per_ms;

  private:
    // A line made while a command is open, written after it.
    struct Held {
        uint64_t t;
        std::string text;
        bool te; // a TE pulse: written after a wait that comes before it
    };
    // A command with everything it received, or the reset pulse.
    struct Item {
        bool open = false;
        bool reset = false;
        int command = -1; // -1: data without a command
        uint64_t t = 0;
        uint64_t end = 0; // its last byte, or the reset release
        std::vector<uint8_t> params;
        uint64_t data_bytes = 0;
    };
    // A pause from the end of the last item to t shows as a wait.
    void wait_until(uint64_t t);
    void start(Item item);
    void close();
    std::string describe(const Item &item) const;
    void line(uint64_t t, std::string text);
    // A command with no byte after it; `unknown`: one the panel lacks.
    void bare_command(const Item &item, bool unknown);
    void end_run();
    void absorb(uint64_t t, bool unknown, uint64_t n = 1);
    void note(Held held);
    void write_held();

    std::FILE *out_;
    TimeWindow window_;
    Item item_;
    bool seen_ = false;
    uint64_t last_end_ = 0;
    uint64_t reset_fall_ = 0;
    bool in_reset_ = false;
    std::vector<Held> held_; // lines made while the open command runs
    std::vector<Held> late_; // TE pulses after the command's end, for after the wait
    // The last line, not yet written: repeats of it are counted.
    uint64_t line_t_ = 0;
    std::string line_text_;
    uint64_t line_count_ = 0;
    // Known commands without parameters, back to back, not yet written: a
    // row of run_from_known unlike ones (pixel bytes read as commands) starts
    // a run, as an unknown command does.
    static constexpr size_t run_from_known = 8;
    std::vector<Item> bare_;
    void write_bare();
    void put(uint64_t t, std::string text);
    // The run of commands without parameters under way, from an unknown one;
    // a known command is held back until the next shows it does not repeat
    // run_repeats times (a run of one command is written as such, with its
    // count).
    static constexpr uint64_t run_repeats = 64;
    struct Run {
        uint64_t count = 0, unknown = 0;
        uint64_t first_t = 0, last_t = 0;
        std::string first;
        bool held = false;
        Item known;
        uint64_t known_count = 0; // the held command's repeats, back to back
        uint64_t known_last_t = 0;
    } run_;
};

} // namespace sim
