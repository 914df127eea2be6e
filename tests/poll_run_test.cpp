// A run of polls is identical status reads with no other access between
// them. When nothing records or traces, the bus tells the poll watch of no
// other load or store, only how many there were: an access between two
// reads must still end the run, and the reads then are never skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "board/board.h"
#include "host/in_process/program_view.h"
#include "support/program_globals.h"
#include "xhal.h"
#include "xhal_reg.h"

namespace {

struct Between {
    const char *name;
    std::function<void()> access; // made between two status reads; empty: none
};

void PrintTo(const Between &b, std::ostream *os) { *os << b.name; }

class PollRun : public testing::TestWithParam<Between> {};

TEST_P(PollRun, AnAccessBetweenTwoReadsEndsIt)
{
    const Between &b = GetParam();
    sim::BoardConfig config;
    config.spi_hz = 100000; // 80 us a byte: the reads below all find it busy
    sim::Board board(config);
    board.polls().set_program_view(&sim::in_process_program_view());
    board.preset_initialised();
    qtest::map_program_globals(board);
    ASSERT_FALSE(board.bus().recording());

    for (int i = 0; i < 16; ++i)
        xhal_write(&xhspi.regs->fifo.w8, uint8_t(i));
    if (!b.access) {
        // The second read skips to just before the status changes.
        xhal_read(&xhspi.regs->status);
        xhal_read(&xhspi.regs->status);
        EXPECT_GT(board.polls().skipped(), 0u);
        return;
    }
    for (int i = 0; i < 20; ++i) {
        xhal_read(&xhspi.regs->status);
        b.access();
    }
    EXPECT_EQ(board.polls().skipped(), 0u) << "polls skipped across a " << b.name;
    // Two reads in a row are a poll again, whatever came before.
    xhal_read(&xhspi.regs->status);
    xhal_read(&xhspi.regs->status);
    EXPECT_GT(board.polls().skipped(), 0u);
    board.clock().sleep(100 * sim::ps_per_ms);
    EXPECT_TRUE(board.report().findings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, PollRun,
    testing::Values(
        Between{"nothing", {}}, Between{"control_load", [] { xhal_read(&xhspi.regs->control0); }},
        Between{"unchanged_control_store", [] { xhal_modify(&xhspi.regs->control1, 0, 0); }},
        Between{"gpio_store_changing_no_pin", [] { xhal_write(&xhgpiob->pat0_set, uint32_t{0}); }}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
