// The SPI driver at the register level: initialisation, frame widths, the
// FIFO budget, the wait callback and the completion wait.
#include <gtest/gtest.h>

#include <array>

#include "xhal.h"
#include "xhal_reg.h"
#include "st7789.h"
#include "soc/ssi_regs.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;

constexpr uint32_t full_window_bytes = 224 * 280 * 2;
alignas(4) std::array<uint8_t, full_window_bytes + 8> pattern = [] {
    std::array<uint8_t, full_window_bytes + 8> a{};
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
    return a;
}();

// Every access and wire byte recorded; a status poll that sees no byte leave
// for a millisecond is a hang (at 50 MHz one leaves every 160 ns), so a
// transfer that cannot end is called out after 25 000 polls, not 25 million.
sim::BoardConfig spi_config()
{
    sim::BoardConfig c;
    c.record = true;
    c.hang_after_ps = sim::ps_per_ms;
    return c;
}

class SpiTest : public BoardTest {
  protected:
    SpiTest() : BoardTest(spi_config()) {}

    // The panel takes whatever follows as pixels.
    void SetUp() override
    {
        initialised();
        ST7789_SetWindow(0, 0, 239, 319);
        xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK);
        board().records().clear();
    }

    std::vector<sim::Access> ssi_accesses() { return accesses_in(qtest::ssi, 0x100); }
    std::vector<sim::Access> fifo_stores()
    {
        std::vector<sim::Access> out;
        for (const sim::Access &a : ssi_accesses()) {
            if (a.store && a.offset == qtest::ssi_fifo)
                out.push_back(a);
        }
        return out;
    }
    std::vector<uint8_t> wire_bytes()
    {
        board().settle();
        std::vector<uint8_t> out;
        for (const sim::WireByte &w : board().records().wire())
            out.push_back(w.value);
        return out;
    }
};

struct WidthCase {
    const char *name;
    size_t offset; // from a 4-byte aligned address
    uint32_t length;
    unsigned bits;
    uint32_t entries;
};
void PrintTo(const WidthCase &c, std::ostream *os) { *os << c.name; }

class FrameWidth : public SpiTest, public testing::WithParamInterface<WidthCase> {};

TEST_P(FrameWidth, WidthFollowsLengthAndAlignmentAndTheWireKeepsBufferOrder)
{
    const WidthCase &c = GetParam();
    const uint8_t *buf = pattern.data() + c.offset;
    ASSERT_EQ(XHAL_SPI_Transmit(&xhspi, buf, c.length), 0);

    const auto stores = fifo_stores();
    ASSERT_EQ(stores.size(), c.entries);
    for (const sim::Access &a : stores)
        ASSERT_EQ(a.bytes * 8u, c.bits);
    EXPECT_EQ(board().ssi().frame_bits(), c.bits);
    const uint32_t endian = (board().ssi().control0() >> 18) & 3;
    EXPECT_EQ(endian, c.bits == 8 ? 0u : 3u);

    EXPECT_EQ(wire_bytes(), std::vector<uint8_t>(buf, buf + c.length));
    EXPECT_FALSE(board().ssi().busy()) << "returns only once the controller is idle";
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, FrameWidth,
    testing::Values(WidthCase{"len1", 0, 1, 8, 1}, WidthCase{"len2", 0, 2, 8, 2},
                    WidthCase{"len4", 0, 4, 8, 4}, WidthCase{"len5", 1, 5, 8, 5},
                    WidthCase{"len14", 2, 14, 8, 14}, WidthCase{"len63", 0, 63, 8, 63},
                    WidthCase{"aligned64", 0, 64, 32, 16}, WidthCase{"half64", 2, 64, 16, 32},
                    WidthCase{"aligned66", 0, 66, 16, 33}, WidthCase{"odd64", 1, 64, 8, 64},
                    WidthCase{"aligned65", 0, 65, 8, 65},
                    WidthCase{"full_window", 0, full_window_bytes, 32, 31360}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(SpiTest, FillsWith128EntriesThenAtMost64PerObservedRoom)
{
    ASSERT_EQ(XHAL_SPI_Transmit(&xhspi, pattern.data(), full_window_bytes), 0);

    const auto accesses = ssi_accesses();
    size_t i = 0, before_first_read = 0;
    for (; i < accesses.size() && accesses[i].offset != qtest::ssi_sr; ++i)
        before_first_read += accesses[i].store && accesses[i].offset == qtest::ssi_fifo;
    EXPECT_EQ(before_first_read, 128u);

    // After each status read: stores only if it showed room, and at most 64.
    size_t refills = 0;
    while (i < accesses.size()) {
        ASSERT_EQ(accesses[i].offset, qtest::ssi_sr);
        const bool room = accesses[i].value & XHAL_SPI_SR_TX_ROOM;
        size_t stores = 0;
        for (++i; i < accesses.size() && accesses[i].offset == qtest::ssi_fifo; ++i)
            ++stores;
        EXPECT_LE(stores, 64u);
        if (stores) {
            EXPECT_TRUE(room) << "stores after a status read without room";
            ++refills;
        }
    }
    EXPECT_EQ(refills, (31360u - 128u + 63u) / 64u);
}

int wait_calls;
int32_t wait_returns_5(XhalSpiHandle *)
{
    ++wait_calls;
    return 5;
}
int32_t wait_returns_0(XhalSpiHandle *)
{
    ++wait_calls;
    return 0;
}

TEST_F(SpiTest, WaitCallbackAbortsWhileWaitingForRoom)
{
    wait_calls = 0;
    xhspi.wait_cb = wait_returns_5;
    // Odd start: 8-bit frames, far more entries than the first burst.
    EXPECT_EQ(XHAL_SPI_Transmit(&xhspi, pattern.data() + 1, 1000), 5);
    EXPECT_EQ(wait_calls, 1);
    EXPECT_EQ(fifo_stores().size(), 128u);
    drain();
    // What was queued still goes out; the rest of the buffer never does.
    EXPECT_EQ(wire_bytes(), std::vector<uint8_t>(pattern.begin() + 1, pattern.begin() + 129));
}

TEST_F(SpiTest, WaitCallbackRunsOncePerFailedStatusRead)
{
    wait_calls = 0;
    xhspi.wait_cb = wait_returns_0;
    EXPECT_EQ(XHAL_SPI_Transmit(&xhspi, pattern.data(), 4096), 0);

    // A status read succeeded when stores follow it (room) or it found the
    // controller idle (the last one); every other read failed.
    const auto accesses = ssi_accesses();
    int failed = 0;
    for (size_t i = 0; i < accesses.size(); ++i) {
        if (accesses[i].offset != qtest::ssi_sr)
            continue;
        const bool room = i + 1 < accesses.size() && accesses[i + 1].offset == qtest::ssi_fifo;
        const bool idle = !(accesses[i].value & XHAL_SPI_SR_BUSY);
        failed += !(room || idle);
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(wait_calls, failed);
    EXPECT_EQ(wire_bytes(), std::vector<uint8_t>(pattern.begin(), pattern.begin() + 4096));
}

TEST_F(SpiTest, WaitCallbackIsReadAnewAtEveryPoll)
{
    // A callback that removes itself: the next poll goes on without it.
    wait_calls = 0;
    xhspi.wait_cb = [](XhalSpiHandle *h) -> int32_t {
        ++wait_calls;
        h->wait_cb = nullptr;
        return 0;
    };
    EXPECT_EQ(XHAL_SPI_Transmit(&xhspi, pattern.data(), 1024), 0);
    EXPECT_EQ(wait_calls, 1);
}

TEST_F(SpiTest, CountZeroSetsTheModeAndWaitsForIdle)
{
    EXPECT_EQ(XHAL_SPI_Transmit(&xhspi, pattern.data(), 0), 0);
    EXPECT_TRUE(fifo_stores().empty());
    const sim::Ssi &s = board().ssi();
    EXPECT_EQ(s.frame_bits(), 8u);
    EXPECT_EQ((s.control1() >> 16) & 0xF, 8u);
    EXPECT_TRUE(s.control0() & XHAL_SPI_CR0_RX_DISABLE);
    const auto a = ssi_accesses();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().offset, qtest::ssi_sr) << "ends with the completion wait";
}

TEST_F(SpiTest, InitWritesTheFixedSequenceAndRepeatsExactly)
{
    BoardTest::board().records().clear();
    auto one_init = [&] {
        board().records().clear();
        EXPECT_EQ(XHAL_SPI_Init(&xhspi), 0);
        std::vector<std::tuple<bool, uint32_t, uint32_t>> seq;
        for (const sim::Access &a : ssi_accesses())
            seq.emplace_back(a.store, a.offset - qtest::ssi, a.store ? a.value : 0);
        return std::make_tuple(seq, board().ssi().control0(), board().ssi().control1(),
                               board().ssi().divider());
    };
    const auto first = one_init();
    const std::vector<std::tuple<bool, uint32_t, uint32_t>> expected = {
        {true, 0x18, 0}, {true, 0x04, 0x80}, {true, 0x08, 0x87830},
        {true, 0x0C, 0}, {false, 0x04, 0},   {true, 0x04, 0x8080}};
    EXPECT_EQ(std::get<0>(first), expected);
    EXPECT_EQ(one_init(), first);
    EXPECT_EQ(std::get<1>(first), 0x8080u);
}

// The model's register map names every field the driver writes and the
// setting the driver must leave in each; nothing the driver does reaches a
// field the model does not implement.
TEST_F(SpiTest, TheDriverWritesOnlyFieldsTheModelImplementsAndLeavesTheMapsValues)
{
    sim::Board &b = board();
    b.wiring().ssi().preset_initialised(); // ...then the real initialisation over it
    XHAL_SPI_Init(&xhspi);
    EXPECT_EQ(b.ssi().control0(), sim::ssi_reg::control0_initialised);
    EXPECT_EQ(b.ssi().control1(), sim::ssi_reg::control1_initialised);
    for (const uint32_t length : {0u, 5u, 64u, 66u, 65u, 1024u})
        XHAL_SPI_Transmit(&xhspi, pattern.data() + (length == 66 ? 2 : 0), length);
    EXPECT_TRUE(b.report().notes().empty()) << b.report().notes().front().text;
}

TEST_F(SpiTest, InitWritesTheHandlesDivider)
{
    xhspi.clk_div = 0xA5;
    XHAL_SPI_Init(&xhspi);
    EXPECT_EQ(board().ssi().divider(), 0xA5u);
}

TEST_F(SpiTest, NopTouchesNothing)
{
    EXPECT_EQ(XHAL_SPI_Nop(&xhspi), 0);
    EXPECT_TRUE(board().records().accesses().empty());
}

TEST_F(SpiTest, ModelFlagsDcChangeWhileAByteIsOnTheWire)
{
    expect_violation("gpio.dc-while-busy");
    xhal_write(&xhspi.regs->fifo.w8, uint8_t{0x2C});
    xhal_write(&xhgpiob->pat0_clear, 0x80u);
    EXPECT_EQ(board().report().count("gpio.dc-while-busy"), 1u);
}

TEST_F(SpiTest, PollingAGatedControllerIsReportedAsAHang)
{
    expect_violation("ssi.gated");
    board().clock_gate().set_gate(board().clock_gate().gate() | (1u << 19));
    try {
        XHAL_SPI_Transmit(&xhspi, pattern.data() + 1, 1000);
        FAIL() << "the transfer cannot complete";
    } catch (const sim::RunEnded &e) {
        EXPECT_EQ(e.reason, sim::EndReason::hang);
    }
    ASSERT_TRUE(board().run().hang());
    EXPECT_NE(board().run().hang()->text.find("clock-gate word"), std::string::npos)
        << board().run().hang()->text;
}

} // namespace
