// A sign of life for long runs: one line on a terminal, rewritten in place,
// gone before anything else is printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace frontend {

class ProgressLine {
  public:
    // Shows nothing unless `out` is a terminal, and nothing before the run
    // has taken `after_s` seconds of wall time.
    ProgressLine(std::FILE *out, double after_s);

    // Called often; rewrites the line a few times a second.
    void update(uint64_t now_ps, uint64_t target_ps, double fps);
    // Removes the line, if one is shown.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;
    std::FILE *out_;
    bool terminal_;
    Clock::time_point start_, next_;
    bool shown_ = false;
};

} // namespace frontend
