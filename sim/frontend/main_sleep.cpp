/*
 * Does the run's periodic work from inside the board's sleep callback, so pictures, window and
 * progress advance only when the main thread sleeps. watch_main_sleeps installs the callback;
 * on_main_sleep then looks for a stop signal before anything else and goes on to the eye, the
 * series, the window and the sheet. RunState carries what lasts between sleeps, such as the next
 * picture's time and the first write error. The board is settled before a picture is made from its
 * panel.
 */
#include "main_sleep.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "eye_outputs.h"
#include "live_window.h"
#include "board/board.h"
#include "run_end.h"
#include "show/glass.h"
#include "show/png.h"
#include "stop_signals.h"

namespace frontend {

namespace {

// The self-test's pauses are its sleeps of half a second and more.
constexpr uint64_t selftest_pause_us = 500000;

// One picture of the series at each main-thread sleep at or after the next
// multiple of the interval.
void picture_series(RunState &state)
{
    sim::Board &b = *state.board;
    const Options &o = state.options;
    // After the first failed write picture_failed is set, and the series stays off for the rest of
    // the run.
    if (b.now() < state.next_picture_ps || !state.span.contains(b.now()) ||
        !state.picture_failed.empty())
        return;
    const uint64_t every = to_ps(o.png_every_ms / 1000);
    // Multiples slept through are dropped: with a 100 ms interval and a sleep at 350 ms, one
    // picture is taken and the next is due at 400 ms.
    while (state.next_picture_ps <= b.now())
        state.next_picture_ps += every;
    char name[32];
    std::snprintf(name, sizeof name, o.png_every_eye ? "/eye-%05u.png" : "/glass-%05u.png",
                  state.pictures++);
    b.settle();
    if (!sim::write_png(o.png_dir + name, o.png_every_eye
                                              ? eye_picture(b.panel(), b.now(), o.glass, o.mounting)
                                              : sim::glass_image(b.panel(), o.glass, o.mounting)))
        state.picture_failed = o.png_dir + name + ": " + std::strerror(errno);
}

void add_to_sheet(RunState &state)
{
    sim::Board &b = *state.board;
    b.settle();
    char caption[32];
    std::snprintf(caption, sizeof caption, "t=%.3f s", double(b.now()) / sim::ps_per_s);
    state.sheet.add(sim::glass_image(b.panel(), state.options.glass, state.options.mounting),
                    caption);
}

void on_main_sleep(RunState &state, uint64_t usec)
{
    sim::Board &b = *state.board;
    if (const int sig = stop_signal()) {
        RunOutcome o;
        o.signal = sig;
        finish(state, o);
    }
    if (b.panel().scan_out().eye().on()) {
        b.settle();
        eye_sleep(b.panel(), b.now());
    }
    if (!state.options.png_dir.empty())
        picture_series(state);
    if (state.window)
        update_window(state);
    // The length of the sleep decides, not the time since the last tile.
    if (!state.options.png_sheet.empty() && usec >= selftest_pause_us)
        add_to_sheet(state);
    state.progress->update(b.now(), state.deadline_ps, b.flush_check().stats().fps());
}

} // namespace

void watch_main_sleeps(RunState &state)
{
    state.progress = std::make_unique<ProgressLine>(stderr, state.options.progress_after);
    // The callback holds state by reference, so state must outlive the observer.
    state.board->os().set_sleep_observer([&state](uint64_t usec) { on_main_sleep(state, usec); });
}

} // namespace frontend
