#include "stop_signals.h"

#include <csignal>

namespace frontend {

namespace {

volatile std::sig_atomic_t caught = 0;

void on_stop_signal(int sig) { caught = sig; }

} // namespace

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    // The handler is taken away as it runs: the second signal kills.
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int stop_signal() { return caught; }

} // namespace frontend
