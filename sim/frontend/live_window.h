// The live window as the run goes and after it: the glass about 60 times a
// simulated second with the simulated time in its title, the pause key
// holding the virtual clock, and the window kept open at the end until it
// is closed.
#pragma once

#include "exit_status.h"
#include "run_state.h"

namespace frontend {

// At a main-thread sleep. Closing the window ends the run; while the run
// is paused nothing runs on the board.
void update_window(RunState &state);

// At the run's end, once every output is written and the summary printed:
// the last glass until the window is closed or a stop signal comes, unless
// --window-close was given or a stop signal ended the run.
void hold_window(RunState &state, const RunOutcome &outcome);

} // namespace frontend
