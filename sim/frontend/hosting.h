// Hosting the program: in-process (the program's own main, or its self-test,
// linked into quarnel-sim) or the shipped board binary in the CPU emulator.
// Everything that differs between the two hosts is here.
#pragma once

#include "run_state.h"

namespace frontend {

// Reads and checks the board binary, when one is given; refuses the run if
// it cannot be run.
void load_program(RunState &state);

// Tells the board what it may ask about the program, and how the flush
// check sees the graphics path.
void attach_host(RunState &state);

// Runs the program until its run ends.
[[noreturn]] void host_program(RunState &state);

} // namespace frontend
