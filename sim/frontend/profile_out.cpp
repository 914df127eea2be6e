/*
 * Turns the instruction counts of the run into a text table, a bar chart or both. The rows are
 * fetched once and shared by the two outputs, and both measure against the same span, clipped to
 * the time the run reached. It needs the two clock marks set while the board is set up, since a
 * thread's busy share is the difference between them.
 */
#include "profile_out.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "show/png.h"
#include "show/profile_chart.h"

namespace frontend {

namespace {

struct Span {
    uint64_t from_ps, to_ps;
    sim::VirtualClock::Busy start, end;
    double seconds() const { return double(to_ps - from_ps) / sim::ps_per_s; }
    // A snapshot too short to hold clock_id counts as zero, so a thread missing from the start
    // snapshot is measured from nothing. With 1 s busy at the start and 3 s at the end of a 10 s
    // span the result is 0.2; an empty span gives 0.
    double busy(int clock_id) const
    {
        const size_t i = size_t(clock_id);
        const uint64_t a = i < start.thread_ps.size() ? start.thread_ps[i] : 0;
        const uint64_t b = i < end.thread_ps.size() ? end.thread_ps[i] : 0;
        return to_ps > from_ps ? double(b - a) / double(to_ps - from_ps) : 0.0;
    }
};

Span span_of(RunState &state)
{
    sim::Board &b = *state.board;
    // A run that ends at 4 s with a span of 2 to 10 s is measured over 2 to 4 s; a span from 6 s
    // collapses to an empty one at 4 s. Marks 0 and 1 are the span's start and end, in the order
    // set_up_board() makes them.
    Span s{std::min(state.span.from_ps, b.now()), std::min(state.span.to_ps, b.now()),
           b.clock().busy_at_mark(0), b.clock().busy_at_mark(1)};
    if (!s.start.reached)
        s.start = b.clock().busy_now();
    return s;
}

std::string percent(double share)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 100.0 * share);
    return text;
}

std::string profile_text(RunState &state, const std::vector<sim::ProfileRow> &rows, bool stripped)
{
    const sim::CostModel &m = state.board->cpu().model();
    const Span span = span_of(state);
    uint64_t total = 0;
    std::vector<std::pair<std::string, int>> threads;
    for (const sim::ProfileRow &r : rows) {
        total += r.instructions;
        // Threads are told apart by clock id, not by name, so two of the same name keep separate
        // header lines.
        if (std::none_of(threads.begin(), threads.end(),
                         [&](const auto &t) { return t.second == r.clock_id; }))
            threads.emplace_back(r.thread, r.clock_id);
    }
    char line[512];
    std::string out;
    std::snprintf(line, sizeof line,
                  "# quarnel-sim profile of the board's CPU: cpu_mhz=%g cpi=%g (%llu ps an "
                  "instruction), t=%s..%s s\n",
                  m.mhz, m.cpi, static_cast<unsigned long long>(m.insn_ps),
                  sim::format_seconds(span.from_ps).c_str(),
                  sim::format_seconds(span.to_ps).c_str());
    out += line;
    out += "# cpu%: share of all threads' instruction time; run%: share of the span\n";
    if (stripped)
        out += "# stripped binary: no symbols, each line is a 4 KiB range of addresses\n";
    std::sort(threads.begin(), threads.end(),
              [](const auto &a, const auto &b) { return a.second < b.second; });
    for (const auto &[name, id] : threads) {
        uint64_t n = 0;
        for (const sim::ProfileRow &r : rows)
            n += r.clock_id == id ? r.instructions : 0;
        std::snprintf(line, sizeof line,
                      "# thread %s: instructions=%llu busy=%.3f (share of the span it ran)\n",
                      name.c_str(), static_cast<unsigned long long>(n), span.busy(id));
        out += line;
    }
    out += "# thread instructions cpu% run% function\n";
    const double span_ps = double(span.to_ps - span.from_ps);
    for (const sim::ProfileRow &r : rows) {
        // Without counted instructions, or with an empty span, the share is 0 rather than a
        // division by zero.
        const double cpu = total ? double(r.instructions) / double(total) : 0.0;
        const double run = span_ps > 0 ? double(m.ps(r.instructions)) / span_ps : 0.0;
        // Joined as strings, so a long function name is not cut to the size of line.
        out += r.thread + " " + std::to_string(r.instructions) + " " + percent(cpu) + " " +
               percent(run) + " " + r.function + "\n";
    }
    return out;
}

bool written(bool ok, const std::string &path)
{
    // errno is read here, so no other call may come between the write and this one.
    if (!ok)
        std::fprintf(stderr, "sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

} // namespace

bool write_profiles(RunState &state)
{
    const Options &o = state.options;
    if (o.profile.empty() && o.profile_png.empty())
        return true;
    bool stripped = false;
    const std::vector<sim::ProfileRow> rows = state.binary.profile(stripped);
    bool ok = true;
    if (!o.profile.empty()) {
        const std::string text = profile_text(state, rows, stripped);
        // &= evaluates its right side even when ok is already false, so a failed text file does
        // not keep the chart from being written.
        ok &= written(sim::write_file_safely(o.profile, {text.begin(), text.end()}), o.profile);
    }
    if (!o.profile_png.empty()) {
        const Span span = span_of(state);
        const sim::CostModel &m = state.board->cpu().model();
        std::vector<sim::ChartBar> bars;
        for (const sim::ProfileRow &r : rows) {
            const double share = double(m.ps(r.instructions)) / double(span.to_ps - span.from_ps);
            bars.push_back({r.thread + " " + r.function, share});
        }
        char title[160];
        std::snprintf(title, sizeof title, "board CPU at %g MHz, cpi %g: share of t=%s..%s s",
                      m.mhz, m.cpi, sim::format_seconds(span.from_ps).c_str(),
                      sim::format_seconds(span.to_ps).c_str());
        ok &=
            written(sim::write_png(o.profile_png, sim::profile_chart(title, bars, caption_font())),
                    o.profile_png);
    }
    return ok;
}

} // namespace frontend
