// Skipping status polls and taking FIFO stores in bulk change nothing anyone
// can see: the same accesses at the same times, the same bytes on the wire,
// the same findings and counts, whether the board simulates every access one
// by one or takes its shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include "xhal.h"
#include "xhal_reg.h"
#include "host/in_process/program_view.h"
#include "st7789.h"
#include "support/program_globals.h"
#include "xplat.h"

namespace {

alignas(4) std::array<uint8_t, 224 * 280 * 2> pattern = [] {
    std::array<uint8_t, 224 * 280 * 2> a{};
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 5 + (i >> 9));
    return a;
}();

int wait_calls;
int wait_calls_to_leave; // the callback removes itself after this many calls

int32_t counting_wait(XhalSpiHandle *h)
{
    if (++wait_calls == wait_calls_to_leave)
        h->wait_cb = nullptr;
    return 0;
}

std::vector<uint64_t> thread_wakes;
void *waking_thread(void *)
{
    for (int i = 0; i < 40; ++i) {
        plat_usleep(3);
        thread_wakes.push_back(sim::Board::current().now());
    }
    return nullptr;
}

// Pixels to the panel: a whole window in 32-bit frames, an odd length in
// 8-bit frames, and a short one, each waiting for the controller to finish.
void send_pixels()
{
    ST7789_SetWindow(0, 0, 239, 319);
    xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK);
    XHAL_SPI_Transmit(&xhspi, pattern.data(), uint32_t(pattern.size()));
    XHAL_SPI_Transmit(&xhspi, pattern.data() + 1, 1001);
    XHAL_SPI_Transmit(&xhspi, pattern.data(), 6);
}

struct Case {
    const char *name;
    uint64_t spi_hz;
    std::function<void(sim::Board &)> run;
    bool skips; // whether anything can be skipped at all
    std::vector<sim::ScheduledFault> faults = {};
    const char *finding = nullptr; // a finding the case must provoke
    bool hangs = false;            // the board must find the poll endless
};

// Runs until the board ends the run (a hang), if it does.
void until_the_end(const std::function<void()> &f)
{
    try {
        f();
    } catch (const sim::RunEnded &) {
    }
}

// Bytes straight to the FIFO, never asking for room: 8-bit frames as the
// start-up leaves them.
void flood_fifo(int n)
{
    for (int i = 0; i < n; ++i)
        xhal_write(&xhspi.regs->fifo.w8, uint8_t(i));
}

constexpr uint64_t in_the_first_fill = sim::ps_per_s + 30 * sim::ps_per_us;
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case cases[] = {
    {"no_wait_callback", 50000000, [](sim::Board &) { send_pixels(); }, true},
    {"slow_clock", 100000,
     [](sim::Board &) {
         xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK);
         XHAL_SPI_Transmit(&xhspi, pattern.data() + 1, 700);
     },
     true},
    {"wait_callback_throughout", 50000000,
     [](sim::Board &) {
         xhspi.wait_cb = counting_wait;
         send_pixels();
     },
     false},
    {"wait_callback_that_leaves", 50000000,
     [](sim::Board &) {
         xhspi.wait_cb = counting_wait;
         wait_calls_to_leave = 25;
         send_pixels();
     },
     true},
    {"thread_falls_due_while_polling", 50000000,
     [](sim::Board &) {
         pthread_t t;
         plat_thread_create(&t, waking_thread, nullptr);
         send_pixels();
     },
     true},
    {.name = "stopped_controller",
     .spi_hz = 50000000,
     .run =
         [](sim::Board &b) {
             ST7789_SetWindow(0, 0, 239, 319);
             b.clock_gate().set_gate(b.clock_gate().gate() | sim::cpm_reg::gate_ssi);
             until_the_end(send_pixels);
         },
     .skips = true,
     .hangs = true},
    {.name = "fifo_overflow",
     .spi_hz = 50000000,
     .run = [](sim::Board &) { flood_fifo(400); },
     .skips = false,
     .finding = "ssi.fifo-overflow"},
    // Each entry is out before the next store: every store starts a transfer.
    {.name = "fifo_drains_between_stores",
     .spi_hz = 1000000000,
     .run = [](sim::Board &) { send_pixels(); },
     .skips = false},
    {.name = "fifo_stops_draining_in_a_fill",
     .spi_hz = 50000000,
     .run = [](sim::Board &) { until_the_end(send_pixels); },
     .skips = true,
     .faults = {{sim::Fault::fifo_stuck, in_the_first_fill}},
     .hangs = true},
    {.name = "clock_stops_in_a_fill",
     .spi_hz = 50000000,
     .run = [](sim::Board &) { until_the_end(send_pixels); },
     .skips = true,
     .faults = {{sim::Fault::clock_gated, in_the_first_fill}},
     .finding = "ssi.gated",
     .hangs = true},
    // Wide entries queue up; narrow ones then leave faster than they come,
    // so the line runs dry in the middle of a run of stores.
    {.name = "backlog_runs_dry_between_stores",
     .spi_hz = 400000000,
     .run =
         [](sim::Board &) {
             xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK);
             xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME,
                         30u << XHAL_SPI_CR1_FRAME_SHIFT);
             for (int i = 0; i < 60; ++i)
                 xhal_write(&xhspi.regs->fifo.w32, uint32_t(0x01020304 * i));
             xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME, 6u << XHAL_SPI_CR1_FRAME_SHIFT);
             flood_fifo(300);
         },
     .skips = false,
     .finding = "ssi.mode-while-busy"},
    {.name = "frames_change_between_stores",
     .spi_hz = 50000000,
     .run =
         [](sim::Board &) {
             xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK);
             flood_fifo(20);
             xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME,
                         14u << XHAL_SPI_CR1_FRAME_SHIFT);
             for (int i = 0; i < 20; ++i)
                 xhal_write(&xhspi.regs->fifo.w16, uint16_t(0x1234 + i));
             flood_fifo(3); // the wrong width now
         },
     .skips = false,
     .finding = "ssi.store-width"},
};

struct Outcome {
    std::vector<std::tuple<uint64_t, uint32_t, uint8_t, bool, uint32_t>> accesses;
    std::vector<std::tuple<uint64_t, uint8_t, bool>> wire;
    std::vector<std::tuple<uint64_t, std::string, std::string>> findings;
    uint64_t end_ps = 0;
    uint64_t main_status_reads = 0;
    int wait_calls = 0;
    std::vector<uint64_t> thread_wakes;
    uint64_t skipped = 0;
    uint64_t transfers = 0;
    uint64_t stores = 0;
    std::optional<std::pair<uint64_t, std::string>> hang;
};

Outcome run(const Case &c, bool exact)
{
    wait_calls = 0;
    wait_calls_to_leave = 0;
    thread_wakes.clear();
    sim::BoardConfig config;
    config.record = true;
    config.exact_polls = exact;
    config.spi_hz = c.spi_hz;
    config.faults = c.faults;
    sim::Board board(config);
    board.polls().set_program_view(&sim::in_process_program_view());
    board.preset_initialised();
    qtest::map_program_globals(board);
    c.run(board);
    board.clock().sleep(200 * sim::ps_per_ms); // everything queued goes out
    board.settle();

    Outcome o;
    for (const sim::Access &a : board.records().accesses())
        o.accesses.emplace_back(a.t_ps, a.offset, a.bytes, a.store, a.value);
    for (const sim::WireByte &w : board.records().wire())
        o.wire.emplace_back(w.t_ps, w.value, w.dc);
    for (const sim::Finding &f : board.report().findings())
        o.findings.emplace_back(f.t_ps, f.code, f.text);
    o.end_ps = board.now();
    o.main_status_reads = board.polls().main_status_reads();
    o.wait_calls = wait_calls;
    o.thread_wakes = thread_wakes;
    o.skipped = board.polls().skipped();
    o.transfers = board.ssi().transfers();
    o.stores = board.bus().stores();
    if (const auto &h = board.run().hang())
        o.hang.emplace(h->t_ps, h->text);
    return o;
}

// Index of the first difference, or -1.
template <typename T> long first_difference(const std::vector<T> &a, const std::vector<T> &b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return long(i);
    }
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

class PollSkip : public testing::TestWithParam<Case> {};

TEST_P(PollSkip, ChangesNothingButTheHostTime)
{
    const Case &c = GetParam();
    const Outcome exact = run(c, true);
    const Outcome skipped = run(c, false);

    EXPECT_EQ(exact.skipped, 0u);
    EXPECT_EQ(skipped.skipped > 0, c.skips);
    EXPECT_GT(exact.wire.size(), 0u);
    EXPECT_EQ(first_difference(exact.accesses, skipped.accesses), -1)
        << exact.accesses.size() << " accesses simulated, " << skipped.accesses.size()
        << " with polls skipped";
    EXPECT_EQ(first_difference(exact.wire, skipped.wire), -1);
    EXPECT_EQ(exact.findings, skipped.findings);
    EXPECT_EQ(exact.end_ps, skipped.end_ps);
    EXPECT_EQ(exact.main_status_reads, skipped.main_status_reads);
    EXPECT_EQ(exact.wait_calls, skipped.wait_calls) << "the callback saw every failed poll";
    EXPECT_EQ(exact.thread_wakes, skipped.thread_wakes);
    EXPECT_EQ(exact.transfers, skipped.transfers);
    if (c.finding) {
        EXPECT_TRUE(std::any_of(exact.findings.begin(), exact.findings.end(), [&](const auto &f) {
            return std::get<1>(f) == c.finding;
        })) << c.finding;
    }
    EXPECT_EQ(exact.stores, skipped.stores);
    EXPECT_EQ(exact.hang, skipped.hang);
    EXPECT_EQ(exact.hang.has_value(), c.hangs);
}

INSTANTIATE_TEST_SUITE_P(Runs, PollSkip, testing::ValuesIn(cases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
