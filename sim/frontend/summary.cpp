#include "summary.h"

#include <cstdio>

#include "board/board.h"
#include "run_state.h"

namespace frontend {

namespace {

std::string count(unsigned long long n) { return std::to_string(n); }

std::string fixed(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// "on", or "off:" and why nothing was checked.
std::string flush_check_text(sim::FlushCheck &check)
{
    // A flush callback found is watched from the graphics' start on; one
    // never watched was not found (the program registered no display).
    if (check.available() && !check.started())
        check.set_unavailable("no-callback");
    return check.available() ? "on" : "off:" + check.unavailable_reason();
}

// The share of the graphics' time the main thread spent reading the SSI status.
double poll_wait(const RunState &state)
{
    sim::Board &b = *state.board;
    const sim::FlushStats &f = b.flush_check().stats();
    const double graphics_s = double(b.now() - f.since_ps) / sim::ps_per_s;
    const double poll_s =
        double(b.polls().main_status_ps() - state.status_ps_at_graphics) / sim::ps_per_s;
    return f.since_ps && graphics_s > 0 ? poll_s / graphics_s : 0.0;
}

void add_graphics(Summary &s, const RunState &state)
{
    sim::Board &b = *state.board;
    const sim::FlushStats &f = b.flush_check().stats();
    s.add("frames", count(f.frames));
    s.add("flushes", count(f.flushes));
    s.add("flush_bytes", count(f.flush_bytes));
    s.add("fps", fixed(f.fps(), 1));
    s.add("fps_span",
          sim::format_seconds(f.first_frame_ps) + ".." + sim::format_seconds(f.last_frame_ps));
    s.add("poll_wait", fixed(poll_wait(state), 3));
}

// The board's CPU: its clock, the share of the run some thread ran and the
// instructions retired; or that instructions took no time.
void add_cpu(Summary &s, sim::Board &b)
{
    if (!b.cpu().on()) {
        s.add("cpu", "not-modelled");
        return;
    }
    const sim::VirtualClock::Busy busy = b.clock().busy_now();
    const double busy_share = b.now() ? 1.0 - double(busy.idle_ps) / double(b.now()) : 0.0;
    char mhz[32], cpi[32];
    std::snprintf(mhz, sizeof mhz, "%g", b.cpu().model().mhz);
    std::snprintf(cpi, sizeof cpi, "%g", b.cpu().model().cpi);
    s.add("cpu_mhz", mhz);
    s.add("cpi", cpi);
    s.add("cpu_busy", fixed(busy_share, 3));
    s.add("instructions", count(b.cpu().instructions()));
}

} // namespace

std::string Summary::line() const
{
    std::string text = "sim:";
    for (const auto &[key, value] : fields_)
        text += " " + key + "=" + value;
    return text;
}

Summary run_summary(const RunState &state)
{
    sim::Board &b = *state.board;
    const bool graphics = !state.options.selftest;
    Summary s;
    s.add("t", sim::format_seconds(b.now()));
    s.add("spi_bytes", count(b.wiring().wire_bytes()));
    s.add("transfers", count(b.ssi().transfers()));
    if (graphics)
        add_graphics(s, state);
    s.add("violations", count(b.report().violations()));
    s.add("advisories", count(b.report().advisories()));
    if (graphics) {
        s.add("gfx", state.gfx_core);
        s.add("flush_check", flush_check_text(b.flush_check()));
    }
    const sim::ScanOut &scan = b.panel().scan_out();
    s.add("refresh_hz", fixed(scan.refresh_hz(), 2));
    s.add("torn", count(scan.torn()) + "/" + count(scan.refreshes(b.now())));
    // The self-test runs in the simulator's process: its CPU is never modelled.
    if (graphics || b.cpu().on())
        add_cpu(s, b);
    return s;
}

} // namespace frontend
