// quarnel-sim: the program on the virtual board.
//
// Runs the program's own main in-process on a virtual clock, or the shipped
// board binary in a CPU emulator, passes its stdout and stderr through, and
// adds its own lines on stderr, each starting with "sim:".
//
// The run, step by step: the command line; the checks that can refuse the
// run (run_setup.cpp); the board, its recordings and pictures (run_setup.cpp,
// board_config() for the board's own settings); the host (hosting.cpp); what
// happens at each main-thread sleep (main_sleep.cpp); the ways a run ends
// (run_end.cpp, stop_signals.cpp); then the program runs until one of them.
#include <cstdio>

#include "hosting.h"
#include "main_sleep.h"
#include "run_end.h"
#include "run_setup.h"
#include "run_state.h"

using namespace frontend;

int main(int argc, char **argv)
{
    static RunState state;
    state.options = options_or_refuse(argc, argv);
    if (state.options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (state.options.version) {
        std::fputs(version_text().c_str(), stdout);
        return 0;
    }
    // Refused before anything runs.
    check_outputs(state.options);
    claim_standard_output(state.options);
    load_program(state);
    open_window(state);

    set_up_board(state);
    attach_host(state);
    watch_main_sleeps(state);
    route_run_ends(state);

    host_program(state);
}
