// The options that go together, or cannot, after each was taken alone.
#include <algorithm>
#include <string>

#include "core/cost_model.h"
#include "options.h"

namespace frontend {

void check_combinations(const Options &o)
{
    if (o.selftest && !o.args.empty())
        throw UsageError("--selftest takes no program arguments");
    auto has = [&](sim::Fault f) {
        return std::any_of(o.faults.begin(), o.faults.end(),
                           [f](const sim::ScheduledFault &s) { return s.fault == f; });
    };
    if (has(sim::Fault::dc_stuck_low) && has(sim::Fault::dc_stuck_high))
        throw UsageError("--fault dc-stuck-low and dc-stuck-high cannot both hold");
    if (!o.png_sheet.empty() && !o.selftest)
        throw UsageError("--png-sheet goes with --selftest");
    if ((o.png_every_ms > 0) != !o.png_dir.empty())
        throw UsageError("--png-every and --png-dir go together");
    if (!o.gdb.empty() && o.board_binary.empty())
        throw UsageError("--gdb goes with --board-binary: gdb debugs the board binary");
    if (o.cpu_mhz > 0 && o.board_binary.empty())
        throw UsageError(
            "--cpu-mhz goes with --board-binary: only the board binary's instructions are "
            "counted");
    if (o.cpi_given && o.cpu_mhz == 0)
        throw UsageError("--cpi goes with --cpu-mhz");
    if (o.cpu_mhz > 0 && sim::CostModel::at(o.cpu_mhz, o.cpi).insn_ps == 0)
        throw UsageError("--cpi " + std::to_string(o.cpi) + " at --cpu-mhz " +
                         std::to_string(o.cpu_mhz) +
                         " makes an instruction shorter than the virtual clock's picosecond");
    if ((!o.profile.empty() || !o.profile_png.empty()) && o.cpu_mhz == 0)
        throw UsageError(std::string(o.profile.empty() ? "--profile-png" : "--profile") +
                         " goes with --cpu-mhz: without it instructions take no time");
    if (!o.gdb_break_registers.empty() && o.gdb.empty())
        throw UsageError("--gdb-break-on-register goes with --gdb");
    if (o.from >= 0 && o.to >= 0 && o.to < o.from)
        throw UsageError("--to must not come before --from");
    if (o.png_every_eye && o.png_every_ms == 0)
        throw UsageError("--png-every-eye goes with --png-every");
    if (o.eye_at >= 0 && o.png_eye.empty())
        throw UsageError("--eye-at goes with --png-eye");
    // The self-test without --seconds runs until it returns.
    if (o.eye_at > o.seconds && (o.seconds_given || !o.selftest))
        throw UsageError("--eye-at must not lie beyond --seconds");
}

} // namespace frontend
