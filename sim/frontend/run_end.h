// The end of a run, whatever ended it: the program's exit, the deadline, a
// hang, a guest fault, the window closed or a stop signal. Writes every
// picture and recording, the summary and the findings, and ends the process
// with the status of exit_status.h.
#pragma once

#include "exit_status.h"
#include "run_state.h"

namespace frontend {

// The outcome of a run the program ended with `status`.
RunOutcome exited(int status);

// Ends the process.
[[noreturn]] void finish(RunState &state, RunOutcome outcome);

// The board's end of a run, the program's exit() and SIGINT/SIGTERM all
// lead to finish().
void route_run_ends(RunState &state);

} // namespace frontend
