// Setting a run up: the checks that refuse a run before anything happens,
// then the board with its recordings and pictures. A new option that changes
// the board goes into board_config(); one that can refuse the run, into
// check_outputs() or beside open_window().
#pragma once

#include <string>

#include "board/board.h"
#include "run_state.h"

namespace frontend {

// One "sim:" line on stderr and the status, before the run has begun.
[[noreturn]] void refuse(int status, const std::string &why);

// The options from the command line, or a refusal with the usage status.
Options options_or_refuse(int argc, char **argv);

// Every output file and directory can be written.
void check_outputs(const Options &o);

// An output on "-" takes standard output; the program's own output then
// goes to standard error.
void claim_standard_output(const Options &o);

// The live window, when it is asked for.
void open_window(RunState &state);

// The board as the options describe it.
sim::BoardConfig board_config(const Options &o);

// Makes the board, starts the recordings, prepares the picture series and
// sets the deadline.
void set_up_board(RunState &state);

} // namespace frontend
