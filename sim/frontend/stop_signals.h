// SIGINT, SIGTERM and SIGPIPE (a closed pipe on stdout or stderr): the run
// ends at the main thread's next sleep, as at its deadline, with every
// output written; when no sleep of it comes within half a second of wall
// time (a thread that polls or spins), at the next register access or
// sleep of any thread. A second SIGINT or SIGTERM within the grace period
// counts as the first; one after it ends the process at once, without the
// outputs not yet written. SIGPIPE is never a second one.
#pragma once

#include <cstdint>

namespace frontend {

// Wall time after the first stop in which another counts as the same.
inline constexpr int64_t stop_grace_ns = 2000000000;

void catch_stop_signals();

// The signal that asked the run to stop; 0 while none has.
int stop_signal();

} // namespace frontend
