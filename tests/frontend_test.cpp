// quarnel-sim's exit status and its checks before a run.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "frontend/exit_status.h"
#include "frontend/output_check.h"
#include "support/temp_dir.h"

namespace {

using frontend::RunOutcome;

RunOutcome outcome(bool hang, bool violation, bool output_failed, int signal,
                   std::optional<int> program_status)
{
    RunOutcome o;
    o.hang = hang;
    o.violation = violation;
    o.output_failed = output_failed;
    o.signal = signal;
    o.program_status = program_status;
    return o;
}

TEST(ExitStatus, TheFirstRowThatAppliesWins)
{
    const struct {
        RunOutcome outcome;
        int status;
    } cases[] = {
        {outcome(false, false, false, 0, std::nullopt), 0},
        {outcome(false, false, false, 0, 2), 2},
        {outcome(false, false, false, 0, 0), 0},
        {outcome(false, false, false, SIGINT, std::nullopt), 130},
        {outcome(false, false, false, SIGTERM, 1), 143},
        {outcome(false, false, true, SIGINT, 1), 73},
        {outcome(false, true, true, SIGTERM, 1), 3},
        {outcome(true, true, true, SIGINT, 1), 4},
        {outcome(true, false, false, 0, std::nullopt), 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frontend::exit_status(c.outcome), c.status)
            << "hang " << c.outcome.hang << " violation " << c.outcome.violation << " output "
            << c.outcome.output_failed << " signal " << c.outcome.signal;
}

TEST(OutputCheck, RefusesWhatCannotBeWrittenAndCreatesNothing)
{
    const qtest::TempDir tmp;
    std::ofstream(tmp / "old.png") << "x";
    mkdir((tmp / "ro").c_str(), 0500);
    const bool root = geteuid() == 0; // root writes into a read-only directory anyway
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {tmp / "new.png", true},        {tmp / "old.png", true},        {tmp.path(), false},
        {tmp / "missing/x.png", false}, {tmp / "old.png/x.png", false}, {tmp / "ro/x.png", root},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(frontend::can_write_file(c.path, why), c.ok) << c.path;
        EXPECT_EQ(why.empty(), c.ok) << c.path << ": " << why;
    }
    EXPECT_FALSE(std::ifstream(tmp / "new.png").is_open());
}

} // namespace
