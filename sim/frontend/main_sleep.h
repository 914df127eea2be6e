// What quarnel-sim does at each of the main thread's sleeps: ends the run
// on a stop signal, takes the pictures of the series and of the contact
// sheet, shows the live window and the progress line.
#pragma once

#include "run_state.h"

namespace frontend {

// Starts the progress line and has the board call us at every main-thread sleep.
void watch_main_sleeps(RunState &state);

} // namespace frontend
