#include "panel/tear_finder.h"

#include <cstdio>
#include <string>

#include "core/report.h"

namespace sim {

namespace {
// "glass row 151", "glass rows 40, 151..152"; at most a few runs named.
std::string glass_rows(const std::vector<int> &rows)
{
    std::string runs;
    size_t n = 0, named = 0;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        if (++n <= 6) {
            ++named;
            runs += (runs.empty() ? "" : ", ") + std::to_string(rows[i]);
            if (j > i)
                runs += ".." + std::to_string(rows[j]);
        }
        i = j + 1;
    }
    if (n > named)
        runs += " and " + std::to_string(n - named) + " more";
    return (rows.size() == 1 ? "glass row " : "glass rows ") + runs;
}
} // namespace

void TearFinder::begin(uint64_t t)
{
    release(t, false);
    ++write_;
    writing_ = true;
    any_ = false;
    lo_ = scan_rows;
    hi_ = -1;
}

void TearFinder::end(uint64_t t)
{
    if (!writing_)
        return;
    writing_ = false;
    evaluate();
    release(t, false);
}

void TearFinder::finish(uint64_t t)
{
    if (writing_) {
        writing_ = false;
        evaluate();
    }
    release(t, true);
}

void TearFinder::evaluate()
{
    if (!any_)
        return;
    // A refresh can be torn only if it scans a row at or after the write's
    // first pixel and one before its last.
    Refresh r;
    if (!timeline_.first_passing(t_first_, r))
        return;
    do {
        if (r.pass_begin() >= t_last_)
            return;
        Torn torn;
        if (tears_in(r, torn))
            add(std::move(torn));
    } while (timeline_.next(r));
}

bool TearFinder::tears_in(const Refresh &r, Torn &torn) const
{
    // Each row of the write as the scan found it, in scan order: already
    // written, not yet reached, or being written. The tear is where the
    // first two meet, and any row caught in the write.
    enum Seen { none, after, before, during };
    Seen last_seen = none;
    const int step = r.timing.ml ? -1 : 1;
    bool found = false;
    for (int row = r.timing.ml ? hi_ : lo_, n = hi_ - lo_ + 1; n-- > 0; row += step) {
        if (stamp_[row] != write_ || !r.shown(row))
            continue;
        const uint64_t s = r.scan(row);
        const Seen seen = last_[row] <= s ? after : first_[row] > s ? before : during;
        if (seen == during || (last_seen != none && last_seen != during && seen != last_seen)) {
            if (!found)
                torn.t = s;
            found = true;
            torn.rows.push_back(glass_row_of(row));
        }
        last_seen = seen;
    }
    if (!found)
        return false;
    std::sort(torn.rows.begin(), torn.rows.end());
    torn.refresh = r.index;
    torn.pass_end = r.pass_end();
    return true;
}

void TearFinder::add(Torn torn)
{
    if (pending_ && waiting_.refresh == torn.refresh) {
        std::vector<int> rows;
        std::merge(waiting_.rows.begin(), waiting_.rows.end(), torn.rows.begin(), torn.rows.end(),
                   std::back_inserter(rows));
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        waiting_.rows = std::move(rows);
        return;
    }
    // Writes come one after another, so a later one tears no earlier refresh.
    if (pending_)
        report(waiting_);
    waiting_ = std::move(torn);
    pending_ = true;
}

void TearFinder::release(uint64_t t, bool all)
{
    // A write that starts after a refresh's last gate line cannot tear it.
    if (pending_ && (all || waiting_.pass_end < t)) {
        pending_ = false;
        report(waiting_);
    }
}

void TearFinder::report(const Torn &torn)
{
    ++torn_;
    char text[256];
    std::snprintf(text, sizeof text,
                  "refresh %llu torn at %s: the scan crossed a memory write there, so the glass "
                  "showed part of the old picture and part of the new",
                  static_cast<unsigned long long>(torn.refresh), glass_rows(torn.rows).c_str());
    report_.advisory(torn.t, "panel.torn", text);
}

} // namespace sim
