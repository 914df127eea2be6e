/*
 * Keeps the panel's refreshes as a list of eras, each a run with one timing, and works out by
 * arithmetic which refresh or row scan falls where. set_timing() and set_on() edit only the end of
 * the list, so their calls must come in time order. Queries find an era by its start or first
 * index and build a Refresh from it. Indexes run on across timing changes and dark gaps, so
 * stepping an index by one also crosses from era to era.
 */
#include "panel/refresh_timeline.h"

#include <algorithm>

namespace sim {

// Rounds up, so a refresh cut short by the era's end counts too: a period of 10 and an end 25
// after the start give 3. An open era has no limit, which scan_never stands for.
uint64_t RefreshTimeline::Era::count() const
{
    if (end == scan_never)
        return scan_never;
    const uint64_t period = timing.period_ps();
    return (end - start + period - 1) / period;
}

Refresh RefreshTimeline::Era::refresh(uint64_t k) const
{
    return {k0 + k, start + k * timing.period_ps(), timing, end};
}

void RefreshTimeline::set_timing(const ScanTiming &timing, uint64_t t)
{
    if (timing == timing_)
        return;
    timing_ = timing;
    if (!on_)
        return;
    Era &e = eras_.back();
    if (e.start > t) {
        // The change already waiting for the next refresh is changed again.
        e.timing = timing;
        // The waiting change went back to the timing still running: its era is dropped and the one
        // before is open again.
        if (eras_.size() > 1 && eras_[eras_.size() - 2].timing == timing) {
            eras_.pop_back();
            eras_.back().end = scan_never;
        }
        return;
    }
    if (timing == e.timing)
        return;
    // The new timing starts at the first refresh boundary strictly after t: with start 100 and
    // period 10, both t = 120 and t = 125 give n = 3 and next = 130. Adding n to k0 keeps the
    // indexes without a hole or a repeat.
    const uint64_t n = (t - e.start) / e.timing.period_ps() + 1;
    const uint64_t next = e.start + n * e.timing.period_ps();
    e.end = next;
    eras_.push_back({next, scan_never, e.k0 + n, timing});
}

void RefreshTimeline::set_on(bool on, uint64_t t)
{
    if (on == on_)
        return;
    on_ = on;
    if (on) {
        // A refresh cut off by switching off keeps its index, since count() includes it; the first
        // after the gap takes the next.
        const uint64_t k0 = eras_.empty() ? 0 : eras_.back().k0 + eras_.back().count();
        eras_.push_back({t, scan_never, k0, timing_});
        return;
    }
    // What had not begun by t never comes.
    while (!eras_.empty() && eras_.back().start >= t)
        eras_.pop_back();
    if (!eras_.empty() && eras_.back().end > t)
        eras_.back().end = t;
}

size_t RefreshTimeline::begun_by(uint64_t t) const
{
    const auto after = std::upper_bound(eras_.begin(), eras_.end(), t,
                                        [](uint64_t v, const Era &e) { return v < e.start; });
    return size_t(after - eras_.begin());
}

const RefreshTimeline::Era *RefreshTimeline::era_at(uint64_t t) const
{
    const size_t n = begun_by(t);
    // An era holds its start but not its end, so a moment in a dark gap belongs to none.
    return n > 0 && t < eras_[n - 1].end ? &eras_[n - 1] : nullptr;
}

uint64_t RefreshTimeline::begun(uint64_t t) const
{
    const size_t n = begun_by(t);
    if (n == 0)
        return 0;
    const Era &e = eras_[n - 1];
    // A refresh starting exactly at t counts, hence the + 1. In a gap the quotient runs on, so
    // count() caps it: from 0 with period 10, cut at 25, t = 99 gives 3, not 10.
    return e.k0 + std::min(e.count(), (t - e.start) / e.timing.period_ps() + 1);
}

bool RefreshTimeline::at(uint64_t t, Refresh &r) const
{
    const Era *e = era_at(t);
    if (!e)
        return false;
    r = e->refresh((t - e->start) / e->timing.period_ps());
    return true;
}

bool RefreshTimeline::by_index(uint64_t k, Refresh &r) const
{
    // Every era kept has a refresh, so their first indexes ascend.
    const auto after = std::upper_bound(eras_.begin(), eras_.end(), k,
                                        [](uint64_t v, const Era &e) { return v < e.k0; });
    if (after == eras_.begin())
        return false;
    const Era &e = *(after - 1);
    if (k - e.k0 >= e.count())
        return false;
    r = e.refresh(k - e.k0);
    return true;
}

bool RefreshTimeline::first_passing(uint64_t t, Refresh &r) const
{
    const size_t n = begun_by(t);
    for (size_t i = n > 0 ? n - 1 : 0; i < eras_.size(); ++i) {
        const Era &e = eras_[i];
        if (e.end <= t)
            continue;
        if (e.start > t) {
            r = e.refresh(0);
            return true;
        }
        const uint64_t k = (t - e.start) / e.timing.period_ps();
        r = e.refresh(k);
        if (r.pass_end() >= t)
            return true;
        // This pass is over by t, so the era's next refresh is the answer; if the era has no more,
        // the loop goes on to the following era.
        if (k + 1 < e.count()) {
            r = e.refresh(k + 1);
            return true;
        }
    }
    return false;
}

bool RefreshTimeline::last_whole(uint64_t t, Refresh &r) const
{
    for (size_t i = begun_by(t); i-- > 0;) {
        const Era *e = &eras_[i];
        const uint64_t n = e->count();
        if (n == 0)
            continue;
        // For a t past the era's end the quotient is too large, and n - 1 picks its last refresh.
        const uint64_t k = std::min(n - 1, (t - e->start) / e->timing.period_ps());
        // Only an era's last refresh can be cut short, so one step back is
        // always whole.
        for (uint64_t back = 0; back < 2 && back <= k; ++back) {
            const Refresh c = e->refresh(k - back);
            if (c.pass_end() <= t && c.whole()) {
                r = c;
                return true;
            }
        }
    }
    return false;
}

uint64_t RefreshTimeline::next_scan(int row, uint64_t t) const
{
    Refresh r;
    if (!first_passing(t, r))
        return scan_never;
    for (;;) {
        // A scan at exactly t counts here, while last_scan_before() takes only earlier ones, so
        // for the same t the two never return the same scan.
        if (r.shown(row) && r.scan(row) >= t)
            return r.scan(row);
        if (!next(r))
            return scan_never;
    }
}

bool RefreshTimeline::last_scan_before(int row, uint64_t t, Refresh &r) const
{
    Refresh c;
    if (!at(t, c)) {
        // Between eras: the last refresh of the era before t.
        const Era *before = nullptr;
        for (size_t i = begun_by(t); i-- > 0 && !before;) {
            if (eras_[i].count() > 0)
                before = &eras_[i];
        }
        if (!before)
            return false;
        c = before->refresh(before->count() - 1);
    }
    for (;;) {
        if (c.shown(row) && c.scan(row) < t) {
            r = c;
            return true;
        }
        // Indexes have no holes, so index - 1 finds the refresh before, even across a gap; index 0
        // has none.
        if (c.index == 0 || !by_index(c.index - 1, c))
            return false;
    }
}

bool RefreshTimeline::blanking(uint64_t t) const
{
    Refresh r;
    if (!at(t, r))
        return false;
    const uint64_t line = (t - r.start) / r.timing.line_ps();
    return line < r.timing.bp || line >= r.timing.bp + scan_rows;
}

uint64_t RefreshTimeline::next_boundary(uint64_t t) const
{
    const Era *e = era_at(t);
    if (!e) {
        const size_t n = begun_by(t);
        return n < eras_.size() ? eras_[n].start : scan_never;
    }
    const Refresh r = e->refresh((t - e->start) / e->timing.period_ps());
    const uint64_t porch = r.start + uint64_t(r.timing.bp + scan_rows) * r.timing.line_ps();
    uint64_t next = e->end;
    for (uint64_t c : {r.pass_begin(), porch, r.end()}) {
        // Only moments after t count, so a caller that feeds the result back in always moves
        // forward.
        if (c > t)
            next = std::min(next, c);
    }
    return next;
}

uint64_t RefreshTimeline::next_blanking_change(uint64_t t) const
{
    const bool now = blanking(t);
    uint64_t c = t;
    // A blanking runs over at most one refresh boundary, where an era may
    // also end: a change comes within a few boundaries, unless a setting
    // without porch lines never blanks.
    for (int i = 0; i < 8; ++i) {
        c = next_boundary(c);
        if (c == scan_never)
            return scan_never;
        // One boundary may not be enough: from the lines after the picture, the refresh's end
        // leads into the next one's bp lines, still blanking, so the walk goes on.
        if (blanking(c) != now)
            return c;
        const Era *e = era_at(c);
        if (e && e->end == scan_never && e->timing.bp + e->timing.fp == 0)
            return scan_never;
    }
    return scan_never;
}

} // namespace sim
