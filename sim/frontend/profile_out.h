// The profile of the board's CPU (--profile, --profile-png), written at the
// end of the run.
#pragma once

#include "run_state.h"

namespace frontend {

// False when a file could not be written (told on a sim: line).
bool write_profiles(RunState &state);

} // namespace frontend
