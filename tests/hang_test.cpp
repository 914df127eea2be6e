// Hang diagnosis: a status poll that can no longer end is named, with the
// register, the bit, the driver step, the cause and the last progress line,
// and a slow controller that still moves bytes is never called hung.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "xhal.h"
#include "xhal_reg.h"
#include "support/board_fixture.h"
#include "host/in_process/program_view.h"
#include "support/program_globals.h"

namespace {

sim::BoardConfig config_with(std::vector<sim::ScheduledFault> faults, uint64_t spi_hz = 50000000,
                             uint64_t hang_after_ps = sim::ps_per_s)
{
    sim::BoardConfig c;
    c.record = true;
    c.faults = std::move(faults);
    c.spi_hz = spi_hz;
    c.hang_after_ps = hang_after_ps;
    return c;
}

struct HangCase {
    const char *name;
    std::vector<sim::ScheduledFault> faults; // from just after the set-up
    std::function<void()> setup;             // before the transfer
    uint32_t bytes;                          // of the transfer that hangs
    const char *violation;                   // provoked on the way, or nullptr
    std::vector<std::string> says;
};

alignas(4) uint8_t buffer[4096];

constexpr uint64_t span = 50 * sim::ps_per_ms;
constexpr uint64_t faults_from = sim::ps_per_s + sim::ps_per_ms;

std::vector<sim::ScheduledFault> from_set_up(std::vector<sim::ScheduledFault> f)
{
    for (sim::ScheduledFault &s : f)
        s.from_ps = faults_from;
    return f;
}

// Each case twice: without a wait callback the poll that can never end is
// named at its second read; with one (which could end the loop) only the
// span without a byte on the wire counts.
class Hang : public qtest::BoardTest,
             public testing::WithParamInterface<std::tuple<HangCase, bool>> {
  protected:
    Hang() : BoardTest(config_with(from_set_up(std::get<0>(GetParam()).faults), 50000000, span)) {}
    void SetUp() override
    {
        initialised();
        board().polls().set_program_view(&sim::in_process_program_view());
        // In a memory write, so the bytes that do go out land as pixels.
        const uint8_t ramwr = 0x2C;
        xhal_write(&xhgpiob->pat0_clear, 0x80u);
        XHAL_SPI_Transmit(&xhspi, &ramwr, 1);
        xhal_write(&xhgpiob->pat0_set, 0x80u);
        board().clock().sleep(faults_from - board().now());
        board().records().clear();
        if (std::get<1>(GetParam()))
            xhspi.wait_cb = [](XhalSpiHandle *) { return 0; };
    }
};

TEST_P(Hang, IsNamedWithItsCauseAtItsTime)
{
    const auto &[c, with_callback] = GetParam();
    if (c.violation)
        expect_violation(c.violation);
    board().run().program_line("ST7789_Init");
    c.setup();
    try {
        XHAL_SPI_Transmit(&xhspi, buffer, c.bytes);
        FAIL() << "the transfer cannot complete";
    } catch (const sim::RunEnded &e) {
        EXPECT_EQ(e.reason, sim::EndReason::hang);
    }
    ASSERT_TRUE(board().run().hang());
    const sim::Hang &h = *board().run().hang();
    for (const std::string &s : c.says)
        EXPECT_NE(h.text.find(s), std::string::npos) << "'" << s << "' in: " << h.text;
    EXPECT_NE(h.text.find("0x1004300C"), std::string::npos) << "names the status register";
    EXPECT_NE(h.text.find("last progress line was \"ST7789_Init\""), std::string::npos);

    // The hang is the last access, a status read; its run of identical
    // reads began after the last byte left.
    const auto &acc = board().records().accesses();
    ASSERT_GE(acc.size(), 2u);
    const sim::Access &last = acc.back();
    EXPECT_EQ(last.offset, qtest::ssi_sr);
    EXPECT_EQ(h.t_ps, last.t_ps);
    if (!with_callback) {
        EXPECT_NE(h.text.find("can never change"), std::string::npos) << h.text;
        const sim::Access &before = acc[acc.size() - 2];
        EXPECT_EQ(before.offset, qtest::ssi_sr) << "the second read of the same status";
        EXPECT_EQ(before.value, last.value);
        return;
    }
    EXPECT_NE(h.text.find("has not moved a byte onto the wire for 0.050000 s"), std::string::npos)
        << h.text;
    uint64_t quiet_since = board().records().wire().empty() ? 0 : board().records().wire().back().t_ps;
    for (const sim::Access &a : acc) {
        if (!a.store && a.offset == qtest::ssi_sr && a.value == last.value &&
            a.t_ps >= quiet_since) {
            quiet_since = a.t_ps;
            break;
        }
    }
    EXPECT_GE(h.t_ps, quiet_since + span);
    EXPECT_LT(h.t_ps, quiet_since + span + board().config().access_ps);
}

const HangCase hang_cases[] = {
    {"busy_stuck",
     {{sim::Fault::ssi_busy_stuck, 0}},
     [] {},
     3,
     nullptr,
     {"waits for the transfer to complete", "bit 6", "busy bit stays set"}},
    {"fifo_stuck_short",
     {{sim::Fault::fifo_stuck, 0}},
     [] {},
     1,
     nullptr,
     {"waits for the transfer to complete", "1 entry waits", "does not drain"}},
    {"fifo_stuck_long",
     {{sim::Fault::fifo_stuck, 0}},
     [] {},
     1000,
     nullptr,
     {"waits for room in the transmit FIFO", "bit 3", "128 entries wait"}},
    {"clock_gated",
     {{sim::Fault::clock_gated, 0}},
     [] {},
     1000,
     "ssi.gated",
     {"waits for room in the transmit FIFO", "bit 19 of the clock-gate word (0x10000020)"}},
    {"disabled_with_entries_queued",
     {},
     [] {
         for (int i = 0; i < 10; ++i)
             xhal_write(&xhspi.regs->fifo.w8, uint8_t(i));
         xhal_modify(&xhspi.regs->control0, XHAL_SPI_CR0_ENABLE, 0);
     },
     0,
     "ssi.disabled-while-busy",
     {"waits for the transfer to complete", "bit 15 of control register 0 (0x10043004)"}},
};

INSTANTIATE_TEST_SUITE_P(Faults, Hang,
                         testing::Combine(testing::ValuesIn(hang_cases), testing::Bool()),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_with_wait_callback" : "");
                         });

// At 1 kHz a byte takes 8 ms: a span longer than that never fires while
// bytes flow, a shorter one does.
TEST(HangSpan, CountsFromTheLastByteOnTheWire)
{
    for (const uint64_t span_ms : {7, 9}) {
        sim::Board b(config_with({}, 1000, span_ms * sim::ps_per_ms));
        b.preset_initialised();
        qtest::map_program_globals(b);
        bool hung = false;
        try {
            XHAL_SPI_Transmit(&xhspi, buffer, 3);
        } catch (const sim::RunEnded &e) {
            hung = e.reason == sim::EndReason::hang;
        }
        EXPECT_EQ(hung, span_ms < 8) << span_ms << " ms";
        EXPECT_EQ(b.wiring().wire_bytes(), hung ? 0u : 3u) << span_ms << " ms";
    }
}

} // namespace
