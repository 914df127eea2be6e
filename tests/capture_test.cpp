// The bus log's decoding and the capture's event order, fed wire events
// directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "capture/bus_log.h"
#include "capture/vcd.h"
#include "core/report.h"
#include "core/virtual_clock.h"
#include "support/process.h"

namespace {

using sim::ps_per_ms;
using sim::ps_per_us;

// What a recorder writes, read back when it is done.
class Memory {
  public:
    // The stream keeps the addresses of data_ and size_ and updates both on each flush and on
    // close, so a copied or moved Memory would leave it pointing into the old object.
    Memory() : f_(open_memstream(&data_, &size_)) {}
    ~Memory()
    {
        // Closing comes first because it may still write to the buffer and move it; only after
        // that is data_ the final pointer, which the caller of open_memstream must free.
        std::fclose(f_);
        std::free(data_);
    }
    std::FILE *file() { return f_; }
    std::string text()
    {
        // Until a flush, data_ and size_ may lag behind what was printed.
        std::fflush(f_);
        return std::string(data_, size_);
    }

  private:
    // Declared before f_ so that these initialisers run before open_memstream stores through the
    // two addresses.
    char *data_ = nullptr;
    size_t size_ = 0;
    std::FILE *f_;
};

// One event on the panel's side of the board.
struct Event {
    enum Kind { cmd, data, reset, finding } kind;
    // In picoseconds, built from ps_per_ms and ps_per_us.
    uint64_t t;
    unsigned value = 0; // byte, or reset level
};

struct LogCase {
    const char *name;
    std::vector<Event> events;
    sim::TimeWindow window;
    std::vector<std::string> lines;
};

// Plays the events in order into a fresh log and returns the lines it wrote; `end` is the time at
// which the log is finished.
std::vector<std::string> bus_log(const LogCase &c, uint64_t end)
{
    // Declared before the log so that the stream outlives it.
    Memory out;
    sim::BusLog log(out.file(), c.window);
    for (const Event &e : c.events) {
        switch (e.kind) {
        case Event::cmd:
        // The flag is the D/C level, false for a command and true for its data. Both times are the
        // event's own, so a byte takes no time here and waits are measured from one event's time
        // to the next.
        case Event::data: log.byte(uint8_t(e.value), e.kind == Event::data, e.t, e.t); break;
        case Event::reset: log.pin(sim::pin_reset, e.value, e.t); break;
        case Event::finding:
            log.finding({sim::Severity::violation, e.t, "panel.test", "what went wrong"});
            break;
        }
    }
    // Must come before the text is read: a reset still low is reported with this time.
    log.finish(end);
    return qtest::lines_of(out.text());
}

TEST(BusLog, DecodesCommandsResetsWaitsAndFindings)
{
    constexpr uint64_t ms = ps_per_ms, us = ps_per_us;
    // Lines carry seconds to the microsecond. CASET's four bytes are two big-endian numbers: 00 08
    // is 8 and 00 E7 is 231. MADCTL 0x68 is 0x40 + 0x20 + 0x08, hence MX, MV and BGR. The 999 us
    // gap before DISPON gives no wait line, nor does the quiet before the first event or after the
    // last one. In the window case the wait from 1 ms starts too early and is dropped, while the
    // one from 3 ms is kept whole, although it ends at 9 ms, past the window.
    const LogCase cases[] = {
        {"parameters decoded",
         {{Event::cmd, 1 * ms, 0x2A},
          {Event::data, 1 * ms + 1 * us, 0x00},
          {Event::data, 1 * ms + 2 * us, 0x08},
          {Event::data, 1 * ms + 3 * us, 0x00},
          {Event::data, 1 * ms + 4 * us, 0xE7},
          {Event::cmd, 1 * ms + 5 * us, 0x36},
          {Event::data, 1 * ms + 6 * us, 0x68},
          {Event::cmd, 1 * ms + 7 * us, 0x3A},
          {Event::data, 1 * ms + 8 * us, 0x66},
          {Event::cmd, 1 * ms + 9 * us, 0xB7},
          {Event::data, 1 * ms + 10 * us, 0x35},
          {Event::cmd, 1 * ms + 11 * us, 0x2C},
          {Event::data, 1 * ms + 12 * us, 0x12},
          {Event::data, 1 * ms + 13 * us, 0x34}},
         {},
         {"0.001000 CASET 8..231", "0.001005 MADCTL 0x68 (MX MV BGR)",
          "0.001007 COLMOD 0x66 (18 bits per pixel)", "0.001009 GCTRL 0x35",
          "0.001011 RAMWR 2 bytes"}},
        {"cut short, unknown, without a command",
         {{Event::data, 1 * ms, 0x01},
          {Event::data, 1 * ms + 1 * us, 0x02},
          {Event::cmd, 1 * ms + 2 * us, 0x36},
          {Event::cmd, 1 * ms + 3 * us, 0xAB},
          {Event::data, 1 * ms + 4 * us, 0x05},
          {Event::cmd, 1 * ms + 5 * us, 0x2A},
          {Event::data, 1 * ms + 6 * us, 0x01}},
         {},
         {"0.001000 data 2 bytes without a command", "0.001002 MADCTL",
          "0.001003 0xAB (unknown) 0x05", "0.001005 CASET 0x01"}},
        {"waits of a millisecond and more, from the end of a command",
         {{Event::cmd, 0, 0x11},
          {Event::cmd, 120 * ms, 0x13},
          {Event::cmd, 120 * ms + 999 * us, 0x29}},
         {},
         {"0.000000 SLPOUT", "0.000000 wait 120.000 ms", "0.120000 NORON", "0.120999 DISPON"}},
        {"reset pulse, and one still held at the end",
         {{Event::reset, 2 * ms, 0},
          {Event::reset, 2 * ms + 20 * us, 1},
          {Event::reset, 5 * ms, 0}},
         {},
         {"0.002000 reset pulse 20.000 us", "0.002020 wait 2.980 ms",
          "0.005000 reset low, still held at 0.010000"}},
        {"a finding after the command it happened in",
         {{Event::cmd, 1 * ms, 0x29},
          {Event::finding, 1 * ms, 0},
          {Event::cmd, 1 * ms + 1 * us, 0x13}},
         {},
         {"0.001000 DISPON", "0.001000 violation: what went wrong [panel.test]", "0.001001 NORON"}},
        {"a window keeps what starts inside it",
         {{Event::cmd, 1 * ms, 0x11}, {Event::cmd, 3 * ms, 0x29}, {Event::cmd, 9 * ms, 0x13}},
         {2 * ms, 8 * ms},
         {"0.003000 DISPON", "0.003000 wait 6.000 ms"}},
    };
    for (const LogCase &c : cases)
        EXPECT_EQ(bus_log(c, 10 * ms), c.lines) << c.name;
}

// Timestamps and value changes of a capture, in file order.
struct Change {
    uint64_t t;
    std::string value; // e.g. "1c"
};
// Collects single-bit changes only, each stamped with the last "#" line before it. Values between
// $dumpvars and $end are the starting state, not changes, and are left out.
std::vector<Change> changes(const std::string &vcd)
{
    std::vector<Change> out;
    uint64_t t = 0;
    bool in_dump = false;
    for (const std::string &line : qtest::lines_of(vcd)) {
        if (line == "$dumpvars")
            in_dump = true;
        else if (line == "$end")
            in_dump = false;
        else if (!line.empty() && line[0] == '#')
            t = std::stoull(line.substr(1));
        else if (!in_dump && (line[0] == '0' || line[0] == '1'))
            out.push_back({t, line});
    }
    return out;
}

TEST(VcdWriter, ByteThatArrivesAfterAPinChangeIsWrittenInTimeOrder)
{
    // 20 ns bits; D/C rises 50 ns into a byte that reaches the probe at its
    // last bit, 160 ns, and TE pulses meanwhile: the changes land between
    // its bits, and time never goes backwards in the file.
    Memory out;
    // Times go in as picoseconds and come out as nanoseconds, so 50000 reads as #50. The pair
    // gives the starting levels of D/C, low here, and reset, high.
    sim::VcdWriter vcd(out.file(), 20000, {false, true}, {0, UINT64_MAX});
    vcd.chip_select(true, 0);
    vcd.pin(sim::pin_dc, true, 50000);
    // The last argument says when TE changes next; scan_never in the following call says it does
    // not.
    vcd.te(true, 30000, 120000);
    vcd.te(false, 120000, sim::scan_never);
    // Reported last, yet it starts at 0: its eight 20 ns bits have to be merged with the changes
    // already given.
    vcd.byte(0x80, true, 0, 160000);
    vcd.chip_select(false, 160000);
    vcd.finish(200000);

    const std::vector<Change> c = changes(out.text());
    for (size_t i = 1; i < c.size(); ++i)
        ASSERT_LE(c[i - 1].t, c[i].t) << "change " << i;
    // The clock rises in the middle of each bit and falls at its end. 0x80 goes out top bit first,
    // so data is high from 0 and drops at 20 with the clock's fall. Chip select is active low, so
    // selecting writes "0s". Order within one timestamp is checked too, such as "0k" before "1s"
    // at 160.
    const std::vector<std::pair<uint64_t, std::string>> want = {
        {0, "0s"},   {0, "1d"},   {10, "1k"},  {20, "0k"},  {20, "0d"},  {30, "1t"},
        {30, "1k"},  {40, "0k"},  {50, "1c"},  {50, "1k"},  {60, "0k"},  {70, "1k"},
        {80, "0k"},  {90, "1k"},  {100, "0k"}, {110, "1k"}, {120, "0t"}, {120, "0k"},
        {130, "1k"}, {140, "0k"}, {150, "1k"}, {160, "0k"}, {160, "1s"}};
    // Stops here on a mismatch, since the loop below indexes both lists by want's size.
    ASSERT_EQ(c.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(c[i].t, want[i].first) << "change " << i;
        EXPECT_EQ(c[i].value, want[i].second) << "change " << i;
    }
}

TEST(VcdWriter, WindowHoldsWholeBytesOnly)
{
    // Bytes at 0..160 ns and 200..360 ns; a window from 100 ns keeps the
    // second only, so a decoder counting bits from the start stays in step
    // (and MOSI starts where the last whole byte before it left it).
    Memory out;
    sim::VcdWriter vcd(out.file(), 20000, {true, true}, {100000, UINT64_MAX});
    vcd.chip_select(true, 0);
    vcd.byte(0xFF, true, 0, 160000);
    vcd.byte(0x01, true, 200000, 360000);
    vcd.chip_select(false, 360000);
    vcd.finish(400000);

    const std::string text = out.text();
    // The state at the window's start: already selected, and data still low because the 0xFF byte
    // straddling 100 ns is left out entirely.
    EXPECT_NE(text.find("#100\n$dumpvars\n0k\n0d\n1c\n1r\n0s\n0t\n$end\n"), std::string::npos)
        << text;
    // One clock rise for each bit: 8 for the second byte alone, where a partly written first byte
    // would add more.
    int rises = 0;
    for (const Change &c : changes(text)) {
        EXPECT_GE(c.t, 200u) << c.value;
        rises += c.value == "1k";
    }
    EXPECT_EQ(rises, 8);
}

} // namespace
