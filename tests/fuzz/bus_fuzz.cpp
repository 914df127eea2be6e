// Fuzzes the board's models through the bus: each input is a small program
// of register loads and stores of every width at every offset (through the
// window's pointers, as the in-process host does, or by offset, as the
// emulated host does), bursts of FIFO stores, sleeps, flushes of any area
// and board faults. The models must never crash: whatever the program does
// wrong is a finding.
//
// The input, byte by byte:
//   header: a fault mask (bit n: fault n of fault_table()), then for each
//           fault one byte of its time (in units of 2 ms), then one byte of
//           settings (bit 0: polls the program view calls silent, bit 1:
//           exact polls)
//   then ops, each a first byte (op = its low 3 bits, the rest arguments)
//   and the bytes that op takes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "soc/soc_map.h"

#include "fuzz_input.h"

namespace {

using Input = FuzzInput;

class View final : public sim::ProgramView {
  public:
    bool poll_loop_is_silent(uint32_t) const override { return silent; }
    bool silent = false;
};

const uint32_t blocks[] = {sim::soc::clock_controller_base, sim::soc::gpio_port_b_base,
                           sim::soc::ssi_base, sim::soc::gpio_port_a_base};

// A window offset: within one of the blocks mostly, anywhere sometimes.
uint32_t offset(Input &in, uint8_t how)
{
    const uint32_t within = in.byte();
    if ((how & 7) == 7)
        return (in.u32() & (sim::window_size * 2 - 1)) | within; // past the window too
    return blocks[how & 3] + within;
}

unsigned width(uint8_t how) { return 1u << ((how >> 3) % 3); }

void access(sim::Board &b, Input &in, uint8_t op, bool store)
{
    const uint8_t how = in.byte();
    const uint32_t at = offset(in, how);
    const unsigned bytes = width(how);
    const uint32_t value = store ? in.u32() : 0;
    // Through the window's pointers, or by offset.
    if (op & 0x80) {
        volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(b.bus().window()) + at;
        if (store)
            b.bus().store(p, bytes, value);
        else
            b.bus().load(p, bytes);
    } else if (at < sim::window_size) {
        if (store)
            b.bus().store_at(at, bytes, value);
        else
            b.bus().load_at(at, bytes);
    }
}

// Stores to the SSI's data register in a row, as a flush sends pixels.
void burst(sim::Board &b, Input &in)
{
    const unsigned n = in.byte();
    const uint8_t how = in.byte();
    const uint32_t value = in.u32();
    volatile uint8_t *fifo =
        reinterpret_cast<volatile uint8_t *>(b.bus().window()) + sim::soc::ssi_base;
    for (unsigned i = 0; i < n; ++i)
        b.bus().store(fifo, width(how), value + i);
}

void sleep(sim::Board &b, Input &in)
{
    const uint16_t d = in.u16();
    b.os().sleep((d & 0x8000 ? sim::ps_per_ms : sim::ps_per_us) * (d & 0x7FFF));
}

// A flush of any area, its pixels as the input gives them.
void flush(sim::Board &b, Input &in)
{
    const auto coord = [&] { return int(int16_t(in.u16())) % 512; };
    const int x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w <= 0 || h <= 0)
        return;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 2);
    for (size_t i = 0; i < pixels.size() && in.more(); ++i)
        pixels[i] = in.byte();
    sim::FlushCheck &check = b.flush_check();
    if (!check.started())
        check.start();
    check.begin(x1, y1, x2, y2, pixels.data());
    check.end();
}

void run(sim::Board &b, Input &in)
{
    while (in.more()) {
        const uint8_t op = in.byte();
        switch (op & 7) {
        case 0: access(b, in, op, false); break;
        case 1: access(b, in, op, true); break;
        case 2: burst(b, in); break;
        case 3: sleep(b, in); break;
        case 4: flush(b, in); break;
        case 5: b.preset_initialised(b.now()); break;
        default: b.settle(); break;
        }
    }
    b.clock().sleep(sim::ps_per_s); // everything queued goes out
    b.settle();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    sim::BoardConfig config;
    const uint8_t mask = in.byte();
    const auto table = sim::fault_table();
    for (size_t i = 0; i < table.size() && i < 8; ++i) {
        if (!(mask >> i & 1))
            continue;
        const uint64_t at = uint64_t(in.byte()) * 2 * sim::ps_per_ms;
        // The command line refuses both D/C faults at once.
        const bool high_with_low = table[i].fault == sim::Fault::dc_stuck_high &&
                                   (mask >> size_t(sim::Fault::dc_stuck_low) & 1);
        if (!high_with_low)
            config.faults.push_back({table[i].fault, at});
    }
    const uint8_t settings = in.byte();
    config.exact_polls = settings & 2;
    // A hang ends the run: short spans keep each input quick.
    config.hang_after_ps = 10 * sim::ps_per_ms;
    sim::Board board(config);
    View view;
    view.silent = settings & 1;
    board.polls().set_program_view(&view);
    try {
        run(board, in);
    } catch (const sim::RunEnded &) {
        // A hang or the deadline: the run is over, as the board said.
    }
    return 0;
}
