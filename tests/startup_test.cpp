// The program's start-up, run in-process on the virtual board.
#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>

#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;
using qtest::run_program;

// Window offset of the gate register, in the form accesses_in() compares; the four bytes from here
// make up the one word ClockGate watches.
constexpr uint32_t clock_gate = 0x20;

// Boards here record accesses unless a test turns that off, because several tests judge start-up
// by the access list. Derived fixtures hand in a changed config to make one step fail.
class StartupTest : public BoardTest {
  protected:
    explicit StartupTest(sim::BoardConfig c = recording()) : BoardTest(c) {}
    static sim::BoardConfig recording()
    {
        sim::BoardConfig c;
        c.record = true;
        return c;
    }
    // The pointer to member picks which bool of the config to set, so a fixture names its failure
    // in one expression. Recording stays on, which is what gives an empty access list its meaning.
    static sim::BoardConfig recording_with(bool sim::BoardConfig::*failure)
    {
        sim::BoardConfig c = recording();
        c.*failure = true;
        return c;
    }
    // Ends the run at the main thread's first sleep: the panel's first wait.
    void stop_at_first_sleep() { board().run().set_deadline(0); }
};

// A gate word as found at power-on and the word start-up must store back. Bit 19 is 0x00080000, so
// 0xFFFFFFFF becomes 0xFFF7FFFF.
struct GateCase {
    uint32_t power_on;
    uint32_t written;
};
void PrintTo(const GateCase &c, std::ostream *os) { *os << std::hex << "0x" << c.power_on; }

class ClockGate : public StartupTest, public testing::WithParamInterface<GateCase> {};

TEST_P(ClockGate, OnlyBit19IsCleared)
{
    // The word has to be in place before the program runs, since start-up reads it and stores it
    // back changed.
    board().clock_gate().set_gate(GetParam().power_on);
    stop_at_first_sleep();
    run_program({"m"});
    const auto a = accesses_in(clock_gate, 4);
    ASSERT_EQ(a.size(), 2u) << "one read, one write";
    EXPECT_FALSE(a[0].store);
    EXPECT_TRUE(a[1].store);
    EXPECT_EQ(a[1].value, GetParam().written);
}

// The first word shows that the other 31 bits survive, the second that a word with bit 19 already
// clear is still written, unchanged, and the third that clearing the only set bit gives zero.
INSTANTIATE_TEST_SUITE_P(Words, ClockGate,
                         testing::Values(GateCase{0xFFFFFFFF, 0xFFF7FFFF},
                                         GateCase{0x12340000, 0x12340000},
                                         GateCase{0x00080000, 0x00000000}),
                         [](const testing::TestParamInfo<GateCase> &p) {
                             char name[24];
                             std::snprintf(name, sizeof name, "power_on_%08X", p.param.power_on);
                             return std::string(name);
                         });

TEST_F(StartupTest, BringsUpPinsAndSpiBeforeThePanelAndAnnouncesEachStep)
{
    stop_at_first_sleep();
    const auto run = run_program({"s"});
    // The deadline of 0 ends the run by an exception at the first sleep, so main never returns
    // here.
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.out, "mmap done\npb07 as output\npb10 as output\nXHAL_SPI_Init, wait\n");
    // An ASSERT, because the next line indexes open_flags[0].
    ASSERT_EQ(board().os().log().opened, std::vector<std::string>{"/dev/mem"});
    EXPECT_EQ(board().os().log().open_flags[0], O_RDWR | O_SYNC);
    EXPECT_EQ(board().gpio().mode(7), sim::GpioPort::Mode::output);
    EXPECT_EQ(board().gpio().mode(10), sim::GpioPort::Mode::output);
    EXPECT_EQ(board().ssi().control0(), 0x8080u);
    EXPECT_EQ(board().ssi().control1(), 0x87830u);
}

TEST_F(StartupTest, LeavesTheWholePanelBlackAwakeAndInverted)
{
    // Checked when start-up is over: at the return, or when the program
    // starts its first thread (the graphics start-up draws nothing before).
    bool checked = false;
    // Reached from the spawn observer or from the call after the run, whichever comes first; the
    // flag makes later calls do nothing, so the panel is judged at one moment only.
    auto check = [&] {
        if (checked)
            return;
        checked = true;
        const sim::Panel &p = panel();
        EXPECT_FALSE(p.sleeping());
        EXPECT_TRUE(p.display_on());
        EXPECT_TRUE(p.inverted());
        EXPECT_EQ(p.bits_per_pixel(), 16u);
        EXPECT_EQ(p.madctl(), 0xC0);
        EXPECT_TRUE(board().gpio().level(10));
        // Counted rather than expected pixel by pixel, so a wrong screen gives one failure with a
        // total.
        size_t non_black = 0;
        for (int r = 0; r < sim::Panel::height; ++r)
            for (int c = 0; c < sim::Panel::width; ++c)
                non_black += p.memory(c, r) != 0;
        EXPECT_EQ(non_black, 0u);
    };
    // Without this, a panel that was black from the start would pass even if start-up drew
    // nothing.
    ASSERT_NE(panel().memory(0, 8), 0) << "powers on non-black";
    board().records().set_recording(false);
    board().os().set_spawn_observer(check);
    board().run().set_deadline(2 * sim::ps_per_s);
    const auto run = run_program({"m"});
    // Covers a run that ended without starting a thread.
    check();
    EXPECT_NE(run.out.find("ST7789_Init\n"), std::string::npos);
}

class DevmemDenied : public StartupTest {
  protected:
    DevmemDenied() : StartupTest(recording_with(&sim::BoardConfig::deny_devmem)) {}
};

TEST_F(DevmemDenied, ReturnsTwoWithoutMappingOrTouchingARegister)
{
    const auto run = run_program({"m"});
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(board().os().log().mmaps, 0u);
    EXPECT_TRUE(board().records().accesses().empty());
}

class MmapFails : public StartupTest {
  protected:
    MmapFails() : StartupTest(recording_with(&sim::BoardConfig::fail_mmap)) {}
};

TEST_F(MmapFails, ReturnsTwoAndNeverTouchesTheClockGate)
{
    const auto run = run_program({"m"});
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The failed attempt is counted too, which tells this case from a denied open, where the count
    // is 0.
    EXPECT_EQ(board().os().log().mmaps, 1u);
    EXPECT_TRUE(board().records().accesses().empty());
    EXPECT_EQ(board().clock_gate().gate(), sim::cpm_reg::gate_reset);
}

} // namespace
