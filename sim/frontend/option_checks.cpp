// The options that go together, or cannot, after each was taken alone; and
// what one implies.
#include <algorithm>
#include <string>

#include "core/cost_model.h"
#include "option_values.h"
#include "options.h"

namespace frontend {

namespace {

// Instruction time and what goes with it.
void check_cpu(const Options &o)
{
    // The option itself refuses 0, so a cpu_mhz of 0 means it was not given.
    if (o.cpu_mhz > 0 && o.board_binary.empty())
        bad("--cpu-mhz goes with --board-binary: only the board binary's instructions are "
            "counted");
    // --cpi has a usable default, so its value cannot tell whether it was given; the flag does.
    if (o.cpi_given && o.cpu_mhz == 0)
        bad("--cpi goes with --cpu-mhz");
    // At 100000 MHz a cycle is 10 ps, so --cpi 0.01 would make an instruction 0.1 ps, which is no
    // whole picosecond, and the clock would not move.
    if (o.cpu_mhz > 0 && sim::CostModel::at(o.cpu_mhz, o.cpi).insn_ps == 0)
        bad("--cpi " + std::to_string(o.cpi) + " at --cpu-mhz " + std::to_string(o.cpu_mhz) +
            " makes an instruction shorter than the virtual clock's picosecond");
    // With both profiles asked for, the message names --profile.
    if ((!o.profile.empty() || !o.profile_png.empty()) && o.cpu_mhz == 0)
        bad(std::string(o.profile.empty() ? "--profile-png" : "--profile") +
            " goes with --cpu-mhz: without it instructions take no time");
}

} // namespace

// The first conflict found throws, so the order of the checks decides which message the user sees.
void check_together(Options &o)
{
    if (o.selftest && !o.args.empty())
        bad("--selftest takes no program arguments");
    // Looks at the fault alone, not its start time: two opposite faults are refused even when
    // scheduled apart.
    auto has = [&](sim::Fault f) {
        return std::any_of(o.faults.begin(), o.faults.end(),
                           [f](const sim::ScheduledFault &s) { return s.fault == f; });
    };
    if (has(sim::Fault::dc_stuck_low) && has(sim::Fault::dc_stuck_high))
        bad("--fault dc-stuck-low and dc-stuck-high cannot both hold");
    if (!o.png_sheet.empty() && !o.selftest)
        bad("--png-sheet goes with --selftest");
    // True when exactly one of the two was given.
    if ((o.png_every_ms > 0) != !o.png_dir.empty())
        bad("--png-every and --png-dir go together");
    if (!o.gdb.empty() && o.board_binary.empty())
        bad("--gdb goes with --board-binary: gdb debugs the board binary");
    if (o.pass_stdin && o.board_binary.empty())
        bad("--stdin goes with --board-binary: the in-process program has the simulator's own");
    check_cpu(o);
    // Through the --gdb check above, this also ties the option to --board-binary.
    if (!o.gdb_break_registers.empty() && o.gdb.empty())
        bad("--gdb-break-on-register goes with --gdb");
    if (!o.trace.empty() && !o.trace_digest.empty())
        bad("--trace and --trace-digest: give one of them");
    // A negative time means not given. Equal times pass.
    if (o.from >= 0 && o.to >= 0 && o.to < o.from)
        bad("--to must not come before --from");
    if (o.png_every_eye && o.png_every_ms == 0)
        bad("--png-every-eye goes with --png-every");
    // An odd number of quarter turns would swap the glass's width and height.
    if (o.window && o.mounting.quarter_turns % 2)
        bad("--window shows a 240 x 320 glass: a quarter-turned mounting goes to the pictures");
    if (o.eye_at >= 0 && o.png_eye.empty())
        bad("--eye-at goes with --png-eye");
    // The self-test without --seconds runs until it returns.
    if (o.eye_at > o.seconds && (o.seconds_given || !o.selftest))
        bad("--eye-at must not lie beyond --seconds");
    if (o.fast && !o.window)
        bad("--fast goes with --window (without a window a run is paced only by --realtime)");
    // realtime is still what the user asked for here; what --window implies is added last.
    if (o.fast && o.realtime)
        bad("--fast and --realtime cannot both hold");
    if (o.window_close && !o.window)
        bad("--window-close goes with --window");
    // A window shows the run at the board's pace unless told otherwise.
    o.realtime = o.realtime || (o.window && !o.fast);
}

} // namespace frontend
