// What the in-process host knows of the program: its variables are ours to
// read, so the board asks them directly.
#pragma once

#include "board/board.h"

namespace sim {

// Reads the SPI handle's wait callback afresh at each question.
const ProgramView &in_process_program_view();

} // namespace sim
