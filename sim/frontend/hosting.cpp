/*
 * Hosts the program in one of two ways: linked into this process, or as a board binary run by
 * state.binary. load_program comes first, since attach_host asks the loaded binary for its symbols
 * and program view; attach_host then hooks the board's observers, and host_program starts the
 * program last. Either way the run ends in finish with an outcome.
 */
#include "hosting.h"

#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/wire_flushes.h"
#include "gfx_core.h"
#include "host/in_process/flush_shadow.h"
#include "host/in_process/program_view.h"
#include "run_end.h"
#include "run_setup.h"

// Declared outside the namespace, as the program linked into this process defines them globally.
int quarnel_main(int argc, char **argv);
int quarnel_selftest_main(int argc, char **argv);

namespace frontend {

namespace {

bool in_process(const Options &o) { return o.board_binary.empty(); }

// The three callbacks are the ways a run can end, each passing its own outcome to finish. They
// hold state by reference, so it has to outlive the run.
[[noreturn]] void run_board_binary(RunState &state)
{
    const Options &o = state.options;
    sim::BoardBinary::Run r;
    r.argv.push_back(o.board_binary);
    r.argv.insert(r.argv.end(), o.args.begin(), o.args.end());
    r.max_instructions = o.max_instructions;
    r.store_fix = o.fast_stores;
    // Either output needs the profile, so one flag serves both.
    r.profile = !o.profile.empty() || !o.profile_png.empty();
    r.profile_from_ps = state.span.from_ps;
    r.profile_to_ps = state.span.to_ps;
    r.pass_stdin = o.pass_stdin;
    r.exited = [&state](int status) { finish(state, exited(status)); };
    r.faulted = [&state] {
        RunOutcome outcome;
        outcome.guest_fault = true;
        finish(state, outcome);
    };
    r.failed = [&state] {
        RunOutcome outcome;
        outcome.sim_failed = true;
        finish(state, outcome);
    };
    state.binary.run(*state.board, std::move(r));
}

// The program's main as the board's shell would start it: "quarnel" and
// the arguments.
[[noreturn]] void run_in_process(RunState &state)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : state.options.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // A main expects argv[argc] to be null, and the count passed below leaves this entry out: one
    // argument makes three entries and an argc of 2. The pointers lead into options.args, which
    // must stay unchanged meanwhile.
    argv.push_back(nullptr);
    finish(state, exited(quarnel_main(static_cast<int>(argv.size() - 1), argv.data())));
}

} // namespace

void load_program(RunState &state)
{
    if (in_process(state.options)) {
        // In process the core is fixed at build time; for a board binary it is read from the
        // file's symbols below.
        state.gfx_core = QUARNEL_GFX_CORE_NAME;
        return;
    }
    std::string why;
    int status = 0;
    if (!state.binary.load(state.options.board_binary, why, status))
        refuse(status, why);
    state.gfx_core = board_binary_gfx_core(state.options.board_binary);
    const Options &o = state.options;
    if (!o.gdb.empty() && !state.binary.listen_for_debugger(o.gdb, o.gdb_break_registers, why))
        refuse(exit_unavailable, why);
}

void attach_host(RunState &state)
{
    sim::Board &board = *state.board;
    // A stripped board binary hides its SPI handle: every poll is simulated.
    if (in_process(state.options))
        board.polls().set_program_view(&sim::in_process_program_view());
    else
        board.polls().set_program_view(state.binary.program_view());
    // The graphics core's display exists when the program starts its tick
    // thread, before the first refresh.
    if (in_process(state.options)) {
        board.os().set_spawn_observer([&state] {
            // The observer can be called for later threads too; this test keeps the attachment and
            // the recorded status time to the first.
            if (!sim::flush_shadow_attached()) {
                sim::flush_shadow_attach(*state.board);
                state.status_ps_at_graphics = state.board->polls().main_status_ps();
            }
        });
        return;
    }
    // A flush callback the board cannot find by its name (a stripped binary,
    // or symbols without disp_flush): nothing to check; the flushes are
    // counted from the wire instead.
    if (!state.binary.has_symbols() || !state.binary.has_flush_callback()) {
        // The reason tells the two cases apart: symbols without the callback, or no symbols at
        // all.
        board.flush_check().set_unavailable(state.binary.has_symbols() ? "no-callback" : "stripped");
        // Static, so it lives on after this function returns; it is built once, with the flush
        // check of the first board to get here.
        static sim::WireFlushes wire_flushes(board.flush_check());
        board.records().add_probe(wire_flushes);
    }
    board.os().set_spawn_observer([&state] {
        // The same once-only guard as in process, with started() as the flag.
        if (!state.board->flush_check().started()) {
            state.board->flush_check().start();
            state.status_ps_at_graphics = state.board->polls().main_status_ps();
        }
    });
}

// A board binary takes precedence over selftest, which is looked at only in process. None of the
// three paths returns: finish ends the run, so the selftest does not go on into the program.
void host_program(RunState &state)
{
    if (!in_process(state.options))
        run_board_binary(state);
    if (state.options.selftest) {
        // A writable array, because main takes char * and not const char *.
        char name[] = "quarnel-selftest";
        char *selftest_argv[] = {name, nullptr};
        finish(state, exited(quarnel_selftest_main(1, selftest_argv)));
    }
    run_in_process(state);
}

} // namespace frontend
