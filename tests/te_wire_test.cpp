// A board that wires the panel's TE output to a port B pin: the pin
// register reads TE, a wait for its rise ends at the same read whether the
// board skips the polls or simulates each, a program that drives the pin
// fights the panel, and a wait for a TE that never comes is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xhal.h"
#include "xhal_reg.h"
#include "board/board.h"
#include "soc/gpio_regs.h"
#include "soc/soc_map.h"
#include "st7789.h"
#include "support/board_fixture.h"
#include "support/program_globals.h"

namespace {

constexpr uint32_t te_pin = 5, te_bit = 1u << te_pin;

sim::BoardConfig wired(bool exact_polls = false)
{
    sim::BoardConfig c;
    c.te_pin = int(te_pin);
    c.exact_polls = exact_polls;
    return c;
}

// A program that says its loop on the pin register does nothing else.
class SilentPinLoop final : public sim::ProgramView {
  public:
    bool poll_loop_is_silent(uint32_t window_offset) const override
    {
        return window_offset == sim::soc::gpio_port_b_base + sim::gpio_reg::pin;
    }
};
const SilentPinLoop silent;

const volatile uint32_t *pin_levels() { return xhal_block<uint32_t>(XHAL_GPIOB_OFFSET); }

void send(bool dc, uint8_t b)
{
    xhal_write(dc ? &xhgpiob->pat0_set : &xhgpiob->pat0_clear, ST7789_DC_MASK);
    XHAL_SPI_Transmit(&xhspi, &b, 1);
}

// As a driver waits for TE: a blanking under way passes, the next one is
// caught as it begins. The time of the read that saw it high.
uint64_t wait_for_rise()
{
    while (xhal_read(pin_levels()) & te_bit) {
    }
    while (!(xhal_read(pin_levels()) & te_bit)) {
    }
    return sim::Board::current().now();
}

TEST(TeWire, AWaitForTheRiseEndsAtTheSameReadWithPollsSkippedOrNot)
{
    // Refresh 0 starts as the preset turns the glass on at 1 s; TE rises as
    // each refresh's front porch begins, 12 + 320 lines of 49 us in.
    const uint64_t line = 49 * sim::ps_per_us, period = 344 * line;
    std::vector<uint64_t> seen[2], reads[2];
    for (const bool exact : {false, true}) {
        sim::Board b(wired(exact));
        b.preset_initialised(sim::ps_per_s);
        qtest::map_program_globals(b);
        b.polls().set_program_view(&silent);
        send(false, 0x35); // TEON
        for (int i = 0; i < 3; ++i) {
            const uint64_t t = wait_for_rise();
            const uint64_t into = (t - sim::ps_per_s) % period;
            EXPECT_GE(into, 332 * line);
            EXPECT_LT(into, 332 * line + b.config().access_ps) << "the first read after the rise";
            seen[exact].push_back(t);
            reads[exact].push_back(b.polls().main_status_reads());
            b.clock().sleep(3 * sim::ps_per_ms);
        }
        EXPECT_EQ(b.polls().skipped() > 0, !exact);
        EXPECT_EQ(b.report().violations(), 0u);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(reads[0], reads[1]) << "every skipped read is accounted";
}

TEST(TeWire, WithoutTheWireThePinRegisterIsNoStatus)
{
    sim::Board b;
    b.preset_initialised();
    uint32_t offset = 0;
    sim::BusDevice *gpio = b.bus().device_at(sim::soc::gpio_port_b_base, offset);
    ASSERT_NE(gpio, nullptr);
    EXPECT_FALSE(gpio->is_status(offset)) << "TE reaches no pin on this board";
}

class TeWireTest : public qtest::BoardTest {
  protected:
    TeWireTest() : BoardTest(wired()) {}
};

TEST_F(TeWireTest, AProgramThatDrivesTheTePinFightsThePanel)
{
    initialised();
    expect_violation("gpio.contention");
    XHAL_GPIO_SetAsGPIO(xhgpiob, te_pin, 0);
    ASSERT_EQ(board().report().count("gpio.contention"), 1u);
    const sim::Finding &f = board().report().findings().back();
    EXPECT_NE(f.text.find("the panel's TE output on PB05"), std::string::npos) << f.text;
}

TEST_F(TeWireTest, AWaitForATeThatNeverComesIsNamed)
{
    initialised();
    board().polls().set_program_view(&silent);
    board().run().program_line("ST7789_Init");
    try {
        wait_for_rise();
        FAIL() << "TE is off: it never rises";
    } catch (const sim::RunEnded &e) {
        EXPECT_EQ(e.reason, sim::EndReason::hang);
    }
    ASSERT_TRUE(board().run().hang());
    const std::string &text = board().run().hang()->text;
    for (const char *says : {"the panel's TE output on PB05", "bit 5", "can never change",
                             "TE is off: the panel drives it only after TEON"})
        EXPECT_NE(text.find(says), std::string::npos) << "'" << says << "' in: " << text;
}

} // namespace
