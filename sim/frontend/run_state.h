// What quarnel-sim keeps from the start of a run to its end: the options,
// the board, the recordings and the pictures it is making, the live window
// and the hosted board binary. One object, made in main and handed to each
// part of the run.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/recordings.h"
#include "capture/time_window.h"
#include "core/virtual_clock.h"
#include "host/emulated/board_binary.h"
#include "options.h"
#include "progress_line.h"
#include "show/caption.h"
#include "show/contact_sheet.h"
#include "show/glass_window.h"
#include "st7789.h"

namespace sim {
class Board;
}

namespace frontend {

// The panel driver's smallest font, for the captions of the pictures.
inline sim::CaptionFont caption_font()
{
    return {Font_7x10.width, Font_7x10.height, Font_7x10.data};
}

struct RunState {
    Options options;
    sim::Board *board = nullptr;
    sim::TimeWindow span; // what the recordings and the picture series cover
    sim::Recordings recordings;
    sim::ContactSheet sheet{caption_font()};
    std::unique_ptr<sim::GlassWindow> window;
    uint64_t window_shown_ps = 0;
    uint64_t deadline_ps = UINT64_MAX;
    std::unique_ptr<ProgressLine> progress;
    // The series of pictures: the next one is due at next_picture_ps.
    uint64_t next_picture_ps = 0;
    unsigned pictures = 0;
    std::string picture_failed;
    sim::BoardBinary binary;
    std::string gfx_core; // the graphics core the program was built with
    // The main thread's time in status reads when the graphics started, for
    // poll_wait.
    uint64_t status_ps_at_graphics = 0;
};

// Simulated seconds from the command line, to the microsecond.
inline uint64_t to_ps(double seconds)
{
    return static_cast<uint64_t>(std::llround(seconds * 1e6)) * sim::ps_per_us;
}

} // namespace frontend
