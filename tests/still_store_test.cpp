// Stores that change nothing (the driver's write-backs of its control
// registers, a D/C store at the level the pin has) skip their device once it
// has said so: they must still cost their time, reach the records, and go
// to the device again as soon as something may make them do something.
#include <gtest/gtest.h>

#include "xhal.h"
#include "xhal_reg.h"
#include "support/board_fixture.h"
#include "support/program_globals.h"

namespace {

using qtest::BoardTest;

volatile uint32_t *ssi_cr0() { return &xhspi.regs->control0; }
void write_back(volatile uint32_t *reg) { xhal_write(reg, xhal_read(reg)); }

sim::BoardConfig quiet_board(std::vector<sim::ScheduledFault> faults = {})
{
    sim::BoardConfig c; // nothing recorded: the bus's plain path
    c.faults = std::move(faults);
    return c;
}

class StillStore : public BoardTest {
  protected:
    StillStore() : BoardTest(quiet_board()) {}
    void SetUp() override { initialised(); }
};

TEST_F(StillStore, AWriteBackAfterTheClockGateClosedIsAGatedStore)
{
    expect_violation("ssi.gated");
    write_back(ssi_cr0());
    write_back(ssi_cr0()); // the second one the bus keeps from the SSI
    xhal_modify(xhal_clock_gate(), XHAL_CLKGATE_SSI, XHAL_CLKGATE_SSI);
    const size_t before = board().report().count("ssi.gated");
    xhal_write(ssi_cr0(), board().ssi().control0());
    EXPECT_EQ(board().report().count("ssi.gated"), before + 1);
}

TEST_F(StillStore, AnotherValueBetweenTwoWriteBacksReachesTheSsiBoth)
{
    const uint32_t on = board().ssi().control0();
    write_back(ssi_cr0());
    write_back(ssi_cr0());
    xhal_write(ssi_cr0(), on & ~XHAL_SPI_CR0_ENABLE);
    EXPECT_FALSE(board().ssi().running());
    xhal_write(ssi_cr0(), on);
    EXPECT_TRUE(board().ssi().running());
}

TEST_F(StillStore, EachCostsItsAccessTime)
{
    const uint64_t access = sim::BoardConfig{}.access_ps;
    for (int i = 0; i < 3; ++i) {
        const uint64_t t = board().now();
        xhal_write(ssi_cr0(), board().ssi().control0());
        xhal_write(&xhgpiob->pat0_set, 0x80u); // D/C already high
        EXPECT_EQ(board().now(), t + 2 * access) << "round " << i;
    }
}

TEST_F(StillStore, APinSetDirectlyMakesTheSameStoreChangeItAgain)
{
    xhal_write(&xhgpiob->pat0_set, 0x80u);
    xhal_write(&xhgpiob->pat0_set, 0x80u);
    board().gpio().preset_output(7, false);
    xhal_write(&xhgpiob->pat0_set, 0x80u);
    EXPECT_TRUE(board().gpio().level(7));
}

// The fixture's default board records every access.
class StillStoreRecorded : public BoardTest {
  protected:
    void SetUp() override { initialised(); }
};

TEST_F(StillStoreRecorded, EveryWriteBackIsInTheRecordsAtItsTime)
{
    std::vector<uint64_t> times;
    for (int i = 0; i < 4; ++i) {
        xhal_write(ssi_cr0(), board().ssi().control0());
        times.push_back(board().now());
    }
    board().settle();
    std::vector<uint64_t> seen;
    for (const sim::Access &a : board().records().accesses()) {
        if (a.store && a.offset == qtest::ssi_cr0)
            seen.push_back(a.t_ps);
    }
    EXPECT_EQ(seen, times);
}

class StillStoreFault : public BoardTest {
  protected:
    static constexpr uint64_t gate_at = 2 * sim::ps_per_s;
    StillStoreFault() : BoardTest(quiet_board({{sim::Fault::clock_gated, gate_at}})) {}
    void SetUp() override { initialised(); }
};

TEST_F(StillStoreFault, AWriteBackAfterTheClockGatedFaultIsAGatedStore)
{
    expect_violation("ssi.gated");
    write_back(ssi_cr0());
    write_back(ssi_cr0());
    ASSERT_LT(board().now(), gate_at);
    board().clock().sleep(gate_at - board().now());
    xhal_write(ssi_cr0(), board().ssi().control0());
    EXPECT_EQ(board().report().count("ssi.gated"), 1u);
}

} // namespace
