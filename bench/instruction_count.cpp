/*
 * Runs a program whole under valgrind's callgrind and turns the profile it leaves into numbers.
 * The grand total is read straight from the profile file; the per-function counts need a second
 * pass, callgrind_annotate over the same file, which is skipped when no functions are asked for. A
 * stage that fails returns early with the reason in why and ok still false, so ok is set only once
 * everything has been read.
 */
#include "instruction_count.h"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "support/process.h"

namespace bench {

namespace {

// The count that starts a line of callgrind_annotate's ("1,234 (5.6%) ..."),
// or 0.
uint64_t leading_count(const std::string &line)
{
    uint64_t n = 0;
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] < '0' || line[i] > '9')
        return 0;
    // Commas are skipped as digit grouping and the first other character ends the number: "1,234
    // (5.6%)" gives 1234.
    for (; i < line.size() && (line[i] == ',' || (line[i] >= '0' && line[i] <= '9')); ++i) {
        if (line[i] != ',')
            n = n * 10 + uint64_t(line[i] - '0');
    }
    return n;
}

} // namespace

// With both tools absent the result reads "valgrind and callgrind_annotate".
std::string callgrind_missing()
{
    std::string missing;
    for (const char *tool : {"valgrind", "callgrind_annotate"}) {
        if (qtest::find_program(tool).empty())
            missing += missing.empty() ? tool : std::string(" and ") + tool;
    }
    return missing;
}

Counted count_instructions(const std::vector<std::string> &argv, const std::string &profile,
                           const std::vector<std::string> &functions)
{
    Counted c;
    std::vector<std::string> cmd = {qtest::find_program("valgrind"), "-q", "--tool=callgrind",
                                    "--callgrind-out-file=" + profile};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    const qtest::Outcome run = qtest::run_command(cmd);
    c.out = run.out;
    c.err = run.err;
    // The output is stored before this test, so a caller still has it when the run fails.
    if (run.status != 0) {
        c.why = argv[0] + " under callgrind ended with status " + std::to_string(run.status);
        return c;
    }
    std::ifstream in(profile);
    for (std::string line; std::getline(in, line);) {
        // If both lines are present, the later one in the file sets the total.
        if (line.rfind("totals: ", 0) == 0 || line.rfind("summary: ", 0) == 0)
            c.total = std::stoull(line.substr(line.find(' ') + 1));
    }
    // A zero total counts as failure, so a caller may divide by total once ok is true.
    if (!c.total) {
        c.why = "no instruction count in " + profile;
        return c;
    }
    c.inclusive.assign(functions.size(), 0);
    if (!functions.empty()) {
        // Run from the repository, it splits a function whose source it finds
        // by a relative name into two; from the profile's folder it does not.
        const int here = open(".", O_RDONLY | O_DIRECTORY);
        // "/tmp/x/sim.callgrind" gives "/tmp/x/"; a name without a slash gives "", since npos + 1
        // wraps to 0, and the directory then stays as it is.
        const std::string folder = profile.substr(0, profile.rfind('/') + 1);
        const bool moved = here >= 0 && !folder.empty() && chdir(folder.c_str()) == 0;
        const qtest::Outcome a =
            qtest::run_command({qtest::find_program("callgrind_annotate"), "--inclusive=yes",
                                "--threshold=100", "--auto=no", profile});
        // The working directory belongs to the whole process, so it must be restored before
        // relative paths are used again.
        if (moved && fchdir(here) != 0)
            c.why = "cannot return to the working directory";
        if (here >= 0)
            close(here);
        if (a.status != 0 || !c.why.empty()) {
            c.why = c.why.empty() ? "callgrind_annotate failed" : c.why;
            return c;
        }
        // A function's inlined parts show as lines of their own, with smaller counts.
        for (const std::string &line : qtest::lines_of(a.out)) {
            // The largest matching line wins instead of a sum: lines of 900 and 40 give 900.
            for (size_t i = 0; i < functions.size(); ++i) {
                if (line.find(functions[i]) != std::string::npos)
                    c.inclusive[i] = std::max(c.inclusive[i], leading_count(line));
            }
        }
    }
    c.ok = true;
    return c;
}

} // namespace bench
