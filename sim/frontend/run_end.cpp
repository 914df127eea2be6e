#include "run_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUARNEL_LEAK_CHECK 1
#endif

#include "eye_outputs.h"
#include "profile_out.h"
#include "live_window.h"
#include "board/board.h"
#include "show/glass.h"
#include "show/heat_picture.h"
#include "show/memory_picture.h"
#include "show/png.h"
#include "stop_signals.h"
#include "summary.h"
#include "unflushed.h"

namespace frontend {

namespace {

#ifdef QUARNEL_LEAK_CHECK
// The status a leak check that finds leaks ends the run with.
constexpr int exit_leak = 23;
#endif

std::string span_text(const RunState &state, uint64_t end_ps)
{
    char text[64];
    std::snprintf(text, sizeof text, "t=%.3f..%.3f s", double(state.span.from_ps) / sim::ps_per_s,
                  double(std::min(state.span.to_ps, end_ps)) / sim::ps_per_s);
    return text;
}

// The program's exit writes what its stdio buffered. A run the program did
// not end loses it, as on the board when the process is killed.
void settle_stdout(sim::Board &b, const RunOutcome &outcome)
{
    if (outcome.program_status) {
        std::fflush(stdout);
        return;
    }
    const Unflushed lost = discard_unflushed(stdout);
    if (lost.bytes)
        b.report().advisory(b.now(), "os.stdout-unwritten", unflushed_advisory("stdout", lost));
}

void write_picture(const std::string &path, const sim::Image &img, RunOutcome &outcome)
{
    if (!path.empty() && !sim::write_png(path, img)) {
        std::fprintf(stderr, "sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        outcome.output_failed = true;
    }
}

// The pictures asked for, then the recordings.
void write_outputs(RunState &state, RunOutcome &outcome)
{
    sim::Board &b = *state.board;
    const Options &o = state.options;
    write_picture(o.png, sim::glass_image(b.panel(), o.glass, o.mounting), outcome);
    if (!write_final_eye(b.panel(), o, b.now()))
        outcome.output_failed = true;
    if (!o.png_sheet.empty())
        write_picture(o.png_sheet, state.sheet.render(), outcome);
    write_picture(o.png_memory,
                  sim::memory_image(b.panel(), {sim::graphics_x, sim::graphics_y,
                                                sim::graphics_width, sim::graphics_height}),
                  outcome);
    if (const sim::HeatCounts *heat = state.recordings.heat())
        write_picture(o.png_heat,
                      sim::heat_image(heat->counts(), span_text(state, b.now()), caption_font()),
                      outcome);
    if (!write_profiles(state))
        outcome.output_failed = true;
    std::vector<std::string> failed = state.recordings.finish(b.now());
    if (!state.picture_failed.empty())
        failed.push_back(state.picture_failed);
    for (const std::string &f : failed) {
        std::fprintf(stderr, "sim: cannot write %s\n", f.c_str());
        outcome.output_failed = true;
    }
}

void print_summary(const RunState &state)
{
    std::fprintf(stderr, "%s\n", run_summary(state).line().c_str());
    if (const std::string calls = state.binary.syscall_summary(); !calls.empty())
        std::fprintf(stderr, "sim: system calls: %s\n", calls.c_str());
}

void print_finding(const sim::Finding &f)
{
    std::fprintf(stderr, "sim: %s at t=%s: %s [%s]\n",
                 f.severity == sim::Severity::violation ? "violation" : "advisory",
                 sim::format_seconds(f.t_ps).c_str(), f.text.c_str(), f.code.c_str());
}

// Each code's first finding, and how many more it had.
void print_findings(const sim::Report &report)
{
    for (const sim::Finding *f : report.firsts()) {
        print_finding(*f);
        if (const size_t more = report.count(f->code) - 1)
            std::fprintf(stderr, "sim: ... and %zu more [%s] not listed\n", more, f->code.c_str());
    }
    for (const sim::Finding &f : report.notes())
        std::fprintf(stderr, "sim: note at t=%s: %s [%s]\n", sim::format_seconds(f.t_ps).c_str(),
                     f.text.c_str(), f.code.c_str());
}

// What was asked for and could not act in the run as it went: a fault
// still pending at its end, a span that starts after it, a picture series
// of one picture.
const char *fault_name(sim::Fault fault)
{
    for (const sim::FaultInfo &i : sim::fault_table()) {
        if (i.fault == fault)
            return i.name;
    }
    return "?";
}

// Why a fault that came into force changed nothing: the same fault came
// sooner, or no panel takes the wires it acts on; nullptr when it could act.
const char *masked(const sim::ScheduledFault &f, const std::vector<sim::ScheduledFault> &all)
{
    const bool on_panel_wires = f.fault == sim::Fault::dc_stuck_low ||
                                f.fault == sim::Fault::dc_stuck_high ||
                                f.fault == sim::Fault::reset_stuck_low;
    for (const sim::ScheduledFault &other : all) {
        if (&other == &f || other.from_ps > f.from_ps)
            continue;
        if (other.fault == f.fault && (other.from_ps < f.from_ps || &other < &f))
            return "the same fault holds from sooner";
        if (on_panel_wires && other.fault == sim::Fault::panel_absent)
            return "no panel takes the wires it acts on (panel-absent)";
    }
    return nullptr;
}

void print_warnings(const RunState &state)
{
    sim::Board &b = *state.board;
    const Options &o = state.options;
    const std::string end = sim::format_seconds(b.now());
    for (const sim::ScheduledFault &f : b.faults().pending())
        std::fprintf(stderr,
                     "sim: warning: --fault %s@%g had no effect: the run ended before, at t=%s\n",
                     fault_name(f.fault), double(f.from_ps) / sim::ps_per_s, end.c_str());
    for (const sim::ScheduledFault &f : o.faults) {
        if (f.from_ps <= b.now()) {
            if (const char *why = masked(f, o.faults))
                std::fprintf(stderr, "sim: warning: --fault %s@%g had no effect: %s\n",
                             fault_name(f.fault), double(f.from_ps) / sim::ps_per_s, why);
        }
    }
    const bool spanned = !o.trace.empty() || !o.trace_digest.empty() || !o.vcd.empty() || !o.bus_log.empty() ||
                         !o.png_heat.empty() || !o.png_dir.empty();
    if (spanned && o.from >= 0 && state.span.from_ps > b.now())
        std::fprintf(stderr,
                     "sim: warning: --from %g had no effect: the run ended before, at t=%s, so "
                     "nothing was recorded\n",
                     o.from, end.c_str());
    else if (!o.png_dir.empty() && state.pictures == 1)
        std::fprintf(stderr,
                     "sim: warning: --png-every %g had no effect: the run's span held one "
                     "picture\n",
                     o.png_every_ms);
}

// The hang diagnostic, the warnings, the summary and the findings.
void print_report(const RunState &state)
{
    sim::Board &b = *state.board;
    if (const auto &hang = b.run().hang())
        std::fprintf(stderr, "sim: hang at t=%s: %s\n", sim::format_seconds(hang->t_ps).c_str(),
                     hang->text.c_str());
    print_warnings(state);
    print_summary(state);
    print_findings(b.report());
}

// The program called exit(): its run is over.
void on_program_exit(int status, void *state)
{
    finish(*static_cast<RunState *>(state), exited(status));
}

} // namespace

RunOutcome exited(int status)
{
    RunOutcome o;
    o.program_status = status;
    return o;
}

void finish(RunState &state, RunOutcome outcome)
{
    sim::Board &b = *state.board;
    if (state.progress)
        state.progress->clear();
    settle_stdout(b, outcome);
    b.settle();
    b.flush_check().main_sleep(); // the pass the run ended in
    b.panel().scan_out().finish(b.now());
    write_outputs(state, outcome);
    print_report(state);
    outcome.violation = b.report().violations() != 0;
    // The program's own status, told apart from the board's 3 to 5, which
    // always come with their finding, hang or fault line.
    if (outcome.program_status)
        std::fprintf(stderr, "sim: the program exited with status %d\n", *outcome.program_status);
    std::fflush(stderr);
    // Threads the program joined are gone on the board too; the rest end
    // with the process.
    b.clock().join_finished();
    state.binary.run_ended(exit_status(outcome)); // a debugger hears it
    hold_window(state, outcome);
#ifdef QUARNEL_LEAK_CHECK
    // _exit skips the sanitizer's own check at exit; a leak is an error.
    if (__lsan_do_recoverable_leak_check())
        _exit(exit_leak);
#endif
    _exit(exit_status(outcome));
}

void route_run_ends(RunState &state)
{
    // Each code's first finding is told as it is made; those the board made
    // as it was put together, now.
    for (const sim::Finding *f : state.board->report().firsts())
        print_finding(*f);
    state.board->report().set_first_listener([&state](const sim::Finding &f) {
        if (state.progress)
            state.progress->clear();
        print_finding(f);
    });
    state.board->run().set_end_handler([&state](sim::EndReason why) {
        RunOutcome outcome;
        outcome.hang = why == sim::EndReason::hang;
        finish(state, outcome);
    });
    // A stop the main thread's sleeps did not act on in time.
    state.board->run().set_stop_handler([&state] {
        RunOutcome outcome;
        outcome.signal = stop_signal();
        finish(state, outcome);
    });
    on_exit(on_program_exit, &state);
    catch_stop_signals();
}

} // namespace frontend
