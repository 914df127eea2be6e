// The virtual board's own checks: each model flags the protocol faults it is
// there to catch, and the clock and threads behave deterministically.
#include <gtest/gtest.h>

#include <functional>

#include "xhal.h"
#include "xhal_reg.h"
#include "show/glass.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;

// Raw panel traffic, below the driver.
void pin(uint32_t reg_offset, uint32_t mask)
{
    xhal_write(reinterpret_cast<volatile uint32_t *>(reinterpret_cast<volatile uint8_t *>(xhgpiob) +
                                                     reg_offset),
               mask);
}
void byte(bool dc, uint8_t b)
{
    pin(dc ? 0x44 : 0x48, 0x80);
    XHAL_SPI_Transmit(&xhspi, &b, 1);
}
void command(uint8_t c) { byte(false, c); }
void param(uint8_t d) { byte(true, d); }
void sleep_ms(uint64_t ms) { sim::Board::current().clock().sleep(ms * sim::ps_per_ms); }

struct FaultCase {
    const char *name;
    std::function<void()> provoke;
    const char *code;
    sim::Severity severity;
};
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class ModelFault : public BoardTest, public testing::WithParamInterface<FaultCase> {
  protected:
    // In a memory write, so raw SSI traffic lands as pixels.
    void SetUp() override
    {
        initialised();
        command(0x2C);
        pin(0x44, 0x80);
    }
};

TEST_P(ModelFault, IsReportedOnceWithItsCode)
{
    const FaultCase &c = GetParam();
    if (c.severity == sim::Severity::violation)
        expect_violation(c.code);
    c.provoke();
    drain();
    EXPECT_EQ(board().report().count(c.code), 1u);
    size_t others = 0;
    for (const sim::Finding &f : board().report().findings())
        others += f.code != c.code;
    EXPECT_EQ(others, 0u) << "nothing else is reported";
}

const FaultCase fault_cases[] = {
    {"byte_in_reset",
     [] {
         pin(0x48, 0x400);
         command(0x00);
     },
     "panel.byte-in-reset", sim::Severity::violation},
    {"short_reset_pulse",
     [] {
         pin(0x48, 0x400);
         pin(0x44, 0x400);
     },
     "panel.reset-glitch", sim::Severity::violation},
    {"command_soon_after_reset",
     [] {
         pin(0x48, 0x400);
         sleep_ms(1);
         pin(0x44, 0x400);
         sleep_ms(100);
         command(0x00);
     },
     "panel.command-after-reset", sim::Severity::violation},
    {"extra_parameter",
     [] {
         command(0x3A);
         param(0x55);
         param(0x55);
     },
     "panel.extra-parameter", sim::Severity::violation},
    {"data_without_command",
     [] {
         // Out of a proper reset no command is in progress.
         pin(0x48, 0x400);
         sleep_ms(1);
         pin(0x44, 0x400);
         sleep_ms(130);
         param(0x12);
     },
     "panel.data-without-command", sim::Severity::violation},
    {"unknown_command", [] { command(0x99); }, "panel.unknown-command", sim::Severity::violation},
    {"pixel_off_the_panel",
     [] {
         const uint8_t cols[] = {0x00, 0xEF, 0x00, 0xF0}; // 239..240
         command(0x2A);
         xhal_write(&xhgpiob->pat0_set, 0x80u);
         XHAL_SPI_Transmit(&xhspi, cols, 4);
         command(0x2C);
         const uint8_t px[] = {0xFF, 0xFF, 0xFF, 0xFF};
         xhal_write(&xhgpiob->pat0_set, 0x80u);
         XHAL_SPI_Transmit(&xhspi, px, 4);
     },
     "panel.pixel-outside", sim::Severity::violation},
    {"madctl_cut_short",
     [] {
         command(0x36);
         command(0x00);
     },
     "panel.cut-short", sim::Severity::advisory},
    {"fifo_overflow",
     [] {
         // Stores outpace the wire until the FIFO is full.
         const sim::Report &r = sim::Board::current().report();
         for (int i = 0; i < 1000 && !r.count("ssi.fifo-overflow"); ++i)
             xhal_write(&xhspi.regs->fifo.w8, uint8_t{0});
     },
     "ssi.fifo-overflow", sim::Severity::violation},
    {"store_width", [] { xhal_write(&xhspi.regs->fifo.w32, 0u); }, "ssi.store-width",
     sim::Severity::violation},
    {"store_while_disabled",
     [] {
         xhal_modify(&xhspi.regs->control0, XHAL_SPI_CR0_ENABLE, 0);
         xhal_write(&xhspi.regs->fifo.w8, uint8_t{0});
     },
     "ssi.store-while-disabled", sim::Severity::violation},
    {"width_change_while_busy",
     [] {
         xhal_write(&xhspi.regs->fifo.w8, uint8_t{0});
         xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME, 14u << 3);
     },
     "ssi.mode-while-busy", sim::Severity::violation},
    {"other_clock_gate_bits", [] { xhal_write(xhal_clock_gate(), 0u); }, "cpm.other-gate-bits",
     sim::Severity::violation},
    {"unmodelled_register", [] { xhal_read(xhal_block<uint32_t>(0x10000)); }, "board.unmodelled",
     sim::Severity::violation},
};

INSTANTIATE_TEST_SUITE_P(Faults, ModelFault, testing::ValuesIn(fault_cases),
                         [](const auto &p) { return std::string(p.param.name); });

class PanelModel : public BoardTest {
  protected:
    void SetUp() override { initialised(); }

    void window(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
    {
        const uint8_t c[] = {uint8_t(x0 >> 8), uint8_t(x0), uint8_t(x1 >> 8), uint8_t(x1)};
        const uint8_t r[] = {uint8_t(y0 >> 8), uint8_t(y0), uint8_t(y1 >> 8), uint8_t(y1)};
        command(0x2A);
        xhal_write(&xhgpiob->pat0_set, 0x80u);
        XHAL_SPI_Transmit(&xhspi, c, 4);
        command(0x2B);
        xhal_write(&xhgpiob->pat0_set, 0x80u);
        XHAL_SPI_Transmit(&xhspi, r, 4);
        command(0x2C);
    }
    void pixels(const std::vector<uint16_t> &px)
    {
        std::vector<uint8_t> b;
        for (uint16_t p : px) {
            b.push_back(uint8_t(p >> 8));
            b.push_back(uint8_t(p));
        }
        xhal_write(&xhgpiob->pat0_set, 0x80u);
        XHAL_SPI_Transmit(&xhspi, b.data(), uint32_t(b.size()));
    }
};

TEST_F(PanelModel, WindowWrapsToItsStart)
{
    window(0, 0, 1, 0); // two pixels wide, one row
    pixels({0x1111, 0x2222, 0x3333});
    EXPECT_EQ(panel().pixel(0, 0), 0x3333);
    EXPECT_EQ(panel().pixel(1, 0), 0x2222);
    EXPECT_EQ(panel().pixel(0, 1), 0x0000);
}

TEST_F(PanelModel, MadctlDecidesWhereWrittenPixelsLand)
{
    // Frame-memory cell that the program's first pixel reaches, per MADCTL:
    // two corners prove the addressing.
    struct {
        uint8_t madctl;
        int col0, row0; // program (0, 0)
        int col1, row1; // program (1, 0)
    } cases[] = {{0x00, 0, 0, 1, 0},     {0xC0, 239, 319, 238, 319}, {0x40, 239, 0, 238, 0},
                 {0x80, 0, 319, 1, 319}, {0x20, 0, 0, 0, 1},         {0x60, 0, 319, 0, 318},
                 {0xA0, 239, 0, 239, 1}};
    for (const auto &c : cases) {
        panel().fill_memory(0);
        command(0x36);
        param(c.madctl);
        window(0, 0, 1, 0);
        pixels({0xAAAA, 0x5555});
        EXPECT_EQ(panel().memory(c.col0, c.row0), 0xAAAA) << std::hex << int(c.madctl);
        EXPECT_EQ(panel().memory(c.col1, c.row1), 0x5555) << std::hex << int(c.madctl);
        // MADCTL changes only where new pixels land, never what is shown.
        command(0x36);
        param(0x00);
        EXPECT_EQ(panel().memory(c.col0, c.row0), 0xAAAA);
    }
}

TEST_F(PanelModel, ExchangedAddressingSpansThreeHundredAndTwentyColumns)
{
    command(0x36);
    param(0x20);
    window(319, 239, 319, 239);
    pixels({0x1234});
    EXPECT_EQ(panel().memory(239, 319), 0x1234);
}

TEST_F(PanelModel, ColourOrderBitSwapsRedAndBlue)
{
    command(0x36);
    param(0xC8);
    window(0, 0, 0, 0);
    pixels({0xF800});
    EXPECT_EQ(panel().pixel(0, 0), 0x001F);
}

TEST_F(PanelModel, GlassShowsTheMemoryHalfTurnedThroughItsProfile)
{
    panel().fill_memory(0);
    window(0, 0, 0, 0); // the program's first pixel: glass top-left under MADCTL 0xC0
    pixels({0xF800});
    struct {
        sim::GlassProfile profile;
        bool inverted;
        uint16_t shown;
    } cases[] = {{sim::GlassProfile::ips, true, 0xF800},
                 {sim::GlassProfile::ips, false, 0x07FF},
                 {sim::GlassProfile::tn, false, 0xF800},
                 {sim::GlassProfile::tn, true, 0x07FF},
                 {sim::GlassProfile::ips_bgr, true, 0x001F}};
    for (const auto &c : cases) {
        command(c.inverted ? 0x21 : 0x20);
        EXPECT_EQ(sim::glass_pixel(panel(), 0, 0, c.profile), c.shown);
    }
    command(0x28); // display off: dark
    EXPECT_EQ(sim::glass_pixel(panel(), 0, 0), 0);
}

TEST(VirtualClock, ThreadsInterleaveByWakeTimeAndRepeatExactly)
{
    auto trace = [] {
        sim::VirtualClock clock;
        std::vector<std::pair<char, uint64_t>> log;
        clock.spawn([&] {
            for (int i = 0; i < 4; ++i) {
                clock.sleep(5 * sim::ps_per_ms);
                log.emplace_back('t', clock.now());
            }
        });
        for (int i = 0; i < 3; ++i) {
            clock.sleep(7500 * sim::ps_per_us);
            log.emplace_back('m', clock.now());
        }
        clock.tear_down();
        return log;
    };
    const auto first = trace();
    const std::vector<std::pair<char, uint64_t>> expected = {
        {'t', 5 * sim::ps_per_ms},    {'m', 7500 * sim::ps_per_us}, {'t', 10 * sim::ps_per_ms},
        {'m', 15 * sim::ps_per_ms},   {'t', 15 * sim::ps_per_ms},   {'t', 20 * sim::ps_per_ms},
        {'m', 22500 * sim::ps_per_us}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(trace(), first);
}

TEST(VirtualClock, ASleepThatFallsDueWhileAnotherThreadPollsRunsOnTime)
{
    sim::VirtualClock clock;
    uint64_t slept = 0, woke = 0;
    clock.spawn([&] {
        slept = clock.now();
        clock.sleep(sim::ps_per_ms);
        woke = clock.now();
    });
    const uint64_t cost = 40 * 1000;
    while (clock.now() < 2 * sim::ps_per_ms)
        clock.spend(cost); // a polling loop: register accesses, no sleep
    EXPECT_LT(slept, cost + 1) << "a new thread starts at the next access";
    EXPECT_GE(woke - slept, sim::ps_per_ms);
    EXPECT_LT(woke - slept, sim::ps_per_ms + cost);
}

// --- when the SSI status next changes ---------------------------------------

struct StatusChangeCase {
    const char *name;
    std::function<void()> setup; // leaves the controller in the state to ask about
    bool changes;                // false: the status can never change by itself
    const char *violation;       // provoked on purpose, or nullptr
};
void PrintTo(const StatusChangeCase &c, std::ostream *os) { *os << c.name; }

void store_bytes(int n)
{
    for (int i = 0; i < n; ++i)
        xhal_write(&xhspi.regs->fifo.w8, uint8_t(i));
}
void set_enabled(bool on)
{
    xhal_modify(&xhspi.regs->control0, XHAL_SPI_CR0_ENABLE, on ? XHAL_SPI_CR0_ENABLE : 0u);
}

class SsiStatus : public BoardTest {
  protected:
    void SetUp() override
    {
        initialised();
        command(0x2C);
        pin(0x44, 0x80);
    }
    uint32_t status_at(uint64_t t)
    {
        sim::Ssi &ssi = board().ssi();
        ssi.advance(t);
        ssi.not_a_poll();
        return ssi.load(0x0C, 4);
    }
};

class SsiStatusChange : public SsiStatus, public testing::WithParamInterface<StatusChangeCase> {};

TEST_P(SsiStatusChange, IsTheFirstMomentTheStatusReadsDifferently)
{
    const StatusChangeCase &c = GetParam();
    if (c.violation)
        expect_violation(c.violation);
    c.setup();
    const uint64_t now = board().now();
    board().sync();
    const uint32_t before = status_at(now);
    const uint64_t t = board().ssi().next_status_change(now);
    if (!c.changes) {
        EXPECT_EQ(t, sim::Ssi::never);
        EXPECT_EQ(status_at(now + sim::ps_per_s), before);
        return;
    }
    ASSERT_NE(t, sim::Ssi::never);
    ASSERT_GT(t, now);
    EXPECT_EQ(status_at(t - 1), before) << "no change before it";
    EXPECT_NE(status_at(t), before) << "a change at it";
}

// At 50 MHz a byte takes 160 ns on the wire and a store 40 ns, so stores
// outpace the wire; the FIFO reports room at 64 entries or fewer.
const StatusChangeCase status_change_cases[] = {
    {"idle", [] {}, false, nullptr},
    {"one_byte_busy_falls", [] { store_bytes(1); }, true, nullptr},
    {"below_threshold_busy_falls", [] { store_bytes(40); }, true, nullptr},
    {"above_threshold_room_rises", [] { store_bytes(100); }, true, nullptr},
    {"wide_frames_room_rises",
     [] {
         xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME, 14u << 3);
         for (int i = 0; i < 100; ++i)
             xhal_write(&xhspi.regs->fifo.w16, uint16_t(i));
     },
     true, nullptr},
    {"disabled_with_entries_left",
     [] {
         store_bytes(10);
         set_enabled(false);
     },
     false, "ssi.disabled-while-busy"},
    {"disabled_on_the_last_entry",
     [] {
         store_bytes(1);
         set_enabled(false);
     },
     true, "ssi.disabled-while-busy"},
    {"gated",
     [] {
         store_bytes(10);
         xhal_write(xhal_clock_gate(), xhal_read(xhal_clock_gate()) | sim::ClockGate::ssi_gate);
     },
     false, "ssi.gated"},
};

INSTANTIATE_TEST_SUITE_P(Ssi, SsiStatusChange, testing::ValuesIn(status_change_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(SsiStatus, NextChangeFollowsTheFifoDownToTheEnd)
{
    // Asked again at each answer, it walks the room bit up and the busy bit
    // down, and then says never.
    store_bytes(100);
    board().sync();
    uint64_t t = board().now();
    std::vector<uint32_t> seen{status_at(t)};
    for (int i = 0; i < 4; ++i) {
        t = board().ssi().next_status_change(t);
        if (t == sim::Ssi::never)
            break;
        seen.push_back(status_at(t));
    }
    EXPECT_EQ(t, sim::Ssi::never);
    const std::vector<uint32_t> expected = {0x40, 0x48, 0x08};
    EXPECT_EQ(seen, expected);
}

} // namespace
