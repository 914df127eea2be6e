/*
 * Ends a run in one of two ways, through an installed handler that must not return or by throwing
 * RunEnded, and keeps the program's last output line for hang reports. Hangs are stored first and
 * then go through the same end. An outside stop request leaves a time and a flag, which safe
 * points read later.
 */
#include "board/run_control.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "board/board.h"

namespace sim {

namespace {
int64_t monotonic_ns() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

std::atomic<bool> RunControl::stop_requested_{false};
int64_t RunControl::stop_requested_ns_ = 0;

void RunControl::request_stop() noexcept
{
    if (stop_requested_.load(std::memory_order_acquire))
        return;
    // The time goes in before the release store; at_safe_point loads the flag with acquire, so
    // whoever sees the flag sees the time too.
    stop_requested_ns_ = monotonic_ns();
    stop_requested_.store(true, std::memory_order_release);
}

void RunControl::at_safe_point()
{
    if (!stop_requested_.load(std::memory_order_acquire) || !stop_handler_ ||
        monotonic_ns() - stop_requested_ns_ < stop_wait_ns)
        return;
    board_.settle();
    stop_handler_();
    std::fprintf(stderr, "sim: stop handler returned\n");
    std::abort();
}

void RunControl::end(EndReason reason)
{
    board_.settle();
    if (end_handler_) {
        end_handler_(reason);
        std::fprintf(stderr, "sim: end handler returned\n");
        std::abort();
    }
    throw RunEnded{reason};
}

void RunControl::program_output(std::string_view text)
{
    // Given "ab\ncd" and then "e\n", the last line is first "ab" with "cd" held back, then "cde".
    for (size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1)) {
        program_partial_line_ += text.substr(0, nl);
        last_program_line_ = std::move(program_partial_line_);
        program_partial_line_.clear();
    }
    program_partial_line_ += text;
}

std::string RunControl::last_progress() const
{
    return last_program_line_.empty()
               ? "; no progress line of the program has reached its standard output yet"
               : "; the program's last progress line was \"" + last_program_line_ + "\"";
}

void RunControl::hung(uint64_t t_ps, std::string text)
{
    hang_ = Hang{t_ps, std::move(text)};
    end(EndReason::hang);
}

void RunControl::program_hung(const std::string &what)
{
    // Settled first, so that now() gives the time of the hang with pending work done.
    board_.settle();
    hung(board_.now(), what + last_progress());
}

} // namespace sim
