// Full-window rectangle write on the timed virtual board: how close the SPI
// driver keeps the wire to its raw bit rate, and what it costs in register
// traffic. Every figure is a ratio or a count from one modelled run.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/board.h"
#include "soc/soc_map.h"
#include "st7789.h"
#include "support/program_globals.h"

namespace {

constexpr uint16_t win_w = 224, win_h = 280;
constexpr uint32_t pixel_bytes = win_w * win_h * 2;
alignas(4) uint8_t frame[pixel_bytes];

struct Figures {
    double wire_ratio;      // first-to-last bit over raw bit time
    double stores_per_byte; // register stores of the whole call per pixel byte
    uint64_t fifo_stores;
    uint64_t room_reads;   // status reads after which stores followed
    uint64_t idle_reads;   // status reads that found the controller idle
    uint64_t failed_polls; // status reads that found neither
    double poll_us;        // CPU time of the failed polls
    double transfer_ms;
};

Figures measure(uint64_t spi_hz)
{
    sim::BoardConfig config;
    config.spi_hz = spi_hz;
    config.record = true;
    sim::Board board(config);
    board.preset_initialised();
    qtest::map_program_globals(board);
    board.records().clear();

    const uint64_t stores_before = board.bus().stores();
    ST7789_DrawImage(8, 32, win_w, win_h, frame);
    board.settle();

    Figures f{};
    const auto &periods = board.ssi().periods();
    const auto pixels = std::max_element(periods.begin(), periods.end(),
                                         [](auto &a, auto &b) { return a.bytes < b.bytes; });
    const double raw_ps = double(pixels->bytes) * 8 * double(sim::ps_per_s) / double(spi_hz);
    // CS low: a setup before the first SCK rise, half a bit after the
    // first bit starts, to a hold after the last bit.
    const sim::Ssi &ssi = board.ssi();
    const uint64_t cs_low_ps = pixels->last_bit_ps - pixels->first_bit_ps + ssi.cs_setup_ps() -
                               ssi.bit_ps() / 2 + ssi.cs_hold_ps();
    f.wire_ratio = double(cs_low_ps) / raw_ps;
    f.transfer_ms = double(cs_low_ps) / sim::ps_per_ms;
    f.stores_per_byte =
        double(board.bus().stores() - stores_before) / pixel_bytes; // window included

    // From the D/C write that opens the pixel transfer to its end.
    const uint32_t fifo = sim::soc::ssi_base + sim::ssi_reg::data;
    const uint32_t sr = sim::soc::ssi_base + sim::ssi_reg::status;
    const uint32_t dc_high = sim::soc::gpio_port_b_base + sim::gpio_reg::pat0_set;
    const auto &a = board.records().accesses();
    size_t from = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].store && a[i].offset == dc_high)
            from = i;
    }
    for (size_t i = from; i < a.size(); ++i) {
        if (a[i].store && a[i].offset == fifo)
            ++f.fifo_stores;
        if (a[i].store || a[i].offset != sr)
            continue;
        if (i + 1 < a.size() && a[i + 1].store && a[i + 1].offset == fifo)
            ++f.room_reads;
        else if (!sim::ssi_reg::sr::busy.get(a[i].value))
            ++f.idle_reads;
        else
            ++f.failed_polls;
    }
    f.poll_us = double(f.failed_polls * config.access_ps) / sim::ps_per_us;
    return f;
}

} // namespace

int main()
{
    for (uint32_t i = 0; i < pixel_bytes; ++i)
        frame[i] = uint8_t(i * 13 + 7);
    std::printf("full-window ST7789_DrawImage(8, 32, 224, 280), %u pixel bytes, 4-byte aligned;\n"
                "one register access costs 40 ns of virtual time. stores/B counts the whole call\n"
                "(window included); the other columns the pixel transfer alone.\n\n",
                pixel_bytes);
    std::printf("%8s %10s %10s %11s %8s %8s %6s %8s %10s\n", "SPI MHz", "wire/raw", "stores/B",
                "fifo stores", "room", "idle", "failed", "poll us", "wire ms");
    for (uint64_t hz : {25000000ull, 50000000ull, 62500000ull}) {
        const Figures f = measure(hz);
        std::printf("%8.1f %10.5f %10.5f %11llu %8llu %8llu %6llu %8.1f %10.3f\n", hz / 1e6,
                    f.wire_ratio, f.stores_per_byte, (unsigned long long)f.fifo_stores,
                    (unsigned long long)f.room_reads, (unsigned long long)f.idle_reads,
                    (unsigned long long)f.failed_polls, f.poll_us, f.transfer_ms);
    }
    std::printf("\ngoals: wire/raw <= 1.01 (the FIFO never runs dry); stores/B <= 0.2505;\n"
                "room reads = (31360 - 128) / 64 = 488, one idle read.\n");
    return 0;
}
