// The board's look at the graphics path: for every area the program's flush
// callback is handed, a copy of its pixels as they lay in memory, and, when
// the callback returns, a check that the panel's frame memory holds exactly
// those pixels at the graphics window's place. Each host finds the callback
// its own way and reports its entries and returns here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Board;

struct FlushStats {
    uint64_t flushes = 0;
    uint64_t flush_bytes = 0;
    uint64_t frames = 0; // refresh passes that flushed at least one area
    uint64_t mismatches = 0;
    uint64_t since_ps = 0;       // when the graphics started
    uint64_t first_frame_ps = 0; // when the first and the last pass ended
    uint64_t last_frame_ps = 0;

    // Frames per simulated second from the first frame's end to the last
    // one's: while the graphics was drawing, whatever idle time follows.
    double fps() const
    {
        const uint64_t span_ps = last_frame_ps - first_frame_ps;
        return frames > 1 && span_ps ? double(frames - 1) * 1e12 / double(span_ps) : 0.0;
    }
};

// Where the graphics window lies on the panel: the board's own copy of the
// program's layout, so that a wrong offset in the program shows as a
// mismatch (a test holds the two copies equal).
inline constexpr int graphics_x = 8;
inline constexpr int graphics_y = 32;
inline constexpr int graphics_width = 224;
inline constexpr int graphics_height = 280;

class FlushCheck {
  public:
    explicit FlushCheck(Board &board) : board_(board) {}

    // The graphics have started: flushes from here on are checked.
    void start();
    bool started() const { return started_; }
    // The host cannot see the flush callback, for the reason given in a
    // word ("stripped", "no-callback"): nothing is checked.
    void set_unavailable(std::string reason) { unavailable_ = std::move(reason); }
    bool available() const { return unavailable_.empty(); }
    const std::string &unavailable_reason() const { return unavailable_; }

    // A flush of the window's area (x1, y1)-(x2, y2) begins with these
    // pixels, two bytes each, row by row as the callback received them.
    void begin(int x1, int y1, int x2, int y2, const uint8_t *pixels);
    // The callback returned; its pixels must be on the panel now.
    void end();
    // Without a callback to watch, what the wire shows instead (WireFlushes):
    // a memory write into the graphics window begins, with its pixel bytes.
    void wire_flush() { ++stats_.flushes; }
    void wire_flush_bytes(uint64_t n) { stats_.flush_bytes += n; }
    // A refresh pass ends where the main thread sleeps, and where a run ends.
    void main_sleep();

    const FlushStats &stats() const { return stats_; }

  private:
    Board &board_;
    bool started_ = false;
    std::string unavailable_;
    FlushStats stats_;
    uint64_t flushes_at_last_sleep_ = 0;
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    std::vector<uint16_t> copy_;  // the pixels handed over, as frame memory holds them
    bool copy_backwards_ = false; // each row of the copy reversed, as under MX
    bool comparing_ = false;      // the flush begun is one the check can compare
};

} // namespace sim
