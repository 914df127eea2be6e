// A live window onto the glass (SDL2 when the build found it). It can be
// resized; the glass is drawn at the largest whole zoom that fits, centred,
// so every glass pixel stays a square of screen pixels. Keys: 1 to 4 set
// the zoom (the window takes its size), + and - step it, space or p pauses,
// q or Escape closes.
#pragma once

#include <memory>
#include <string>

#include "show/glass.h"

namespace sim {

// The most the zoom keys make of the glass.
inline constexpr int max_window_zoom = 8;

class GlassWindow {
  public:
    // What the user asked for since the last call of events().
    struct Input {
        bool closed = false; // closed the window, or q or Escape
        bool pause = false;  // pressed the pause key (an odd number of times)
    };

    // A window showing the glass at `zoom` times its size, or nullptr with
    // the reason in `error`.
    static std::unique_ptr<GlassWindow> open(int zoom, std::string &error);
    virtual ~GlassWindow() = default;

    virtual void show(const Image &glass) = 0;
    virtual void set_title(const std::string &title) = 0;
    // Handles the window's events, waiting up to wait_ms for the first:
    // zoom keys and resizing act at once; closing and pausing are told.
    virtual Input events(int wait_ms) = 0;
    // The zoom the glass is drawn at now.
    virtual int zoom() const = 0;
};

} // namespace sim
