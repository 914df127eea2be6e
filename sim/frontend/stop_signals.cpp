#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <ctime>

#include "board/run_control.h"
#include "core/output_file.h"

namespace frontend {

namespace {

// The first stop signal claims the stop, writes its time, then its number.
std::atomic<int> claimed{0};
std::atomic<int> caught{0};
int64_t caught_ns = 0;

int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void on_stop_signal(int sig)
{
    const int64_t now = monotonic_ns();
    if (claimed.exchange(1) == 0) {
        caught_ns = now;
        caught.store(sig, std::memory_order_release);
        sim::RunControl::request_stop();
        return;
    }
    // A closed pipe fails every later write: that is no second stop. Nor
    // is a signal within the grace period (or while the first is still
    // being taken): two sent at once are one.
    if (sig == SIGPIPE || caught.load(std::memory_order_acquire) == 0 ||
        now - caught_ns < stop_grace_ns)
        return;
    // A second stop well after the first: the run is given up, and with
    // it the outputs not yet in place.
    sim::remove_output_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : {SIGINT, SIGTERM, SIGPIPE})
        sigaction(sig, &sa, nullptr);
}

int stop_signal() { return caught.load(std::memory_order_acquire); }

} // namespace frontend
