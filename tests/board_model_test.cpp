// The virtual board's own checks: each model flags the protocol faults it is
// there to catch, and the clock and threads behave deterministically.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>

#include "xhal.h"
#include "xhal_reg.h"
#include "host/in_process/program_view.h"
#include "show/glass.h"
#include "support/board_fixture.h"
#include "support/program_globals.h"

namespace {

using qtest::BoardTest;

// Raw panel traffic, below the driver.
void pin(uint32_t reg_offset, uint32_t mask)
{
    // The offset is in bytes, so the port's base is cast to a byte pointer before the addition;
    // adding 0x44 to a uint32_t pointer would land 0x110 bytes on.
    xhal_write(reinterpret_cast<volatile uint32_t *>(reinterpret_cast<volatile uint8_t *>(xhgpiob) +
                                                     reg_offset),
               mask);
}
// D/C is PB07, mask 0x80: a write at 0x44 raises it for data and one at 0x48 lowers it for a
// command. The level is set before the byte goes out. Calls can follow one another only because
// the transmit leaves the wire idle, since moving D/C under a byte is itself a finding
// (gpio.dc-while-busy).
void byte(bool dc, uint8_t b)
{
    pin(dc ? 0x44 : 0x48, 0x80);
    XHAL_SPI_Transmit(&xhspi, &b, 1);
}
void command(uint8_t c) { byte(false, c); }
void param(uint8_t d) { byte(true, d); }
void sleep_ms(uint64_t ms) { sim::Board::current().clock().sleep(ms * sim::ps_per_ms); }

// Simulated time of the last store, load or wire byte: a finding is dated by
// the access or the byte that caused it.
uint64_t last_access(bool store)
{
    // Searches the access log from its newest entry. When no access of that kind was recorded the
    // result is UINT64_MAX, which cannot pass for the time of a real finding.
    const auto &a = sim::Board::current().records().accesses();
    for (auto it = a.rbegin(); it != a.rend(); ++it) {
        if (it->store == store)
            return it->t_ps;
    }
    return UINT64_MAX;
}
uint64_t last_store() { return last_access(true); }
uint64_t last_load() { return last_access(false); }
uint64_t last_wire_byte()
{
    sim::Board &b = sim::Board::current();
    // Gives queued bytes 100 ms of simulated time to leave before the log is read. The call
    // therefore moves the clock, so a case makes it last, after everything whose timing matters.
    b.clock().sleep(100 * sim::ps_per_ms);
    b.settle();
    return b.records().wire().empty() ? UINT64_MAX : b.records().wire().back().t_ps;
}
// Sends a command and then its parameters as one transfer. For 0x2A and 0x2B the bytes are start
// and end, both inclusive, high byte first: {0x00, 0xEF, 0x00, 0xF0} is 239..240. The memory write
// that was open ends here, so pixels need a fresh 0x2C afterwards.
void window_bytes(uint8_t cmd, std::vector<uint8_t> bytes)
{
    command(cmd);
    xhal_write(&xhgpiob->pat0_set, 0x80u);
    XHAL_SPI_Transmit(&xhspi, bytes.data(), uint32_t(bytes.size()));
}
// Stores straight into the FIFO without polling for room or for the end of the byte. That is what
// lets the cases overrun the FIFO or change settings while a byte is still on the wire.
void store_byte(uint8_t b) { xhal_write(&xhspi.regs->fifo.w8, b); }
volatile uint32_t *ssi_cr0() { return &xhspi.regs->control0; }

struct FaultCase {
    const char *name;
    // Provokes the finding; returns the simulated time it must carry.
    std::function<uint64_t()> provoke;
    const char *code;
    sim::Severity severity;
};
// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class ModelFault : public BoardTest, public testing::WithParamInterface<FaultCase> {
  protected:
    // In a memory write, so raw SSI traffic lands as pixels.
    void SetUp() override
    {
        initialised();
        // command() leaves D/C low, so the pin is raised again after 0x2C; without that, a bare
        // store_byte() would reach the panel as a command.
        command(0x2C);
        pin(0x44, 0x80);
    }
};

TEST_P(ModelFault, IsReportedOnceWithItsCodeAtItsTime)
{
    // A violation is announced to the fixture before it is provoked, an advisory is not. The time
    // comes from provoke() itself, and drain() follows so that findings made by bytes still queued
    // are in the report before it is counted.
    const FaultCase &c = GetParam();
    if (c.severity == sim::Severity::violation)
        expect_violation(c.code);
    const uint64_t t = c.provoke();
    drain();
    EXPECT_EQ(board().report().count(c.code), 1u);
    // Findings with another code are counted, not failed one by one, so a case that trips a second
    // rule shows up as a single failure after its own finding has been checked.
    size_t others = 0;
    for (const sim::Finding &f : board().report().findings()) {
        if (f.code != c.code) {
            ++others;
            continue;
        }
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.t_ps, t) << sim::format_seconds(f.t_ps) << " instead of "
                             << sim::format_seconds(t);
    }
    EXPECT_EQ(others, 0u) << "nothing else is reported";
}

constexpr auto violation = sim::Severity::violation;
constexpr auto advisory = sim::Severity::advisory;

// Each case starts from the state SetUp leaves: start-up done, a memory write open, D/C high and
// the wire idle. A case must trip exactly one rule, so its delays and parameters are chosen to
// satisfy the neighbouring rules. It returns the time of the store, load, wire byte or system call
// that the finding is dated by.
const FaultCase fault_cases[] = {
    // Bus.
    {"unmodelled_register",
     [] {
         xhal_read(xhal_block<uint32_t>(0x10000));
         return last_load();
     },
     "board.unmodelled", violation},
    {"register_of_the_wrong_width",
     [] {
         // The address is that of a modelled register, but the access is 16 bits wide. It gets the
         // same code as an unknown address, so a register is matched by address and width
         // together.
         xhal_write(reinterpret_cast<volatile uint16_t *>(&xhgpiob->pat0_set), uint16_t{0x80});
         return last_store();
     },
     "board.unmodelled", violation},
    {"unaligned_access",
     [] {
         // The status register is at 0x0C, so this 32-bit load starts at 0x0E and straddles two
         // words.
         xhal_read(reinterpret_cast<volatile uint32_t *>(
             reinterpret_cast<volatile uint8_t *>(&xhspi.regs->status) + 2));
         return last_load();
     },
     "board.unaligned", violation},
    {"outside_the_window",
     [] {
         // An ordinary variable of the program, whose address is not in the register window. It is
         // static so that it has a fixed place in the program's data and not on the stack.
         static volatile uint32_t not_a_register;
         xhal_write(&not_a_register, 1u);
         return last_store();
     },
     "board.outside-window", violation},
    {"outside_the_window_by_offset", // as the emulated host reaches the bus
     [] {
         // The store begins inside the window but its four bytes run two past the end, so checking
         // the start address alone would not catch it.
         sim::Board::current().bus().store_at(sim::window_size - 2, 4, 1u);
         return last_store();
     },
     "board.outside-window", violation},
    // Clock gate.
    {"other_clock_gate_bits",
     [] {
         // Writes the whole register, not just the SSI bit, so gate bits that belong to other
         // blocks are touched as well.
         xhal_write(xhal_clock_gate(), 0u);
         return last_store();
     },
     "cpm.other-gate-bits", violation},
    // GPIO.
    {"dc_not_an_output",
     [] {
         pin(0x34, 0x80); // PB07 an input: it floats high
         // The finding is dated by the wire byte and not by the pin write: the level of D/C
         // matters when a byte goes out.
         store_byte(0x12);
         return last_wire_byte();
     },
     "gpio.dc-not-output", violation},
    {"dc_change_while_busy",
     [] {
         // The byte needs 160 ns on the wire and the next store comes about 40 ns later, so D/C
         // moves while the byte is still being shifted.
         store_byte(0x12);
         pin(0x48, 0x80);
         return last_store();
     },
     "gpio.dc-while-busy", violation},
    // SSI.
    {"fifo_overflow",
     [] {
         // Stores outpace the wire until the FIFO is full.
         const sim::Report &r = sim::Board::current().report();
         // Four stores take as long as one byte on the wire, so the queue gains about three
         // entries per four stores and 128 entries fill after roughly 170. Stopping at the first
         // overflow keeps the count at one and makes the last store the guilty one; the bound of
         // 1000 ends the loop if the finding never comes.
         for (int i = 0; i < 1000 && !r.count("ssi.fifo-overflow"); ++i)
             store_byte(0);
         return last_store();
     },
     "ssi.fifo-overflow", violation},
    {"store_width",
     [] {
         xhal_write(&xhspi.regs->fifo.w32, 0u);
         return last_store();
     },
     "ssi.store-width", violation},
    {"store_while_disabled",
     [] {
         // The wire is idle here, so switching the controller off is no finding by itself; the
         // store that follows is. In disabled_while_busy the order is reversed and the control
         // write is at fault.
         xhal_modify(ssi_cr0(), XHAL_SPI_CR0_ENABLE, 0);
         store_byte(0);
         return last_store();
     },
     "ssi.store-while-disabled", violation},
    {"store_while_gated",
     [] {
         // A set bit stops the clock. As nothing is queued yet, only the store into the stopped
         // controller is reported.
         xhal_modify(xhal_clock_gate(), XHAL_CLKGATE_SSI, XHAL_CLKGATE_SSI);
         store_byte(0);
         return last_store();
     },
     "ssi.gated", violation},
    {"byte_order_not_modelled",
     [] {
         // The setting is changed while idle, which is allowed, and the finding waits for the
         // first byte sent under it. The same field changed behind a queued byte is reported at
         // the control write instead, as ssi.mode-while-busy.
         xhal_modify(ssi_cr0(), XHAL_SPI_CR0_ENDIAN, 1u << XHAL_SPI_CR0_ENDIAN_SHIFT);
         store_byte(0);
         return last_store();
     },
     "ssi.byte-order", violation},
    {"width_change_while_busy",
     [] {
         store_byte(0);
         xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME, 14u << 3);
         return last_store();
     },
     "ssi.mode-while-busy", violation},
    {"byte_order_change_while_busy",
     [] {
         store_byte(0);
         xhal_modify(ssi_cr0(), XHAL_SPI_CR0_ENDIAN, XHAL_SPI_CR0_ENDIAN);
         return last_store();
     },
     "ssi.mode-while-busy", violation},
    {"disabled_while_busy",
     [] {
         store_byte(0);
         xhal_modify(ssi_cr0(), XHAL_SPI_CR0_ENABLE, 0);
         return last_store();
     },
     "ssi.disabled-while-busy", violation},
    // Panel: reset.
    {"byte_in_reset",
     [] {
         // Reset is PB10, mask 0x400, and a low level holds the panel in reset. It is never
         // released here, so no pulse length is judged and the byte is the only fault.
         pin(0x48, 0x400);
         command(0x00);
         return last_wire_byte();
     },
     "panel.byte-in-reset", violation},
    {"short_reset_pulse",
     [] {
         // The two stores are one access apart, far below the 10 us a pulse must last. The length
         // is known only when the line rises, so the second store dates the finding.
         pin(0x48, 0x400);
         pin(0x44, 0x400);
         return last_store();
     },
     "panel.reset-glitch", violation},
    {"command_soon_after_reset",
     [] {
         // The 1 ms pulse is long enough, so only the wait is wrong: the command comes about 100
         // ms after release where 120 ms are needed.
         pin(0x48, 0x400);
         sleep_ms(1);
         pin(0x44, 0x400);
         sleep_ms(100);
         command(0x00);
         return last_wire_byte();
     },
     "panel.command-after-reset", violation},
    // Panel: commands and parameters.
    {"unknown_command",
     [] {
         command(0x99);
         return last_wire_byte();
     },
     "panel.unknown-command", violation},
    {"extra_parameter",
     [] {
         // 0x3A takes one parameter. The first is 0x55 because another value can raise
         // panel.colmod, as the next case does, and a second finding would fail the test.
         command(0x3A);
         param(0x55);
         param(0x55);
         return last_wire_byte();
     },
     "panel.extra-parameter", violation},
    {"colmod_not_modelled",
     [] {
         command(0x3A);
         param(0x33);
         return last_wire_byte();
     },
     "panel.colmod", violation},
    {"data_without_command",
     [] {
         // Out of a proper reset no command is in progress.
         pin(0x48, 0x400);
         sleep_ms(1);
         pin(0x44, 0x400);
         // With 1 ms of pulse and 130 ms of waiting, both reset limits are met and only the
         // missing command is left to report.
         sleep_ms(130);
         param(0x12);
         return last_wire_byte();
     },
     "panel.data-without-command", violation},
    {"madctl_cut_short",
     [] {
         // A missing parameter shows only when the next command arrives, so the finding is dated
         // by the 0x00 and not by the 0x36.
         command(0x36);
         command(0x00);
         return last_wire_byte();
     },
     "panel.cut-short", advisory},
    {"teon_cut_short",
     [] {
         command(0x35);
         command(0x00);
         return last_wire_byte();
     },
     "panel.cut-short", advisory},
    {"command_soon_after_sleep_out",
     [] {
         command(0x11);
         command(0x00);
         return last_wire_byte();
     },
     "panel.command-after-sleep-out", advisory},
    {"sleep_in_soon_after_sleep_out",
     [] {
         command(0x11);
         // 6 ms satisfies the 5 ms wait before a command but not the 120 ms wait before sleep in,
         // so only the second rule speaks.
         sleep_ms(6);
         command(0x10);
         return last_wire_byte();
     },
     "panel.sleep-in-early", advisory},
    // Panel: pixels.
    {"half_a_pixel",
     [] {
         // A pixel is two bytes. The single one sent here stays incomplete until the command ends
         // the memory write, and that command dates the finding.
         param(0x12);
         command(0x00);
         return last_wire_byte();
     },
     "panel.partial-pixel", violation},
    {"pixel_off_the_panel",
     [] {
         // Columns run from 0 to 239. The first pixel lands on column 239 and is fine; the second
         // falls on 240, so there is one finding, at the last of the four bytes.
         window_bytes(0x2A, {0x00, 0xEF, 0x00, 0xF0}); // columns 239..240
         command(0x2C);
         const uint8_t px[] = {0xFF, 0xFF, 0xFF, 0xFF};
         xhal_write(&xhgpiob->pat0_set, 0x80u);
         XHAL_SPI_Transmit(&xhspi, px, 4);
         return last_wire_byte();
     },
     "panel.pixel-outside", violation},
    {"pixel_into_a_backward_window",
     [] {
         window_bytes(0x2A, {0x00, 0x10, 0x00, 0x0F}); // columns 16..15
         command(0x2C);
         param(0xFF);
         param(0xFF);
         return last_wire_byte();
     },
     "panel.pixel-outside", violation},
    {"empty_backward_window",
     [] {
         // The same backward window as in the case before, but with no pixel sent: nothing is
         // lost, so it is an advisory, made when the next command closes the memory write.
         window_bytes(0x2A, {0x00, 0x10, 0x00, 0x0F});
         command(0x2C);
         command(0x00);
         return last_wire_byte();
     },
     "panel.empty-window", advisory},
    {"empty_window_off_the_panel",
     [] {
         // 0x0140 is 320, one row past the last, 319.
         window_bytes(0x2B, {0x00, 0x00, 0x01, 0x40}); // rows 0..320
         command(0x2C);
         command(0x00);
         return last_wire_byte();
     },
     "panel.empty-window", advisory},
    // Operating system.
    {"devmem_open_flags",
     [] {
         sim::Board &b = sim::Board::current();
         // O_SYNC is left out. No register access or wire byte belongs to this fault, so it is
         // dated by the clock as it stands when the call returns.
         b.os().open("/dev/mem", O_RDWR);
         return b.now();
     },
     "os.open-flags", violation},
    {"devmem_mapping",
     [] {
         sim::Board &b = sim::Board::current();
         // Opened with O_SYNC, so that the open raises nothing and the mapping is the only
         // finding.
         const int fd = b.os().open("/dev/mem", O_RDWR | O_SYNC);
         b.os().mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x10000000);
         return b.now();
     },
     "os.mmap-args", violation},
};

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, which every name in the table must respect.
INSTANTIATE_TEST_SUITE_P(Faults, ModelFault, testing::ValuesIn(fault_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// The panel's timing limits, to the picosecond: at the limit nothing is
// reported, one picosecond short the finding is.
struct TimingLimit {
    const char *name;
    // The shortest gap allowed, in picoseconds.
    uint64_t limit;
    const char *code;
    // Drives the panel with the gap under test.
    void (*play)(sim::Panel &p, uint64_t gap);
};
void PrintTo(const TimingLimit &c, std::ostream *os) { *os << c.name; }

constexpr uint64_t released = sim::ps_per_ms; // end of a proper 1 ms reset pulse
// The line falls at 0 and rises at 1 ms, a hundred times the 10 us limit, so the pulse adds no
// finding to the cases that use it.
void reset_pulse(sim::Panel &p)
{
    p.reset_line(false, 0);
    p.reset_line(true, released);
}
// 200 ms after release, past the 120 ms wait, so the 0x11 sent at this moment is not flagged.
constexpr uint64_t woken = released + 200 * sim::ps_per_ms; // SLPOUT

// The cases hand timestamps straight to the panel, with no clock or SSI between, because a
// register access takes thousands of picoseconds and could not place an event to the single one.
// The lambdas must not capture, since play is a plain function pointer.
const TimingLimit timing_limits[] = {
    {"reset_pulse", 10 * sim::ps_per_us, "panel.reset-glitch",
     [](sim::Panel &p, uint64_t gap) {
         p.reset_line(false, sim::ps_per_ms);
         p.reset_line(true, sim::ps_per_ms + gap);
     }},
    {"reset_to_command", 120 * sim::ps_per_ms, "panel.command-after-reset",
     [](sim::Panel &p, uint64_t gap) {
         reset_pulse(p);
         p.byte(0x00, false, released + gap);
     }},
    {"sleep_out_to_command", 5 * sim::ps_per_ms, "panel.command-after-sleep-out",
     [](sim::Panel &p, uint64_t gap) {
         reset_pulse(p);
         p.byte(0x11, false, woken);
         p.byte(0x00, false, woken + gap);
     }},
    {"sleep_out_to_sleep_in", 120 * sim::ps_per_ms, "panel.sleep-in-early",
     [](sim::Panel &p, uint64_t gap) {
         reset_pulse(p);
         p.byte(0x11, false, woken);
         // Even one picosecond short of 120 ms this is far beyond the 5 ms limit after 0x11, so
         // only the sleep-in rule can fire.
         p.byte(0x10, false, woken + gap);
     }},
};

class PanelTiming : public testing::TestWithParam<TimingLimit> {};

TEST_P(PanelTiming, HoldsAtItsLimitAndFlagsOnePicosecondShort)
{
    const TimingLimit &c = GetParam();
    // Each gap gets a new report and panel, so the finding from the short gap cannot count against
    // the exact one. For reset_pulse the gaps are 9,999,999 ps, which is flagged, and 10,000,000
    // ps, which is not.
    for (const uint64_t gap : {c.limit - 1, c.limit}) {
        sim::Report report;
        sim::Panel panel(report);
        c.play(panel, gap);
        EXPECT_EQ(report.count(c.code), gap < c.limit ? 1u : 0u) << "gap " << gap << " ps";
        EXPECT_EQ(report.findings().size(), report.count(c.code)) << "nothing else";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, PanelTiming, testing::ValuesIn(timing_limits),
                         [](const auto &p) { return std::string(p.param.name); });

// A control write that reaches a field the SSI model does not implement,
// or a fixed field at another setting, is one note per field, made once; no
// finding, since the SoC allows it.
struct FieldNoteCase {
    const char *name;
    // Offset in bytes from the start of the SSI registers.
    uint32_t offset;
    std::vector<uint32_t> values; // written in turn over the start-up's value
    std::vector<std::string> notes;
};
void PrintTo(const FieldNoteCase &c, std::ostream *os) { *os << c.name; }

class SsiFieldNotes : public BoardTest, public testing::WithParamInterface<FieldNoteCase> {};

TEST_P(SsiFieldNotes, EachFieldIsNotedOnceAndNothingIsAFinding)
{
    initialised();
    const FieldNoteCase &c = GetParam();
    for (const uint32_t v : c.values)
        xhal_write(reinterpret_cast<volatile uint32_t *>(
                       reinterpret_cast<volatile uint8_t *>(xhspi.regs) + c.offset),
                   v);
    std::vector<std::string> notes;
    for (const sim::Finding &f : board().report().notes()) {
        EXPECT_EQ(f.code, "ssi.field");
        // Keeps the part that names the field and drops the written value, so the expected notes
        // need not repeat it. If " written" is not found, the whole text is kept and the
        // comparison shows it.
        notes.push_back(f.text.substr(0, f.text.find(" written")));
    }
    // Compares order as well as content: fields touched by one write are expected in the order
    // listed in the case.
    EXPECT_EQ(notes, c.notes);
    EXPECT_TRUE(board().report().findings().empty());
}

// In unknown_bits the first write sets bits 22 and 23 and gives two notes; the second sets bit 22
// again and adds none. In both_fixed_fields bits 15:12 are 6 and then 5, bits 11:8 are 9 and then
// 0xA, yet each field is noted once. The last case has 7 and 8 in those fields, which pass, so
// only bit 20 is noted.
INSTANTIATE_TEST_SUITE_P(
    Writes, SsiFieldNotes,
    testing::Values(
        FieldNoteCase{"start_up_values", 0x04, {0x8080, 0x8081, 0xC8081}, {}},
        FieldNoteCase{"fixed_bit_cleared",
                      0x04,
                      {0x8000, 0x8000},
                      {"SSI control register 0 bit 7 (fixed setting)"}},
        FieldNoteCase{"unknown_bits",
                      0x04,
                      {0x808080 | 0x400000, 0x8080 | 0x400000},
                      {"SSI control register 0 bit 22", "SSI control register 0 bit 23"}},
        FieldNoteCase{"both_fixed_fields",
                      0x08,
                      {0x86930, 0x85A30},
                      {"SSI control register 1 bits 15:12 (fixed setting)",
                       "SSI control register 1 bits 11:8 (fixed setting)"}},
        FieldNoteCase{"above_the_threshold", 0x08, {0x187830}, {"SSI control register 1 bit 20"}}),
    [](const auto &p) { return std::string(p.param.name); });

// The SSI's own figures.
sim::BoardConfig board_at(uint64_t spi_hz)
{
    sim::BoardConfig c;
    c.spi_hz = spi_hz;
    c.record = true;
    return c;
}

class SsiFigures : public BoardTest {
  protected:
    // At 1 kHz a byte takes 8 ms: nothing drains while the test stores.
    SsiFigures() : BoardTest(board_at(1000)) {}
    void SetUp() override
    {
        initialised();
        command(0x2C);
        pin(0x44, 0x80);
        // Drops the start-up traffic, so that the wire log holds only what the test stores.
        board().records().clear();
    }
    uint32_t status() { return xhal_read(&xhspi.regs->status); }
};

TEST_F(SsiFigures, HoldsOneHundredTwentyEightEntriesBehindTheShiftRegister)
{
    // The first byte goes straight to the shift register, so after n stores n - 1 are queued. With
    // 65 stored, 64 are queued and room is still reported; with 66 it is not. 129 stores fill the
    // shift register and all 128 entries, and the next one overflows.
    for (int stored = 1; stored <= 129; ++stored) {
        store_byte(uint8_t(stored));
        // Room (bit 3) while at most 64 of the 128 entries are queued.
        EXPECT_EQ((status() & 0x08) != 0, stored - 1 <= 64) << stored << " stored";
        EXPECT_NE(status() & 0x40, 0u) << "busy";
    }
    EXPECT_EQ(board().report().violations(), 0u) << "the shift register and 128 entries";
    expect_violation("ssi.fifo-overflow");
    store_byte(0);
    EXPECT_EQ(board().report().count("ssi.fifo-overflow"), 1u);
    // The 129 bytes need 1032 ms; 130 byte times are 1040 ms, which also covers the half bit
    // before CS rises.
    board().clock().sleep(130 * 8 * sim::ps_per_ms);
    board().settle();
    EXPECT_EQ(board().records().wire().size(), 129u) << "the entry that overflowed is lost";
    // The lost byte was a 0, so a final 129 proves that the newcomer was dropped and no queued
    // entry was overwritten.
    EXPECT_EQ(board().records().wire().back().value, 129);
}

// CS falls with the first store; the first bit waits until SCK's first rise
// is max(15 ns, half a bit) after it, and CS rises as long after the last.
TEST(SsiClock, BytesLeaveBackToBackAtEightBitTimesAndBusyClearsAsCsRisesAHoldAfterTheLastBit)
{
    // At 50 MHz a bit is 20 ns and half a bit 10 ns. SCK's first rise must wait 15 ns, so the byte
    // starts 15 - 10 = 5 ns after the store and the hold is 15 ns. At 62.5 MHz half a bit is 8 ns
    // and the lead 7 ns. At 1 kHz half a bit is 0.5 ms, so there is no extra lead and the hold is
    // 0.5 ms.
    struct {
        uint64_t hz, byte_ps, lead_ps, hold_ps;
    } cases[] = {{1000, 8 * sim::ps_per_ms, 0, sim::ps_per_ms / 2},
                 {50000000, 160000, 5000, 15000},
                 {62500000, 128000, 7000, 15000}};
    for (const auto &c : cases) {
        sim::Board b(board_at(c.hz));
        b.preset_initialised();
        // There is no fixture here, so the program's register pointers have to be tied to this
        // board before store_byte() uses them.
        qtest::map_program_globals(b);
        b.records().clear();
        for (uint8_t v : {0x11, 0x22, 0x33})
            store_byte(v);
        // The log was cleared just before, so its first access is the store of 0x11. At 50 MHz the
        // end is then 5 + 3 * 160 + 15 = 500 ns after that store.
        const uint64_t first = b.records().accesses().front().t_ps + c.lead_ps;
        const uint64_t done = first + 3 * c.byte_ps + c.hold_ps;
        // A status read lands one access time after the clock stands.
        const uint64_t access = b.config().access_ps;
        // Aims the read at one picosecond before the end. The subtraction is unsigned and relies
        // on the three stores being over well before then, as they are at all three speeds.
        b.clock().sleep(done - 1 - access - b.now());
        EXPECT_NE(xhal_read(&xhspi.regs->status) & 0x40, 0u) << c.hz << " Hz: busy 1 ps before";
        b.clock().sleep(1);
        EXPECT_EQ(xhal_read(&xhspi.regs->status) & 0x40, 0u) << c.hz << " Hz: idle as CS rises";
        ASSERT_EQ(b.records().wire().size(), 3u);
        // A wire byte is dated by the end of its last bit, hence i + 1. Equal spacing shows that
        // there is no gap between bytes.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(b.records().wire()[i].t_ps, first + (i + 1) * c.byte_ps)
                << c.hz << " Hz, byte " << i;
    }
}

TEST(SpiClockLimit, AboveTheWriteCycleLimitOneAdvisoryAtStartNamesIt)
{
    // 62.5 MHz exactly is still allowed and one hertz more is not. No traffic is sent: the
    // advisory is there, dated 0, as soon as the board is built.
    for (const uint64_t hz : {62500000ull, 62500001ull, 100000000ull}) {
        sim::Board b(board_at(hz));
        const sim::Report &r = b.report();
        const bool over = hz > 62500000;
        EXPECT_EQ(r.count("panel.spi-clock"), over ? 1u : 0u) << hz;
        EXPECT_EQ(r.findings().size(), over ? 1u : 0u) << hz;
        if (over) {
            EXPECT_EQ(r.findings()[0].severity, sim::Severity::advisory);
            EXPECT_EQ(r.findings()[0].t_ps, 0u);
            EXPECT_NE(r.findings()[0].text.find("62.5 MHz"), std::string::npos);
        }
    }
}

// A fault repeats one finding for every byte: repeats are counted, and
// their text is made only while it is kept.
TEST(Report, RepeatsAreCountedAndTheirTextMadeOnlyWhileKept)
{
    sim::Report r;
    std::vector<std::string> firsts;
    size_t heard = 0;
    r.set_first_listener([&](const sim::Finding &f) { firsts.push_back(f.code); });
    r.set_listener([&](const sim::Finding &) { ++heard; });
    size_t made = 0;
    // Passed as a callable, so the counter shows how often the report really asked for the text.
    const auto text = [&] {
        ++made;
        return std::string("byte spoiled");
    };
    for (uint64_t t = 0; t < 1000; ++t)
        r.violation(t, "panel.byte-in-reset", text);
    r.advisory(1000, "panel.cut-short", text);
    // The overload that takes a finished string must be counted and dropped in the same way,
    // without touching the counter.
    r.violation(1001, "panel.byte-in-reset", std::string("made by the caller"));

    EXPECT_EQ(made, sim::Report::kept_per_code + 1) << "the kept ones, and the advisory";
    EXPECT_EQ(r.violations(), 1001u);
    EXPECT_EQ(r.advisories(), 1u);
    EXPECT_EQ(r.count("panel.byte-in-reset"), 1001u);
    EXPECT_EQ(r.findings().size(), sim::Report::kept_per_code + 1);
    EXPECT_EQ(r.dropped().at("panel.byte-in-reset"), 1001u - sim::Report::kept_per_code);
    // This listener hears only findings that are kept, while the one set with set_first_listener
    // hears each code once.
    EXPECT_EQ(heard, sim::Report::kept_per_code + 1);
    EXPECT_EQ(firsts, (std::vector<std::string>{"panel.byte-in-reset", "panel.cut-short"}));
    ASSERT_EQ(r.firsts().size(), 2u);
    EXPECT_EQ(r.firsts()[0]->t_ps, 0u);
    EXPECT_EQ(r.firsts()[1]->t_ps, 1000u);
}

// An area beyond the graphics window is a finding and is not compared (the
// flush check once read past the frame memory for it). Within the window
// every orientation keeps the area in the frame memory.
TEST(FlushCheck, AnAreaItCannotPlaceIsAFindingNotARead)
{
    const struct {
        int x1, y1, x2, y2;
        uint8_t madctl;
        const char *code; // nullptr: compared
    } cases[] = {
        {0, 0, 223, 279, 0xC0, nullptr},
        {-1, 0, 10, 10, 0xC0, "flush.outside-window"},
        {0, 0, 224, 10, 0xC0, "flush.outside-window"},
        {0, 270, 10, 300, 0xC0, "flush.outside-window"},
        {10, 0, 5, 10, 0xC0, "flush.outside-window"},
        {-30000, -30000, 30000, 30000, 0xC0, "flush.outside-window"},
        {0, 0, 223, 279, 0xE0, nullptr}, // MV: 320 columns, 240 rows
    };
    for (const auto &c : cases) {
        sim::Board b;
        b.preset_initialised();
        sim::Panel &panel = b.panel();
        panel.byte(0x36, false, b.now());
        panel.byte(c.madctl, true, b.now());
        // A buffer is made only for an area that is the right way round and under 1000 pixels a
        // side. For the reversed and the huge area it is empty, so the check has to refuse them
        // before it reads a pixel. Two bytes per pixel: 0,0..223,279 takes 224 * 280 * 2 = 125,440
        // bytes.
        std::vector<uint8_t> pixels(c.x2 >= c.x1 && c.y2 >= c.y1 && c.x2 - c.x1 < 1000 &&
                                            c.y2 - c.y1 < 1000
                                        ? size_t(c.x2 - c.x1 + 1) * size_t(c.y2 - c.y1 + 1) * 2
                                        : 0);
        // The check is started first and then told of one flush by begin and end. The pixel buffer
        // stays alive until after end().
        b.flush_check().start();
        b.flush_check().begin(c.x1, c.y1, c.x2, c.y2, pixels.data());
        b.flush_check().end();
        const std::string what = std::to_string(c.x1) + "," + std::to_string(c.y1) + " madctl " +
                                 std::to_string(c.madctl);
        if (c.code) {
            EXPECT_EQ(b.report().count(c.code), 1u) << what;
            EXPECT_EQ(b.report().violations(), 1u) << what;
        } else {
            // Black pixels where the panel holds black.
            EXPECT_EQ(b.report().violations(), 0u) << what;
        }
    }
}

class PanelModel : public BoardTest {
  protected:
    void SetUp() override { initialised(); }

    // Both corners are inclusive and go out high byte first. The closing 0x2C opens the memory
    // write, so pixels() can follow directly; it raises D/C itself, since command() leaves it low.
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
    // Three pixels go into a window of two, so the third replaces the first, and row 1, outside
    // the window, stays black.
    window(0, 0, 1, 0); // two pixels wide, one row
    pixels({0x1111, 0x2222, 0x3333});
    EXPECT_EQ(panel().pixel(0, 0), 0x3333);
    EXPECT_EQ(panel().pixel(1, 0), 0x2222);
    EXPECT_EQ(panel().pixel(0, 1), 0x0000);
}

TEST_F(PanelModel, MadctlDecidesWhereWrittenPixelsLand)
{
    // Frame-memory cell that the program's first pixels reach, per MADCTL:
    // two corners and the start of the next row prove the addressing.
    struct {
        // 0x40 reverses the program's x, 0x80 its y, and 0x20 exchanges column and row. The
        // reversal follows the program's axis even when exchanged: under 0x60, program (1, 0) has
        // x reversed within 320 to 318, which becomes the row, giving column 0, row 318.
        uint8_t madctl;
        int col0, row0; // program (0, 0)
        int col1, row1; // program (1, 0)
        int col2, row2; // program (0, 1)
    } cases[] = {{0x00, 0, 0, 1, 0, 0, 1},       {0xC0, 239, 319, 238, 319, 239, 318},
                 {0x40, 239, 0, 238, 0, 239, 1}, {0x80, 0, 319, 1, 319, 0, 318},
                 {0x20, 0, 0, 0, 1, 1, 0},       {0x60, 0, 319, 0, 318, 1, 319},
                 {0xA0, 239, 0, 239, 1, 238, 0}};
    // With the driver's silent polls skipped, the pixels reach the panel in
    // one burst, as in a run; else byte by byte.
    const sim::ProgramView *views[] = {&sim::in_process_program_view(), nullptr};
    for (const sim::ProgramView *view : views)
        for (const auto &c : cases) {
            board().polls().set_program_view(view);
            // Clears what the case before left, so an old pixel cannot satisfy the checks.
            panel().fill_memory(0);
            command(0x36);
            param(c.madctl);
            window(0, 0, 1, 1);
            // The window is two pixels wide, so the third pixel starts the next program row, (0,
            // 1).
            pixels({0xAAAA, 0x5555, 0x3333});
            EXPECT_EQ(panel().memory(c.col0, c.row0), 0xAAAA) << std::hex << int(c.madctl);
            EXPECT_EQ(panel().memory(c.col1, c.row1), 0x5555) << std::hex << int(c.madctl);
            EXPECT_EQ(panel().memory(c.col2, c.row2), 0x3333) << std::hex << int(c.madctl);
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
    // With column and row exchanged, the program's (319, 239) is memory column 239, row 319. 319
    // is 0x013F, so both bytes of the coordinate count.
    window(319, 239, 319, 239);
    pixels({0x1234});
    EXPECT_EQ(panel().memory(239, 319), 0x1234);
}

TEST_F(PanelModel, ColourOrderBitSwapsRedAndBlue)
{
    command(0x36);
    // 0xC0 with bit 3 added: full red, 0xF800, comes out as full blue, 0x001F.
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
        // Inversion, 0x21 on and 0x20 off, acts on what is shown, so the single red pixel written
        // above serves every case. An IPS glass shows true colours with inversion on and a TN
        // glass with it off; otherwise the complement appears, 0xF800 becoming 0x07FF.
        command(c.inverted ? 0x21 : 0x20);
        EXPECT_EQ(sim::glass_pixel(panel(), 0, 0, c.profile), c.shown);
    }
    command(0x28); // display off: dark
    EXPECT_EQ(sim::glass_pixel(panel(), 0, 0), 0);
}

// Every mounting shows each memory pixel once; two memory corners place it:
// where memory column 0 and column 239 of row 0 appear on the glass.
TEST(Mounting, EachTurnAndMirrorPlacesTheMemoryCorners)
{
    struct {
        const char *name;
        int w, h;
        int x0, y0, x239, y239; // the glass pixels of memory (0,0) and (239,0)
    } cases[] = {
        {"none", 240, 320, 0, 0, 239, 0},
        {"quarter", 320, 240, 319, 0, 319, 239},
        {"half", 240, 320, 239, 319, 0, 319}, // the board's
        {"three-quarter", 320, 240, 0, 239, 0, 0},
        {"none-mirrored", 240, 320, 239, 0, 0, 0},
        {"quarter-mirrored", 320, 240, 0, 0, 0, 239},
        {"half-mirrored", 240, 320, 0, 319, 239, 319},
        {"three-quarter-mirrored", 320, 240, 319, 239, 319, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Mounting m;
        ASSERT_TRUE(sim::parse_mounting(c.name, m));
        ASSERT_EQ(m.width(), c.w);
        ASSERT_EQ(m.height(), c.h);
        std::vector<int> seen(240 * 320, 0);
        int x0 = -1, y0 = -1, x239 = -1, y239 = -1;
        for (int y = 0; y < m.height(); ++y) {
            for (int x = 0; x < m.width(); ++x) {
                // The index is row * 240 + column, so 0 and 239 are the two ends of memory row 0.
                // A pixel with no memory behind it gives -1, which is ruled out before the index
                // is used.
                const int i = m.memory_index(x, y);
                ASSERT_GE(i, 0);
                ++seen[size_t(i)];
                if (i == 0)
                    x0 = x, y0 = y;
                if (i == 239)
                    x239 = x, y239 = y;
            }
        }
        // The glass has as many pixels as the memory has cells, so 76,800 cells seen exactly once
        // leave neither a gap nor a double.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 240 * 320) << "each pixel once";
        EXPECT_EQ(std::pair(x0, y0), std::pair(c.x0, c.y0));
        EXPECT_EQ(std::pair(x239, y239), std::pair(c.x239, c.y239));
    }
    // A default mounting must agree with glass_memory_index(). The steps of 7 and 5 sample the
    // glass without visiting every pixel.
    sim::Mounting board;
    for (int y = 0; y < 320; y += 7) {
        for (int x = 0; x < 240; x += 5)
            EXPECT_EQ(board.memory_index(x, y), sim::glass_memory_index(x, y));
    }
}

// A module whose glass shows the memory from another corner: the picture
// moves, and what lies beyond the memory is dark.
TEST(Mounting, AnOffsetShiftsTheMemoryBehindTheGlass)
{
    sim::Mounting m;
    // Half a turn with offset 3,20 maps glass (x, y) to column 239 - x + 3 and row 319 - y + 20.
    // So (3, 20) gives 239, 319; (2, 20) gives column 240, beyond the memory; and (239, 319) gives
    // 3, 20.
    ASSERT_TRUE(sim::parse_mounting("half:3,20", m));
    EXPECT_EQ(m.memory_index(0, 0), -1);
    EXPECT_EQ(m.memory_index(3, 20), 319 * 240 + 239) << "the last memory row's last pixel";
    EXPECT_EQ(m.memory_index(2, 20), -1) << "its column 240";
    EXPECT_EQ(m.memory_index(239, 319), 20 * 240 + 3);
    // An offset needs exactly two numbers, within 0..239 and 0..319, and a mirror needs the name
    // of a turn before it, once.
    for (const char *bad : {"half:", "half:240,0", "half:0,320", "half:1", "half:-1,0", "tilted",
                            "-mirrored", "half-mirrored-mirrored", "half:1,2,3"})
        EXPECT_FALSE(sim::parse_mounting(bad, m)) << bad;
}

TEST(VirtualClock, ThreadsInterleaveByWakeTimeAndRepeatExactly)
{
    auto trace = [] {
        sim::VirtualClock clock;
        // Both threads append to this log without a lock. That relies on the clock letting one
        // thread run at a time, which is also what makes the order repeatable.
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
        // The spawned thread refers to the clock and the log by reference, so it is finished off
        // before the log is returned.
        clock.tear_down();
        return log;
    };
    const auto first = trace();
    // Both threads are due at 15 ms. The main thread, asleep since 7.5 ms, goes before the other,
    // which went to sleep at 10 ms.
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
    // elapse() stands for the cost of a register access, 40 ns, and is the only point where the
    // other thread can get its turn. Running to 2 ms leaves ample time for the 1 ms sleep to end.
    while (clock.now() < 2 * sim::ps_per_ms)
        clock.elapse(cost); // a polling loop: register accesses, no sleep
    EXPECT_LT(slept, cost + 1) << "a new thread starts at the next access";
    EXPECT_GE(woke - slept, sim::ps_per_ms);
    // The sleeper can wake late by less than one access, since the clock moves in steps of that
    // size. Had it never run, both times would be 0 and the check above would fail.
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

// Does not wait for room, so n must stay within what the controller holds. 100 stores take 4 us,
// in which about 25 bytes leave, so some 75 are queued and the room bit is off; after 40 stores
// about 30 are queued and it is still on.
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
    // Reads the model directly and not through the bus, so asking costs no simulated time and
    // leaves no access behind. Callers ask in ascending order of time, because the controller is
    // advanced to each moment.
    uint32_t status_at(uint64_t t)
    {
        sim::Ssi &ssi = board().ssi();
        ssi.advance(t);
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
    // The moment is fixed before anything is asked, so that the status before the change and the
    // prediction refer to the same instant.
    const uint64_t now = board().now();
    board().settle();
    const uint32_t before = status_at(now);
    const uint64_t t = board().ssi().next_change(sim::ssi_reg::status, now);
    if (!c.changes) {
        EXPECT_EQ(t, sim::Ssi::never);
        // A status that should never change is checked a full second later, far longer than the
        // queue would need to empty.
        EXPECT_EQ(status_at(now + sim::ps_per_s), before);
        return;
    }
    ASSERT_NE(t, sim::Ssi::never);
    ASSERT_GT(t, now);
    // The earlier moment has to be asked first, as reading at t moves the controller past it. The
    // pair pins the prediction to the picosecond.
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
         // The frame setting is changed while idle and followed by 16-bit stores, which make a
         // FIFO entry each as byte stores do.
         xhal_modify(&xhspi.regs->control1, XHAL_SPI_CR1_FRAME, 14u << 3);
         for (int i = 0; i < 100; ++i)
             xhal_write(&xhspi.regs->fifo.w16, uint16_t(i));
     },
     true, nullptr},
    {"disabled_with_entries_left",
     [] {
         // The entries still queued have nowhere to go once the controller is off, so it stays
         // busy for good.
         store_bytes(10);
         set_enabled(false);
     },
     false, "ssi.disabled-while-busy"},
    {"disabled_on_the_last_entry",
     [] {
         // Here the only byte is already in the shift register and still completes, so busy falls
         // even though the controller is off.
         store_bytes(1);
         set_enabled(false);
     },
     true, "ssi.disabled-while-busy"},
    {"gated",
     [] {
         store_bytes(10);
         // Reads the register first and adds one bit, because changing other gate bits would be a
         // finding of its own.
         xhal_write(xhal_clock_gate(), xhal_read(xhal_clock_gate()) | sim::cpm_reg::gate_ssi);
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
    board().settle();
    uint64_t t = board().now();
    std::vector<uint32_t> seen{status_at(t)};
    // Three questions are enough: room appears, busy falls, then never. The bound of four stops a
    // prediction that would go on without end.
    for (int i = 0; i < 4; ++i) {
        t = board().ssi().next_change(sim::ssi_reg::status, t);
        if (t == sim::Ssi::never)
            break;
        seen.push_back(status_at(t));
    }
    EXPECT_EQ(t, sim::Ssi::never);
    // 0x40 is busy and 0x08 is room: busy with a full queue, busy with room, then idle with room.
    const std::vector<uint32_t> expected = {0x40, 0x48, 0x08};
    EXPECT_EQ(seen, expected);
}

} // namespace
