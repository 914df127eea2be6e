// When the ST7789 scans its frame memory out to the glass, as arithmetic on
// the virtual clock: no event per line or per refresh.
//
// The controller refreshes the glass on its own clock, whatever the serial
// side does: one gate line after another, each line_ps long, with the
// porch lines as the vertical blanking. A refresh here is the back porch
// (BP lines), the 320 gate lines, then the front porch (FP lines); the
// blanking between two refreshes is the front porch of one and the back
// porch of the next. The line time comes from a 10 MHz clock counting
// 250 + 16 x RTNA, so the rate is
//     10 MHz / ((320 + FP + BP) x (250 + 16 x RTNA))
// with BP and FP from PORCTRL's first two parameters (bits 6:0) and RTNA
// from FRCTRL2 (bits 4:0). Their reset values (0C, 0C and 0F), which the
// start-up also writes, give 344 lines of 49 us: 16.856 ms, 59.3 Hz, of
// which 24 lines (1.176 ms) are blanking. A real part's oscillator is off
// by a few per cent; the model keeps the nominal rate.
//
// MADCTL's ML bit picks the gate order: memory row 0 first (ML = 0) or row
// 319 first. A row is scanned at the start of its line: the instant its
// line is taken from frame memory.
//
// Refresh 0 starts when the glass begins to show frame memory (the end of
// DISPON for the program's start-up), refresh k k periods later; a change
// of the porch, the frame rate or ML takes effect at the next refresh. A
// run of refreshes under one setting is an era; the display going off ends
// the era where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr int scan_rows = 320; // gate lines: frame-memory rows
inline constexpr uint64_t scan_never = UINT64_MAX;

// The registers the scan follows.
struct ScanTiming {
    unsigned bp = 0x0C;   // back porch lines, PORCTRL's first parameter
    unsigned fp = 0x0C;   // front porch lines, its second
    unsigned rtna = 0x0F; // FRCTRL2
    bool ml = false;      // MADCTL ML: rows from 319 down

    // 250 + 16 x RTNA clocks of 100 ns.
    uint64_t line_ps() const { return uint64_t(250 + 16 * rtna) * 100000; }
    uint64_t period_ps() const { return uint64_t(bp + scan_rows + fp) * line_ps(); }
    double hz() const { return 1e12 / double(period_ps()); }
    bool operator==(const ScanTiming &) const = default;
};

// One refresh: when it starts, how it runs and where the display cut it off.
struct Refresh {
    uint64_t index = 0; // counted from the first refresh of the run
    uint64_t start = 0; // its back porch begins
    ScanTiming timing;
    uint64_t cut = scan_never; // the display went off here

    int line_of(int row) const { return timing.ml ? scan_rows - 1 - row : row; }
    // The instant memory row `row` is scanned.
    uint64_t scan(int row) const
    {
        return start + uint64_t(timing.bp + line_of(row)) * timing.line_ps();
    }
    // The first and the last gate line begin.
    uint64_t pass_begin() const { return start + uint64_t(timing.bp) * timing.line_ps(); }
    uint64_t pass_end() const
    {
        return start + uint64_t(timing.bp + scan_rows - 1) * timing.line_ps();
    }
    uint64_t end() const { return start + timing.period_ps(); }
    bool shown(int row) const { return scan(row) < cut; }
    // Every row scanned: the picture is whole on the glass.
    bool whole() const { return pass_end() < cut; }
};

class RefreshTimeline {
  public:
    // The registers now; a change takes effect at the next refresh.
    const ScanTiming &timing() const { return timing_; }
    void set_timing(const ScanTiming &timing, uint64_t t);
    // The glass starts or stops showing frame memory at t.
    void set_on(bool on, uint64_t t);
    bool on() const { return on_; }

    // Refreshes begun at or before t.
    uint64_t begun(uint64_t t) const;
    // The refresh under way at t.
    bool at(uint64_t t, Refresh &r) const;
    bool by_index(uint64_t k, Refresh &r) const;
    // The one after r; false when there is none (yet).
    bool next(Refresh &r) const { return by_index(r.index + 1, r); }
    // The first refresh whose last gate line begins at or after t.
    bool first_passing(uint64_t t, Refresh &r) const;
    // The last refresh shown whole at or before t.
    bool last_whole(uint64_t t, Refresh &r) const;
    // The first scan of `row` at or after t.
    uint64_t next_scan(int row, uint64_t t) const;
    // The last scan of `row` before t; false when there was none.
    bool last_scan_before(int row, uint64_t t, Refresh &r) const;

    // In a vertical blanking at t (the porch lines of a refresh).
    bool blanking(uint64_t t) const;
    // The first moment after t at which blanking(t) changes, if nothing is
    // set meanwhile.
    uint64_t next_blanking_change(uint64_t t) const;

  private:
    struct Era {
        uint64_t start; // refresh k0 begins
        uint64_t end;   // the display went off, or the next era began
        uint64_t k0;    // index of its first refresh
        ScanTiming timing;
        uint64_t count() const;            // refreshes begun before its end
        Refresh refresh(uint64_t k) const; // its k-th
    };
    // How many eras began at or before t (they are kept in time order).
    size_t begun_by(uint64_t t) const;
    // The era going on at t, or nullptr.
    const Era *era_at(uint64_t t) const;
    uint64_t next_boundary(uint64_t t) const;

    ScanTiming timing_;
    bool on_ = false;
    std::vector<Era> eras_;
};

} // namespace sim
