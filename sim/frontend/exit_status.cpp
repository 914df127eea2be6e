/*
 * Turns a run's outcome into one exit status by walking a table from the top, and prints the same
 * table as help. The position of a row is therefore behaviour: moving one changes which status
 * wins when several fields are set, and the order of the help. Rows without a test appear in the
 * help only.
 */
#include "exit_status.h"

#include <csignal>
#include <cstdio>

namespace frontend {

namespace {

using Status = std::optional<int>;

struct Row {
    const char *status;
    const char *meaning;
    Status (*applies)(const RunOutcome &); // nullptr: refused before any run
};

// An empty result passes on to the next row, while a status of 0 is a value and ends the search.
Status when(bool cond, int status) { return cond ? Status(status) : std::nullopt; }

// In order of precedence: the first row that applies gives the status.
const Row rows[] = {
    {"70", "the simulator itself failed (its sim: line says how), after all its outputs",
     [](const RunOutcome &o) { return when(o.sim_failed, exit_sim_failed); }},
    {"5", "the board binary faulted (a bad access, an illegal instruction, a trap, abort)",
     [](const RunOutcome &o) { return when(o.guest_fault, exit_guest_fault); }},
    {"4", "the program would hang on the board (the board says where)",
     [](const RunOutcome &o) { return when(o.hang, exit_hang); }},
    {"3", "the board saw a violation",
     [](const RunOutcome &o) { return when(o.violation, exit_violation); }},
    {"73", "an output file could not be written",
     [](const RunOutcome &o) { return when(o.output_failed, exit_cantcreat); }},
    {"141",
     "its stdout or stderr was a pipe no one reads any more (SIGPIPE), after all its outputs",
     [](const RunOutcome &o) { return when(o.signal == SIGPIPE, 128 + SIGPIPE); }},
    {"130, 143", "SIGINT or SIGTERM ended the run, after all its outputs",
     [](const RunOutcome &o) { return when(o.signal != 0, 128 + o.signal); }},
    {"N", "the program exited with status N (its last line says so)",
     [](const RunOutcome &o) { return o.program_status; }},
    {"0", "the run reached its end", [](const RunOutcome &) { return Status(0); }},
    {"64", "bad options (nothing runs)", nullptr},
    {"65", "--board-binary: not a static little-endian MIPS32 executable (nothing runs)", nullptr},
    {"66", "--board-binary: the file cannot be read (nothing runs)", nullptr},
    {"69", "--window, --board-binary or --gdb: not available here (nothing runs)", nullptr},
};

} // namespace

// With a violation and SIGINT (2) both set the result is 3, because the violation row stands above
// the one giving 128 + 2 = 130.
int exit_status(const RunOutcome &outcome)
{
    for (const Row &r : rows)
        if (r.applies)
            if (const Status s = r.applies(outcome))
                return *s;
    // Not reached while the table has its "0" row, which applies to every outcome.
    return 0;
}

std::string exit_status_help()
{
    std::string text = "Exit status (the first that applies):\n";
    for (const Row &r : rows) {
        char line[128];
        // The prefix takes 12 characters and the newline one, so a meaning beyond 114 would be cut
        // and lose its newline.
        std::snprintf(line, sizeof line, "  %-9s %s\n", r.status, r.meaning);
        text += line;
    }
    return text;
}

} // namespace frontend
