// The system-call layer of the emulated host as a board binary meets it,
// careful or hostile (tests/board_programs/guest_calls.cpp): what it may
// reach of the host, how big a buffer it can make the host allocate, what
// it may do to the terminal, the answers a program on the board gets, and
// busy waits the board must diagnose instead of running for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board_build.h"
#include "support/process.h"

#if QUARNEL_BOARD_BINARY_HOST
#include "host/emulated/terminal_text.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string board_file(const std::string &relative)
{
    return qtest::board_build() + "/" + relative;
}

const std::string calls = "tests/board_programs/board_guest_calls";

struct CallRun {
    int status = -1;
    std::vector<std::string> out, sim;
};

// quarnel-sim with the calls program through sh: a memory limit the copies
// must stay under (not under a sanitizer, which reserves its shadow) and
// "hi" on its standard input. Without `limited`, no limit: each guest
// thread's CPU reserves 1 GiB of address space for its translated code.
CallRun calls_run(std::vector<std::string> args, bool limited = true)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static_cast<void>(limited);
    const std::string limit = ":";
#else
    const std::string limit = limited ? "ulimit -v 3000000" : ":";
#endif
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     limit + "; printf 'hi\\n' | exec \"$0\" \"$@\"",
                                     QUARNEL_SIM,
                                     "--board-binary",
                                     board_file(calls)};
    argv.insert(argv.end(), args.begin(), args.end());
    const qtest::Outcome o = qtest::run_command(argv);
    CallRun r{o.status, qtest::lines_of(o.out), {}};
    for (const std::string &line : qtest::lines_of(o.err)) {
        if (line.rfind("sim:", 0) == 0)
            r.sim.push_back(line);
    }
    return r;
}

bool has_line(const CallRun &r, const std::vector<std::string> &parts)
{
    return std::any_of(r.sim.begin(), r.sim.end(), [&](const std::string &line) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const std::string &p) { return line.find(p) != std::string::npos; });
    });
}

std::string summary_value(const CallRun &r, const std::string &key)
{
    return qtest::summary_field(r.sim, key);
}

struct CallCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;
    std::vector<std::string> line; // parts of one sim: line, when given
};

TEST(BoardCalls, AnswersAreThoseOfTheBoardsLinux)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const CallCase cases[] = {
        // Root on the board, started from a shell.
        {{"identity"}, 0, {"0 0 0 0 999"}, {}},
        // No other process to signal (ESRCH); itself exists.
        {{"kill"}, 0, {"-1 3", "0"}, {}},
        // Its standard input is empty unless --stdin passes ours on.
        {{"bigread"}, 0, {"read 0"}, {}},
        {{"--stdin", "--", "bigread"}, 0, {"read 3"}, {}},
        // Lengths of gigabytes copy what memory holds, in bounded chunks.
        {{"bigwrite"}, 0, {"wrote some"}, {}},
        {{"random"}, 0, {"random bounded"}, {}},
        // A thread ready to run gets the CPU at a yield.
        {{"yield"}, 0, {"yielded"}, {}},
        // Its own status passes unchanged, said last; no finding made it.
        {{"exit3"}, 3, {}, {"sim: the program exited with status 3"}},
        // A fault handler the board could never run is refused at once.
        {{"segv"}, 5, {"sigaction -1 22"}, {"installed a handler for SIGSEGV"}},
        // A sleep past the run's end ends the run at its end.
        {{"--seconds", "1", "--", "sleeplong"}, 0, {}, {"sim: t=1.000000 "}},
        // Main's pthread_exit leaves the process running until the end.
        {{"--seconds", "1", "--", "mainexit"},
         0,
         {"tick 0", "tick 1", "tick 2", "tick 3", "tick 4", "tick 5", "tick 6", "tick 7", "tick 8",
          "tick 9"},
         {"sim: t=1.000000 "}},
    };
    for (const CallCase &c : cases) {
        const CallRun r = calls_run(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what << ": " << testing::PrintToString(r.sim);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(summary_value(r, "violations"), "0") << what;
        if (!c.line.empty()) {
            EXPECT_TRUE(has_line(r, c.line)) << what << ": " << testing::PrintToString(r.sim);
        }
    }
}

// Many threads each do their own work and are joined: every CPU maps what
// it touches, the thread that starts them touches every stack, and default
// 8 MiB stacks fit past the register window's place.
TEST(BoardCalls, ManyThreadsAllRunAndJoin)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const std::vector<std::string> cases[] = {
        {"threads", "50"}, {"threads", "200"}, {"bigstacks", "120"}};
    for (const std::vector<std::string> &args : cases) {
        const CallRun r = calls_run(args, false);
        const std::string what = testing::PrintToString(args);
        EXPECT_EQ(r.status, 0) << what << ": " << testing::PrintToString(r.sim);
        EXPECT_EQ(r.out, std::vector<std::string>{"threads " + args[1] + " ran"}) << what;
        EXPECT_EQ(summary_value(r, "violations"), "0") << what;
    }
}

// Under an address-space limit a thread whose CPU would not fit is refused
// (EAGAIN, as the kernel refuses one) before the emulator would end the
// process: the program sees the failure and says so.
TEST(BoardCalls, AThreadWithoutRoomForItsCpuIsRefused)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const CallRun r = calls_run({"threads", "5"});
    ASSERT_EQ(r.out.size(), 1u) << testing::PrintToString(r.sim);
    if (r.out[0] != "threads 5 ran") {
        EXPECT_EQ(r.out[0].rfind("pthread_create failed at thread ", 0), 0u) << r.out[0];
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(has_line(r, {"sim: the program exited with status " + std::to_string(r.status)}));
}

// The last line of a run the program ended is its status, whatever it is;
// a board-found status comes with its line instead.
TEST(BoardCalls, TheProgramsOwnStatusIsToldLast)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    for (const char *what : {"exit3", "identity"}) {
        const CallRun r = calls_run({what});
        ASSERT_FALSE(r.sim.empty()) << what;
        EXPECT_EQ(r.sim.back(), std::string("sim: the program exited with status ") +
                                    (std::string(what) == "exit3" ? "3" : "0"))
            << what;
    }
    const CallRun hung = calls_run({"yieldwait"});
    EXPECT_EQ(hung.status, 4);
    EXPECT_FALSE(has_line(hung, {"the program exited"})) << testing::PrintToString(hung.sim);
}

// Symbols that name no disp_flush: no flush is ever checked, and the
// summary says so even though the program starts a thread.
TEST(BoardCalls, WithoutADispFlushTheFlushCheckIsOffAndSaysWhy)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const CallRun r = calls_run({"yield"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary_value(r, "flush_check"), "off:no-callback");
}

// Instructions take no time here: a wait on the clock, or on a thread that
// sleeps, never ends, and the board says where it spins.
TEST(BoardCalls, BusyWaitsOnClocksAndYieldsAreHangs)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const CallCase cases[] = {
        {{"clockspin"},
         4,
         {},
         {"sim: hang", "keeps reading the clock", "in __clock_gettime64",
          "called from clock_gettime, from main;"}},
        {{"yieldwait"}, 4, {}, {"sim: hang", "keeps yielding", "sched_yield, called from main;"}},
        {{"sleepzero"},
         4,
         {},
         {"sim: hang", "keeps sleeping for no time", "from usleep, from main;"}},
        // The budget counts instructions since the last register access,
        // sleep or blocking call, not since the last system call.
        {{"--max-instructions", "100000", "--", "spin"},
         4,
         {"spinning"},
         {"sim: hang", "ran 1000", "without a register access, a sleep or a blocking call",
          "in main"}},
    };
    for (const CallCase &c : cases) {
        const CallRun r = calls_run(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_TRUE(has_line(r, c.line)) << what << ": " << testing::PrintToString(r.sim);
    }
}

// On a terminal the escape sequences the program writes are shown, not
// obeyed: no clear screen, no title.
TEST(BoardCalls, OnATerminalControlCodesAreShownNotObeyed)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    const std::vector<std::string> argv = {QUARNEL_SIM, "--board-binary", board_file(calls),
                                           "terminal"};
    const qtest::Outcome r = qtest::run_on_terminal(argv);
    EXPECT_EQ(r.status, 0);
    const std::string &text = r.out;
    EXPECT_EQ(text, "^[[2J^[]0;title^Gplain \xC3\xA9\r\n");
}

// A stop signal while no thread ever sleeps (a spin) is taken at the next
// block the CPU enters, once the main thread has not acted on it for half a
// second: the run ends with every output, not at the hang budget's end.
TEST(BoardCalls, AStopSignalEndsASpinningRunWithItsOutputs)
{
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    char dir[] = "/tmp/quarnel-calls-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string png = std::string(dir) + "/glass.png";
    qtest::Started s =
        qtest::start_command({QUARNEL_SIM, "--board-binary", board_file(calls),
                              "--max-instructions", "1000000000000000", "--png", png, "spin"});
    ASSERT_GT(s.pid, 0);
    // Until it spins; a minute is a guard against a stuck run, not a measure.
    bool spinning = false;
    for (int i = 0; i < 6000 && !spinning; ++i) {
        std::FILE *f = std::fopen(s.out_path.c_str(), "r");
        char line[64] = {};
        spinning = f && std::fgets(line, sizeof line, f) && std::string(line) == "spinning\n";
        if (f)
            std::fclose(f);
        if (!spinning)
            usleep(10000);
    }
    kill(s.pid, spinning ? SIGINT : SIGKILL);
    const qtest::Outcome o = qtest::finish(s);
    ASSERT_TRUE(spinning) << o.err;
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_TRUE(fs::exists(png)) << o.err;
    fs::remove_all(dir);
}

#if QUARNEL_BOARD_BINARY_HOST
TEST(TerminalText, ControlCodesAndBrokenCharactersAreShown)
{
    const struct {
        std::string in, shown;
    } cases[] = {
        {"plain text\n\ttab", "plain text\n\ttab"},
        {"\x1b[2J\r\b\x7f", "^[[2J^M^H^?"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"}, // é and € pass
        {"\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"}, // C1 CSI, UTF-8 encoded
        {"\x9B"
         "31m",
         "\\x9B31m"}, // C1 CSI, raw
        {"\xE2\x82"
         "x",
         "\\xE2\\x82x"},            // cut short
        {"\xC0\xAF", "\\xC0\\xAF"}, // overlong
    };
    for (const auto &c : cases) {
        sim::TerminalText term;
        std::string out = term.show(reinterpret_cast<const uint8_t *>(c.in.data()), c.in.size());
        out += term.flush();
        EXPECT_EQ(out, c.shown) << testing::PrintToString(c.in);
    }
    // A character cut between two writes is whole on the terminal.
    sim::TerminalText term;
    const uint8_t first[] = {'a', 0xE2, 0x82}, second[] = {0xAC, 'b'};
    std::string out = term.show(first, 3);
    out += term.show(second, 2);
    EXPECT_EQ(out, "a\xE2\x82\xAC"
                   "b");
}
#endif

} // namespace
