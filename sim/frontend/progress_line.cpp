/*
 * Keeps one status line on a terminal, limited by wall time while the figures shown are simulated
 * time. Callers may call update() as often as they like, and call clear() before printing anything
 * else.
 */
#include "progress_line.h"

#include <unistd.h>

#include "core/virtual_clock.h"

namespace frontend {

namespace {
constexpr auto refresh = std::chrono::milliseconds(200);
}

ProgressLine::ProgressLine(std::FILE *out, double after_s)
    : out_(out), terminal_(isatty(fileno(out)) == 1), start_(Clock::now()),
      next_(start_ +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after_s)))
{
}

void ProgressLine::update(uint64_t now_ps, uint64_t target_ps, double fps)
{
    if (!terminal_)
        return;
    const Clock::time_point wall = Clock::now();
    if (wall < next_)
        return;
    // Counted from now, not from the missed time, so a late call is not followed by a burst of
    // catch-up lines.
    next_ = wall + refresh;
    const double t = double(now_ps) / sim::ps_per_s;
    // \r and erase-line: the line is rewritten where it stands.
    if (target_ps == UINT64_MAX)
        std::fprintf(out_, "\rsim: t=%.1f s, %.1f fps\033[K", t, fps);
    else
        std::fprintf(out_, "\rsim: t=%.1f of %.1f s, %.1f fps\033[K", t,
                     double(target_ps) / sim::ps_per_s, fps);
    // The line has no newline, so buffered output might otherwise not appear.
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

} // namespace frontend
