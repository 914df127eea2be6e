// quarnel-sim's exit status and its checks before a run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/exit_status.h"
#include "frontend/output_check.h"
#include "frontend/unflushed.h"
#include "support/temp_dir.h"

namespace {

using frontend::RunOutcome;

// Builds one table row's outcome. The three flags are adjacent bools, so swapping them compiles
// silently; signal 0 stands for no signal.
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
    // Rows with several conditions set fix the precedence: hang (4), violation (3), failed output
    // (73), signal, then the program's own status, and 0 when there is none. A signal gives 128
    // plus its number, so SIGINT (2) is 130 and SIGTERM (15) is 143, even when the program
    // reported 1.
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
    // Mode 0500 lets the owner list and enter the directory but not create files in it.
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
        // The reason must be empty exactly when the path is accepted; a fresh string per case
        // keeps an earlier reason from leaking in.
        EXPECT_EQ(why.empty(), c.ok) << c.path << ": " << why;
    }
    // new.png was accepted above, so finding it now would mean the check had created it.
    EXPECT_FALSE(std::ifstream(tmp / "new.png").is_open());
}

// can_write_file as a user who owns nothing here (as root, in a child that
// has given root up).
bool can_write_as_nobody(const std::string &path)
{
    if (geteuid() != 0) {
        std::string why;
        return frontend::can_write_file(path, why);
    }
    // The ids are given up in a child because the parent must stay root for the calls and tests
    // that follow.
    const pid_t pid = fork();
    if (pid == 0) {
        std::string why;
        // The group goes first: once the user id is no longer root, the process may not change its
        // group. Status 0 needs both changes and the check to succeed. _exit skips the exit
        // handlers and stdio buffers copied from the parent.
        _exit(setgid(65534) == 0 && setuid(65534) == 0 && frontend::can_write_file(path, why) ? 0
                                                                                              : 1);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// A file is written beside its name and renamed onto it: its directory must
// take a new file, whatever the file's own mode; a link is followed to the
// file it names.
TEST(OutputCheck, AFileIsCheckedThroughTheDirectoryItIsRenamedIn)
{
    const qtest::TempDir tmp;
    // Other users need search permission here to reach the two directories at all; without it
    // every answer would be false.
    chmod(tmp.path().c_str(), 0755);
    for (const char *dir : {"closed", "open"})
        mkdir((tmp / dir).c_str(), 0755);
    // mkdir's mode is cut by the umask, chmod's is not: under 022 a requested 0777 would end up as
    // 0755.
    chmod((tmp / "open").c_str(), 0777);
    for (const char *file : {"closed/old.png", "open/old.png"}) {
        std::ofstream(tmp / file) << "x";
        chmod((tmp / file).c_str(), 0666);
    }
    // The link sits in the open directory but names a file, not yet existing, in the closed one,
    // so judging by the link's own directory would wrongly give true.
    symlink((tmp / "closed/new.png").c_str(), (tmp / "open/to-closed.png").c_str());
    EXPECT_FALSE(can_write_as_nobody(tmp / "closed/old.png"))
        << "a writable file, a closed directory";
    EXPECT_TRUE(can_write_as_nobody(tmp / "open/old.png"));
    EXPECT_TRUE(can_write_as_nobody(tmp / "open/new.png"));
    EXPECT_FALSE(can_write_as_nobody(tmp / "open/to-closed.png")) << "where the link leads";
}

// What a killed process would lose: bytes its stdio holds unwritten.
TEST(Unflushed, CountsAndDiscardsWhatNeverReachedTheFile)
{
    const qtest::TempDir tmp;
    // Fully buffered text stays in memory: 10 + 15 = 25 bytes for the two lines. Line buffering
    // writes up to the last newline, so only the 7 bytes of "partial" remain.
    const struct {
        int mode;
        const char *text;
        size_t bytes;
        const char *first_line;
    } cases[] = {
        {_IOFBF, "mmap done\npb07 as output\n", 25, "mmap done"},
        {_IOFBF, "lvgl init", 9, "lvgl init"},
        {_IOFBF, "", 0, ""},
        {_IOLBF, "mmap done\npb07 as output\n", 0, ""},
        {_IOLBF, "mmap done\npartial", 7, "partial"},
    };
    for (const auto &c : cases) {
        const std::string path = tmp / "out";
        std::FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Must come before any output on the stream. 4096 exceeds each text, so nothing is written
        // early because the buffer is full.
        std::setvbuf(f, nullptr, c.mode, 4096);
        std::fputs(c.text, f);
        const size_t reached = std::strlen(c.text) - c.bytes;
        // Has to run before fclose, which would write the held bytes out. Reading the file after
        // closing shows that they were really dropped: for "mmap done\npartial" only the first 17
        // - 7 = 10 bytes may be there.
        const frontend::Unflushed lost = frontend::discard_unflushed(f);
        EXPECT_EQ(lost.bytes, c.bytes) << c.text;
        EXPECT_EQ(lost.first_line, c.first_line) << c.text;
        std::fclose(f);
        std::ifstream in(path);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(file, std::string(c.text, reached)) << "the lost bytes are gone for good";
        // Nothing lost means no advisory, so a caller can test for an empty string.
        EXPECT_EQ(frontend::unflushed_advisory("stdout", lost).empty(), c.bytes == 0);
    }
}

TEST(Unflushed, TheAdvisorySaysHowMuchAndShowsTheFirstLine)
{
    const std::string text = frontend::unflushed_advisory("stdout", {82, "mmap done"});
    EXPECT_NE(text.find("82 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mmap done\""), std::string::npos) << text;
    // A line of 100 characters comes back shortened, with three dots before the closing quote.
    const std::string long_line(100, 'x');
    const std::string cut = frontend::unflushed_advisory("stdout", {101, long_line});
    EXPECT_NE(cut.find(std::string(60, 'x') + "...\""), std::string::npos) << cut;
}

} // namespace
