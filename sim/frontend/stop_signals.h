// SIGINT and SIGTERM: the run ends at the main thread's next sleep, as at
// its deadline, with every output written. A second one ends the process at
// once.
#pragma once

namespace frontend {

void catch_stop_signals();

// The signal that asked the run to stop; 0 while none has.
int stop_signal();

} // namespace frontend
