// Watches the graphics path from outside the program: wraps the registered
// display's flush callback, keeps a shadow of every area it was handed, and
// checks, when the flush returns, that the panel's frame memory holds exactly
// those pixels at the window's place.
#pragma once

#include <cstdint>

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

// Where the graphics window lies on the panel.
inline constexpr int graphics_x = 8;
inline constexpr int graphics_y = 32;
inline constexpr int graphics_width = 224;
inline constexpr int graphics_height = 280;

// Wraps the default display's flush callback; the display must exist.
void flush_shadow_attach(Board &board);
// A refresh pass ends where the main thread sleeps (and where a run ends).
void flush_shadow_main_sleep();
bool flush_shadow_attached();
const FlushStats &flush_shadow_stats();

} // namespace sim
