// quarnel-sim's exit status: one table, in order of precedence.
#pragma once

#include <optional>
#include <string>

namespace frontend {

// Refused before any run.
inline constexpr int exit_usage = 64;
inline constexpr int exit_unavailable = 69;
// What ended a run.
inline constexpr int exit_guest_fault = 5;
inline constexpr int exit_sim_failed = 70; // EX_SOFTWARE
inline constexpr int exit_hang = 4;
inline constexpr int exit_violation = 3;
inline constexpr int exit_cantcreat = 73;

// How a run went; each part that knows something about it sets its field.
struct RunOutcome {
    bool sim_failed = false;           // the emulated host itself failed
    bool guest_fault = false;          // the board binary faulted
    bool hang = false;                 // the program would hang on the board
    bool violation = false;            // the board saw a violation
    bool output_failed = false;        // an output file could not be written
    int signal = 0;                    // SIGINT or SIGTERM ended the run
    std::optional<int> program_status; // the program exited with it
};

// The status of the first row of the table that applies.
int exit_status(const RunOutcome &outcome);

// The table for --help and the README, one line per status, in order.
std::string exit_status_help();

} // namespace frontend
