// A virtual board for one test, with the program's register globals pointing
// into it, and helpers to read what reached the bus and the wire.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "soc/soc_map.h"

namespace qtest {

// One SPI transfer as the panel received it: a busy period of the SSI.
struct Transfer {
    bool dc;
    std::vector<uint8_t> bytes;
    bool operator==(const Transfer &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Transfer &t);

// Expected transfers, written like the panel's datasheet: cmd(0x2A),
// data({0x00, 0x10, ...}).
Transfer cmd(uint8_t c);
Transfer data(std::vector<uint8_t> bytes);

// One address window on the bus (CASET, RASET, RAMWR with their data) and
// the data transfers that followed it.
struct WindowWrite {
    uint16_t x0, y0, x1, y1;
    std::vector<Transfer> data;
};
// Splits transfers into window writes; anything else fails the calling test.
std::vector<WindowWrite> window_writes(const std::vector<Transfer> &t);
// A 16-bit value sent high byte first, at b[i].
inline uint16_t be16(const std::vector<uint8_t> &b, size_t i)
{
    return uint16_t(b[i] << 8 | b[i + 1]);
}

// Window offsets of the blocks, as tests name them.
inline constexpr uint32_t gpiob = sim::soc::gpio_port_b_base;
inline constexpr uint32_t ssi = sim::soc::ssi_base;
inline constexpr uint32_t ssi_fifo = ssi + 0x00;
inline constexpr uint32_t ssi_cr0 = ssi + 0x04;
inline constexpr uint32_t ssi_cr1 = ssi + 0x08;
inline constexpr uint32_t ssi_sr = ssi + 0x0C;
inline constexpr uint32_t ssi_div = ssi + 0x18;

class BoardTest : public ::testing::Test {
  protected:
    BoardTest();
    explicit BoardTest(const sim::BoardConfig &config);
    void TearDown() override;

    sim::Board &board() { return *board_; }
    sim::Panel &panel() { return board_->panel(); }

    // Models in the state the start-up leaves, program globals pointing at
    // the window, records cleared.
    void initialised();
    // Points xhmem, xhgpiob and xhspi at the board, as start-up does.
    void map_program_globals();

    // Lets the SSI finish everything queued.
    void drain();
    // Transfers since the records were last cleared.
    std::vector<Transfer> transfers();
    // Accesses within [from, from + size) of the window, in order.
    std::vector<sim::Access> accesses_in(uint32_t from, uint32_t size);

    // A violation this test provokes on purpose; any other fails it.
    void expect_violation(const std::string &code) { expected_.insert(code); }

  private:
    std::unique_ptr<sim::Board> board_;
    std::set<std::string> expected_;
};

// The program's own main, run in-process on the current board until it
// returns or the board ends the run.
struct ProgramRun {
    bool returned = false; // false: the board ended it (deadline or hang)
    int status = 0;
    sim::EndReason reason = sim::EndReason::deadline;
    std::string out; // its standard output
};
ProgramRun run_program(const std::vector<std::string> &args);
// While run_program runs: what the program has written to stdout so far.
std::string stdout_so_far();

} // namespace qtest
