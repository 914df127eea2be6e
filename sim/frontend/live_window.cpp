#include "live_window.h"

#include <cstdio>
#include <string>

#include "board/board.h"
#include "run_end.h"
#include "show/glass.h"
#include "stop_signals.h"

namespace frontend {

namespace {

// About 60 pictures a simulated second.
constexpr uint64_t window_period_ps = 16 * sim::ps_per_ms;
// Each wait for the window's events while nothing runs, so that a stop
// signal is seen soon.
constexpr int idle_wait_ms = 50;

std::string title(uint64_t t_ps, const char *state)
{
    char text[96];
    std::snprintf(text, sizeof text, "quarnel-sim: t=%.3f s%s", double(t_ps) / sim::ps_per_s,
                  state);
    return text;
}

[[noreturn]] void window_closed(RunState &state)
{
    state.window.reset();
    finish(state, {});
}

[[noreturn]] void stopped(RunState &state, int sig)
{
    RunOutcome o;
    o.signal = sig;
    finish(state, o);
}

// The main thread holds the board while it waits here, so no thread runs
// and the virtual clock stands still. A paced run goes on at the board's
// pace from where it stopped: the wall time paused is not caught up.
void pause(RunState &state)
{
    sim::Board &b = *state.board;
    state.window->set_title(title(b.now(), " - paused (space resumes)"));
    for (;;) {
        if (const int sig = stop_signal())
            stopped(state, sig);
        const sim::GlassWindow::Input in = state.window->events(idle_wait_ms);
        if (in.closed)
            window_closed(state);
        if (in.pause)
            break;
    }
    state.window->set_title(title(b.now(), ""));
    if (state.options.realtime)
        b.clock().set_realtime(true);
}

} // namespace

void update_window(RunState &state)
{
    sim::Board &b = *state.board;
    if (b.now() - state.window_shown_ps < window_period_ps)
        return;
    state.window_shown_ps = b.now();
    b.settle();
    state.window->show(sim::glass_image(b.panel(), state.options.glass, state.options.mounting));
    state.window->set_title(title(b.now(), ""));
    const sim::GlassWindow::Input in = state.window->events(0);
    if (in.closed)
        window_closed(state);
    if (in.pause)
        pause(state);
}

void hold_window(RunState &state, const RunOutcome &outcome)
{
    if (!state.window || state.options.window_close || outcome.signal)
        return;
    sim::Board &b = *state.board;
    state.window->show(sim::glass_image(b.panel(), state.options.glass, state.options.mounting));
    state.window->set_title(title(b.now(), " - run over (close the window to end)"));
    std::fputs("sim: the run is over; its window stays open until it is closed\n", stderr);
    std::fflush(stderr);
    while (!stop_signal() && !state.window->events(idle_wait_ms).closed) {
    }
    state.window.reset();
}

} // namespace frontend
