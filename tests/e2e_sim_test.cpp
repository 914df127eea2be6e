// quarnel-sim end to end, as a user runs it. The program's own output is
// compared with the simulator's "sim:" lines set aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Runs the built quarnel-sim as a child process with many command lines and checks what a user
// would see: exit status, stdout, stderr and the files left behind. Most tests go through sim(),
// which waits for the run to end and sorts stderr into the simulator's "sim:" lines and the
// program's own; summary() then picks single figures out of the simulator's lines. Tests that need
// a live process, a signal, a broken pipe or a terminal start the child themselves and have to
// reap it before they assert on the result. The fixtures give each test its own temporary
// directory, so tests share no files.
extern char **environ;

namespace {

using qtest::lines_of;
using qtest::load_png;
using Png = qtest::Picture;

// One finished run, split into lines. Stderr is divided between err and sim, each in its printed
// order, but how the two were interleaved is lost.
struct SimRun {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err; // the program's own
    std::vector<std::string> sim; // the simulator's
};

// Takes the arguments by value because the binary's path is put in front of them. Callers pass
// only what follows the program name.
SimRun sim(std::vector<std::string> args)
{
    args.insert(args.begin(), QUARNEL_SIM);
    const qtest::Outcome o = qtest::run_command(args);
    SimRun r{o.status, lines_of(o.out), {}, {}};
    // rfind(x, 0) == 0 means "starts with x", as the search may only match at position 0. The
    // conditional yields one of the two vectors itself, so the push_back lands in r.sim or r.err.
    for (const std::string &line : lines_of(o.err))
        (line.rfind("sim:", 0) == 0 ? r.sim : r.err).push_back(line);
    return r;
}

// The summary line's value for key, e.g. "violations".
std::string summary(const SimRun &r, const std::string &key)
{
    // Only the simulator's lines are searched, so a program line that looks like a field cannot be
    // picked up. A field the summary does not carry comes back as an empty string, which the
    // flush_check test relies on.
    return qtest::summary_field(r.sim, key);
}

std::string slurp(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, just like an empty one; tests that
    // must tell the two apart ask std::filesystem::exists.
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compared whole with stdout, so the order of the lines and their leading spaces count.
const std::vector<std::string> usage = {"Usage: quarnel <m|s>", "    m: Music player",
                                        "    s: Stress test"};

// Every file a test writes goes into its own directory, removed after it.
class QuarnelSim : public testing::Test {
  protected:
    qtest::TempDir tmp;
};

TEST_F(QuarnelSim, NoArgumentPrintsUsageAndNeverOpensDevMem)
{
    // The trace is asked for only as a witness: an open of /dev/mem or a register access would
    // leave a line in it.
    const auto r = sim({"--trace", tmp / "noarg.trace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(slurp(tmp / "noarg.trace"), "") << "no /dev/mem, no register";
    EXPECT_EQ(summary(r, "violations"), "0");
}

TEST_F(QuarnelSim, DeniedDevMem)
{
    const auto r = sim({"--deny-devmem", "m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    // The message comes from the program, without the "sim:" prefix, so it lands in r.err.
    EXPECT_EQ(r.err, std::vector<std::string>{"error: failed to open /dev/mem: Permission denied"});
}

// A kernel refuses the map with EINVAL, or with EPERM where a strict
// /dev/mem guards a range a driver claimed.
TEST_F(QuarnelSim, FailedMmapLeavesTheClockGateAlone)
{
    // The kind of failure may follow as its own word or after "=". With neither, as in the first
    // row, the error is EINVAL and "m" still reaches the program as its argument.
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--fail-mmap", "m"}, "error: mmap failed: Invalid argument"},
        {{"--fail-mmap", "einval", "m"}, "error: mmap failed: Invalid argument"},
        {{"--fail-mmap", "eperm", "m"}, "error: mmap failed: Operation not permitted"},
        {{"--fail-mmap=eperm", "m"}, "error: mmap failed: Operation not permitted"},
    };
    for (const auto &c : cases) {
        // Reads args[1], so a row added to the table needs at least two arguments.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--trace", tmp / "mmap.trace"});
        const auto r = sim(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, std::vector<std::string>{c.error});
        const auto trace = lines_of(slurp(tmp / "mmap.trace"));
        // Exactly two lines prove that no register, the clock gate among them, was touched after
        // the refusal. It is an ASSERT because both lines are indexed next.
        ASSERT_EQ(trace.size(), 2u) << "the open and the mmap, no register access";
        EXPECT_NE(trace[0].find(" open /dev/mem"), std::string::npos);
        EXPECT_NE(trace[1].find(" mmap "), std::string::npos);
    }
}

// Each register access in the trace names its register, the one name its
// offset has; the start-up touches no register the board does not model.
TEST_F(QuarnelSim, TraceLinesNameTheRegister)
{
    const auto r = sim({"--seconds", "0.4", "--trace", tmp / "t", "m"});
    ASSERT_EQ(r.status, 0);
    // A set for each offset, so that an offset printed under two different names shows up as two
    // entries and fails the comparison.
    std::map<std::string, std::set<std::string>> names; // by offset
    for (const std::string &line : lines_of(slurp(tmp / "t"))) {
        // Each width in the sscanf format is one less than its buffer, which leaves room for the
        // terminating null. The time is skipped by %*s and not counted, so a register line gives
        // 4. The letter test then keeps only the "ld" and "st" lines: "open" fails it at its first
        // letter.
        char what[8], offset[16], name[32], arrow[4];
        if (std::sscanf(line.c_str(), "%*s %7s %15s %31s %3s", what, offset, name, arrow) == 4 &&
            (what[0] == 'l' || what[0] == 's') && (what[1] == 'd' || what[1] == 't'))
            names[offset].insert(name);
    }
    const std::map<std::string, std::set<std::string>> want = {
        {"0x00020", {"cpm.gate"}},       {"0x10118", {"gpiob.intr_clear"}},
        {"0x10124", {"gpiob.mask_set"}}, {"0x10138", {"gpiob.pat1_clear"}},
        {"0x10144", {"gpiob.pat0_set"}}, {"0x10148", {"gpiob.pat0_clear"}},
        {"0x43000", {"ssi.data"}},       {"0x43004", {"ssi.control0"}},
        {"0x43008", {"ssi.control1"}},   {"0x4300C", {"ssi.status"}},
        {"0x43018", {"ssi.divider"}},
    };
    // Whole maps are compared, so a register newly touched during start-up fails the test just as
    // a missing or renamed one does.
    EXPECT_EQ(names, want);
}

// --trace-digest covers the trace --trace writes, in its window too: the
// same lines and bytes; with --trace it is refused.
TEST_F(QuarnelSim, TheTraceDigestCountsTheTraceOfItsWindow)
{
    // Shared by both runs so that they cover the same window. The run goes on to 0.5 s, past the
    // window's end at 0.4 s, so the upper bound has something to cut off.
    const std::vector<std::string> span = {"--from", "0.3", "--to", "0.4", "--seconds", "0.5", "m"};
    std::vector<std::string> traced = {"--trace", tmp / "t"},
                             digested = {"--trace-digest", tmp / "d"};
    traced.insert(traced.end(), span.begin(), span.end());
    digested.insert(digested.end(), span.begin(), span.end());
    ASSERT_EQ(sim(traced).status, 0);
    ASSERT_EQ(sim(digested).status, 0);
    const std::string text = slurp(tmp / "t");
    // Guards against an empty or tiny window, on which matching counts would prove little.
    ASSERT_GT(lines_of(text).size(), 100u);
    const std::vector<std::string> digest = lines_of(slurp(tmp / "d"));
    ASSERT_EQ(digest.size(), 1u);
    // Checks the digest line only up to the hash's label: the line and byte counts are compared
    // with the real trace, the hash value is not.
    EXPECT_EQ(digest[0].rfind("lines " + std::to_string(lines_of(text).size()) + " bytes " +
                                  std::to_string(text.size()) + " fnv1a64 ",
                              0),
              0u)
        << digest[0];
    // The refusal is a bad option, status 64, and must come before the digest file is created.
    const auto both = sim({"--trace", tmp / "t2", "--trace-digest", tmp / "d2", "m"});
    EXPECT_EQ(both.status, 64);
    EXPECT_FALSE(std::filesystem::exists(tmp / "d2"));
}

// The program says nothing when its tick thread cannot start (it runs on
// with the library's time standing still); the board says what that means.
TEST_F(QuarnelSim, AFailedTickThreadIsNamedByTheBoardNotTheProgram)
{
    // The same failure run for 2 s and for 4 s: if the library's time stands still, the two last
    // pictures must be equal.
    const auto early = sim({"--fail-thread", "--seconds", "2", "--png", tmp / "2s.png", "m"});
    const auto late = sim({"--fail-thread", "--seconds", "4", "--png", tmp / "4s.png", "m"});
    // Status 3 is how a run ends that reached its end with a violation found, as in the
    // board-fault cases further down.
    EXPECT_EQ(late.status, 3);
    EXPECT_EQ(late.out,
              (std::vector<std::string>{"mmap done", "pb07 as output", "pb10 as output",
                                        "XHAL_SPI_Init, wait", "ST7789_Init", "lvgl init"}));
    EXPECT_TRUE(late.err.empty()) << "the program reports no failure";
    size_t named = 0;
    // Adds a bool per line, so it counts the lines that carry both the finding's tag and the
    // thread's name.
    for (const std::string &line : late.sim)
        named += line.find("[os.thread-failed]") != std::string::npos &&
                 line.find("tick thread") != std::string::npos;
    EXPECT_EQ(named, 2u) << "as it is made, and in the list at the end";
    EXPECT_EQ(summary(late, "violations"), "1");
    EXPECT_EQ(load_png(tmp / "2s.png").rgb, load_png(tmp / "4s.png").rgb) << "the glass is frozen";
}

// The summary says whether every flush was checked, and if not, why.
TEST_F(QuarnelSim, TheFlushCheckIsOnOnlyWhenTheCallbackWasFound)
{
    // The second row expects an empty string because the self-test's summary has no flush_check
    // field at all, and summary() returns that for a missing key.
    const struct {
        std::vector<std::string> args;
        const char *flush_check;
    } cases[] = {
        {{"--seconds", "1", "m"}, "on"},
        {{"--selftest", "--seconds", "1"}, ""}, // draws without a display: not said
    };
    for (const auto &c : cases)
        EXPECT_EQ(summary(sim(c.args), "flush_check"), c.flush_check) << c.args[0];
}

// The summary's fields in their one order; the self-test's only those that
// apply to a program without a graphics core.
TEST_F(QuarnelSim, TheSummaryCarriesTheFiguresThatApplyInOneOrder)
{
    // Collects the field names of every summary line, so a summary printed twice would double the
    // list and fail.
    auto keys = [](const SimRun &r) {
        std::vector<std::string> out;
        for (const std::string &line : r.sim) {
            if (line.rfind("sim: t=", 0) != 0)
                continue;
            // Starts at 5 to step over "sim: ". For "sim: t=1.0 spi_bytes=5" the first '=' is at
            // 6, giving "t"; the space at 10 moves on to 11, giving "spi_bytes". This holds only
            // while values contain no spaces.
            for (size_t at = 5; at < line.size();) {
                const size_t eq = line.find('=', at), space = line.find(' ', at);
                out.push_back(line.substr(at, eq - at));
                at = space == std::string::npos ? line.size() : space + 1;
            }
        }
        return out;
    };
    // The lists are compared in order and in full: a field added to the summary, dropped from it
    // or moved has to be changed here too.
    EXPECT_EQ(
        keys(sim({"--seconds", "1", "m"})),
        (std::vector<std::string>{"t", "spi_bytes", "transfers", "frames", "flushes", "flush_bytes",
                                  "fps", "fps_span", "poll_wait", "violations", "advisories", "gfx",
                                  "flush_check", "refresh_hz", "torn", "cpu"}));
    EXPECT_EQ(keys(sim({"--selftest", "--seconds", "1"})),
              (std::vector<std::string>{"t", "spi_bytes", "transfers", "violations", "advisories",
                                        "refresh_hz", "torn"}));
}

// "-" is standard output for a file output; the program's own lines and the
// simulator's go to stderr then, and two outputs cannot share it.
TEST_F(QuarnelSim, DashIsStandardOutputAndTheProgramsLinesGoToStderr)
{
    const struct {
        const char *option;
        bool text;
    } outputs[] = {{"--png", false}, {"--bus-log", true}, {"--png-memory", false}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.option);
        // The same run is made twice, once into a file and once to "-", and the file's run serves
        // as the reference for all three streams.
        const auto file =
            qtest::run_command({QUARNEL_SIM, "--seconds", "1", o.option, tmp / "file", "m"});
        const auto dash = qtest::run_command({QUARNEL_SIM, "--seconds", "1", o.option, "-", "m"});
        ASSERT_EQ(dash.status, 0) << dash.err;
        EXPECT_GT(dash.out.size(), 100u);
        EXPECT_TRUE(dash.out == slurp(tmp / "file")) << "the same bytes as the file's";
        // Text outputs have no fixed start, so they are checked against the empty prefix, which
        // always matches. In "\x89PNG" the hex escape ends before the P, since P is no hex digit.
        EXPECT_EQ(dash.out.rfind(o.text ? "" : "\x89PNG", 0), 0u);
        // Stderr holds the program's lines and the simulator's, as they were.
        std::vector<std::string> program, simulator;
        // With "-" both voices share stderr. Sorted apart again, the program's lines must equal
        // the stdout of the file run and the simulator's its stderr.
        for (const std::string &line : lines_of(dash.err))
            (line.rfind("sim:", 0) == 0 ? simulator : program).push_back(line);
        EXPECT_EQ(program, lines_of(file.out));
        // The six progress lines from "mmap done" to "lvgl init"; without this count two empty
        // lists would pass as equal.
        EXPECT_EQ(program.size(), 6u);
        EXPECT_EQ(simulator, lines_of(file.err));
    }
}

TEST_F(QuarnelSim, StartUpReachesABlackGlassWithoutViolations)
{
    const auto r = sim({"--seconds", "1", "--png", tmp / "startup.png", "m"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> progress = {"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init"};
    // "lvgl init" may follow the five lines, so only the beginning is compared. The size is
    // asserted first because begin() + 5 needs five elements.
    ASSERT_GE(r.out.size(), progress.size());
    EXPECT_EQ(std::vector<std::string>(r.out.begin(), r.out.begin() + 5), progress);
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(summary(r, "violations"), "0");

    const Png png = load_png(tmp / "startup.png");
    ASSERT_EQ(png.w, 240);
    ASSERT_EQ(png.h, 320);
    // Outside the graphics window the glass is black whatever the demo draws.
    size_t lit = 0;
    // The graphics window is 224 by 280 pixels, x from 8 to 231 and y from 32 to 311. The sum adds
    // each outside pixel's combined channel bits, so it is not a pixel count, but it is 0 only if
    // all those pixels are black.
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x)
            if (x < 8 || x >= 232 || y < 32 || y >= 312)
                lit += png.at(x, y)[0] | png.at(x, y)[1] | png.at(x, y)[2];
    EXPECT_EQ(lit, 0u);
}

// Parameterised by the program's one argument, so each demo goes through the same checks.
class Demo : public testing::TestWithParam<const char *> {
  protected:
    qtest::TempDir tmp;
};

TEST_P(Demo, RunsInTheWindowWithABlackFrameAndRepeatsExactly)
{
    const std::string demo = GetParam();
    const std::string a = tmp / "a.png", b = tmp / "b.png";
    const auto r = sim({"--seconds", "5", "--png", a, demo});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init", "lvgl init"}));
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(summary(r, "violations"), "0");
    // A missing field would be an empty string, on which std::stoi throws, so the test fails in
    // that case too.
    EXPECT_GT(std::stoi(summary(r, "frames")), 0);
    // One full window is 224 * 280 pixels at 2 bytes each, 125440 bytes.
    EXPECT_GT(std::stoll(summary(r, "flush_bytes")), 125440) << "at least one full window";
    EXPECT_FALSE(summary(r, "gfx").empty());

    const Png png = load_png(a);
    ASSERT_EQ(png.w, 240);
    ASSERT_EQ(png.h, 320);
    // Here lit is a bool, so these are true pixel counts, unlike the sum in the start-up test.
    size_t lit_outside = 0, lit_inside = 0;
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x) {
            const unsigned char *p = png.at(x, y);
            const bool lit = p[0] | p[1] | p[2];
            const bool inside = x >= 8 && x < 232 && y >= 32 && y < 312;
            (inside ? lit_inside : lit_outside) += lit;
        }
    EXPECT_EQ(lit_outside, 0u);
    // More than half of the window's 62720 pixels, that is over 31360, must be lit.
    EXPECT_GT(lit_inside, 224u * 280u / 2) << "the scene fills the window";

    const auto again = sim({"--seconds", "5", "--png", b, demo});
    EXPECT_EQ(slurp(a), slurp(b)) << "two runs, the same picture";
    // The simulator's lines are compared word for word, so nothing that depends on the host, such
    // as wall-clock time, may be printed in them.
    EXPECT_EQ(again.sim, r.sim) << "and the same bytes, transfers and frames";
}

INSTANTIATE_TEST_SUITE_P(Demos, Demo, testing::Values("m", "s"),
                         [](const testing::TestParamInfo<const char *> &p) {
                             // The letter itself becomes the test's name suffix; gtest accepts
                             // only letters, digits and underscores there.
                             return std::string(p.param);
                         });

TEST_F(QuarnelSim, SelfTestRunsToItsEndAndShowsEveryPause)
{
    // No --seconds is given: the run ends when the self-test does.
    const auto r =
        sim({"--selftest", "--png-sheet", tmp / "sheet.png", "--png", tmp / "selftest.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init"}));
    EXPECT_EQ(summary(r, "violations"), "0");
    // 14.5 s of pauses plus the drawing.
    EXPECT_GT(std::stod(summary(r, "t")), 14.5);

    // Fifteen pauses: five tiles a row, three rows.
    const Png sheet = load_png(tmp / "sheet.png");
    // A margin of 8, then five columns of a 240-pixel glass and a gap of 8: 8 + 5 * 248 = 1248
    // pixels. The height is worked out the same way for three rows of 356: 8 + 1068 = 1076.
    EXPECT_EQ(sheet.w, 8 + 5 * (240 + 8));
    EXPECT_EQ(sheet.h, 8 + 3 * (320 + 2 * 10 + 8 + 8));
    // The end: a white panel with the test card in its top-left corner.
    const Png end = load_png(tmp / "selftest.png");
    ASSERT_EQ(end.w, 240);
    // A point far from the top-left corner, so the test card does not cover it.
    const unsigned char *white = end.at(200, 300);
    // The AND of the three channels is 255 only if each of them is 255.
    EXPECT_EQ(white[0] & white[1] & white[2], 255);
}

TEST_F(QuarnelSim, APictureTheDiskRefusesIsStatus73AndKeepsTheOldOne)
{
    const std::string png = tmp / "glass.png";
    // The temporary stream is closed at the end of the statement, so the old picture is on disk
    // before the simulator starts.
    std::ofstream(png) << "the old picture";
    // 2 KiB per file: the summary fits, a picture of the running demo does not.
    const qtest::Outcome o =
        qtest::run_command({"/bin/sh", "-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" \"$@\"",
                            QUARNEL_SIM, "--seconds", "2", "--png", png, "m"});
    // The shell ignores XFSZ, and an ignored signal stays ignored across exec. The write over the
    // limit therefore fails with "File too large" and the simulator can report it, where the
    // signal's default action would kill it.
    EXPECT_EQ(o.status, 73);
    EXPECT_NE(o.err.find("sim: cannot write " + png + ": File too large\n"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("sim: t=2."), std::string::npos) << "the summary follows";
    EXPECT_EQ(slurp(png), "the old picture");
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path()))
        names.push_back(e.path().filename());
    // The old picture is the only entry: the half-written new one must not be left beside it under
    // some other name.
    EXPECT_EQ(names, std::vector<std::string>{"glass.png"});
}

TEST_F(QuarnelSim, SelfTestTakesNoProgramArguments)
{
    // The two rules mirror each other: the self-test accepts no program argument, and --png-sheet
    // is accepted only with the self-test.
    EXPECT_EQ(sim({"--selftest", "m"}).status, 64);
    EXPECT_EQ(sim({"--png-sheet", tmp / "x.png", "m"}).status, 64);
}

TEST_F(QuarnelSim, WindowWithoutADisplayIsAClearErrorAndLeavesNoTrace)
{
    // Both variables are removed from the child's environment, so the test gives the same result
    // on a desktop as on a machine without one.
    const qtest::Outcome o =
        qtest::run_command({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QUARNEL_SIM,
                            "--window", "--trace", tmp / "t", "m"});
    EXPECT_EQ(o.status, 69);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
    EXPECT_EQ(o.err.rfind("sim: cannot open a window: ", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "") << "the program never started";
    // The window has to be tried before the outputs are opened; otherwise an empty trace would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(tmp / "t"));
}

TEST_F(QuarnelSim, BadOptionsAreRefusedBeforeAnythingRuns)
{
    // The first list spells out its type so that the type of the whole braced list can be deduced;
    // the rows after it need only braces.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--seconds", "soon", "m"},
          {"--spi-hz"},
          {"--frobnicate"},
          {"-x", "m"},
          {"m", "-x"},
          {"--deny-devmem=yes", "m"},
          {"--glass", "oled", "m"},
          {"--spi-hz", "12.5", "m"},
          {"--spi-hz", "0x100000", "m"},
          {"--seconds", "0x1", "m"},
          {"--seconds", " 1", "m"},
          {"--seconds", "-1", "m"},
          {"--seconds", "1e3", "m"},
          {"--fault", "loose-wire", "m"},
          {"--fault", "fifo-stuck@soon", "m"},
          {"--fault", "dc-stuck-low", "--fault", "dc-stuck-high", "m"},
          {"--hang-after", "0", "m"},
          {"--te-wired", "PB07", "m"}, // the panel's own pins
          {"--te-wired", "PB10", "m"},
          {"--te-wired", "PB32", "m"},
          {"--te-wired", "PA05", "m"},
          {"--te-wired", "5", "m"},
          {"--png-eye", "eye.png", "--eye-at", "-1", "m"},
          {"--png-eye", "eye.png", "--eye-at", "10.5", "m"}, // beyond the default 10 s
          {"--seconds", "2", "--png-eye", "eye.png", "--eye-at", "3", "m"},
          {"--eye-at", "1", "m"},
          {"--png-every-eye", "m"},
          {"--fast", "m"}, // only a window is paced without --realtime
          {"--window", "--fast", "--realtime", "m"},
          {"--window-close", "m"},
          {"--fail-mmap=eacces", "m"},
          {"--mounting", "sideways", "m"},
          {"--mounting", "half:240,0", "m"},
          {"--mounting", "half:0,320", "m"},
          {"--mounting", "half:1", "m"},
          {"--mounting", "half-mirrored:", "m"},
          {"--mounting", "mirrored", "m"},
          {"--mounting", "quarter", "--window", "m"}}) {
        const auto r = sim(args);
        EXPECT_EQ(r.status, 64) << args[0] << " " << args.back();
        EXPECT_TRUE(r.out.empty());
        // The streamed message is evaluated only when the check fails, so r.err[0] is not read
        // while r.err is empty.
        EXPECT_TRUE(r.err.empty()) << "every line the simulator adds starts with sim: " << r.err[0];
        // Two lines: what is wrong with the option, then the pointer to --help. Refusals for
        // clashing outputs print only the first.
        ASSERT_EQ(r.sim.size(), 2u);
        EXPECT_EQ(r.sim[1], "sim: quarnel-sim --help lists the options");
    }
}

TEST_F(QuarnelSim, OptionsMayFollowTheProgramsArgumentAndDashDashPassesTheRest)
{
    const auto after = sim({"m", "--seconds", "0.5"});
    EXPECT_EQ(after.status, 0);
    EXPECT_LT(std::stod(summary(after, "t")), 1.0) << "--seconds was taken as an option";

    // "-x" reaches the program: any first byte other than m is the stress test.
    const auto passed = sim({"--seconds", "0.5", "--", "-x", "--seconds"});
    // The last "--seconds" has no value after it, so had it been read as an option the run would
    // have been refused. Status 0 shows it went to the program.
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(passed.out.size(), 6u) << "the program ran to its main loop";
    // The --seconds before the "--" still applies.
    EXPECT_LT(std::stod(summary(passed, "t")), 1.0);
}

TEST_F(QuarnelSim, AnOutputThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    const std::string missing = tmp / "no/such/dir/x.png";
    // path is the name the error message must carry. The cases are a file in a directory that does
    // not exist and, in the second row, a path that is itself a directory.
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {{{"--png", missing, "m"}, missing},
                 {{"--png", tmp.path(), "m"}, tmp.path()},
                 {{"--trace", missing, "m"}, missing},
                 {{"--selftest", "--png-sheet", missing}, missing}};
    for (const auto &c : cases) {
        const auto r = sim(c.args);
        EXPECT_EQ(r.status, 73) << c.args[0];
        EXPECT_TRUE(r.out.empty()) << "the program never started";
        ASSERT_EQ(r.sim.size(), 1u);
        EXPECT_EQ(r.sim[0].rfind("sim: cannot write " + c.path + ": ", 0), 0u) << r.sim[0];
    }
    // The missing parent directories must not be created on the way to the refusal.
    EXPECT_FALSE(std::filesystem::exists(tmp / "no"));
}

// Outputs that would overwrite each other or the board binary, however
// their paths are spelt, and a picture series into a directory that holds
// one already, are refused before anything runs.
TEST_F(QuarnelSim, ClashingOutputsAreBadOptions)
{
    std::ofstream(tmp / "quarnel") << "a board binary";
    // The link dangles, as a.png does not exist. The clash must be found from where the link
    // points, not from comparing existing files.
    std::filesystem::create_symlink(tmp / "a.png", tmp / "link.png");
    std::filesystem::create_directory(tmp / "old");
    // This name makes the directory hold a picture series already; notes.txt below is no such
    // picture and must not block a run.
    std::ofstream(tmp / "old/glass-00003.png") << "x";
    std::filesystem::create_directory(tmp / "other");
    std::ofstream(tmp / "other/notes.txt") << "x";
    // Another spelling of a.png. The directory "other" has to exist for the ".." to resolve.
    const std::string sub = tmp / "other/../a.png";
    // The last two rows must be accepted: /dev/null may be shared, since nothing is overwritten
    // there, and a directory with unrelated files may take a series.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--trace", tmp / "a.png", "--png", tmp / "a.png"}, 64},
        {{"--png", tmp / "a.png", "--png-memory", sub}, 64},
        {{"--png", tmp / "link.png", "--bus-log", tmp / "a.png"}, 64},
        {{"--board-binary", tmp / "quarnel", "--trace", tmp / "quarnel"}, 64},
        {{"--png-every", "100", "--png-dir", tmp / "old"}, 64},
        {{"--png", "-", "--bus-log", "-"}, 64},
        {{"--trace", "/dev/null", "--bus-log", "/dev/null", "--seconds", "0.1"}, 0},
        {{"--png-every", "100", "--png-dir", tmp / "other", "--seconds", "0.1"}, 0},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("m");
        const auto r = sim(args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        if (c.status == 64) {
            EXPECT_TRUE(r.out.empty()) << "the program never started";
            EXPECT_EQ(r.sim.size(), 1u) << testing::PrintToString(r.sim);
        }
    }
    // Refusal must come before any output is opened, so the board binary keeps its content and
    // a.png is not created.
    EXPECT_EQ(slurp(tmp / "quarnel"), "a board binary");
    EXPECT_FALSE(std::filesystem::exists(tmp / "a.png"));
}

TEST_F(QuarnelSim, DefaultArgumentOnlyWhenNoneIsGiven)
{
    // Runs for 2 s and returns the picture's bytes. It uses EXPECT because gtest's ASSERT macros
    // return without a value and do not compile in a function that returns one.
    const auto run = [&](std::vector<std::string> args, const std::string &png) {
        args.insert(args.begin(), {"--seconds", "2", "--png", tmp / png});
        EXPECT_EQ(sim(args).status, 0);
        return slurp(tmp / png);
    };
    // The two reference pictures. They must differ, or the comparisons below could not tell which
    // demo ran.
    const std::string music = run({"--default-arg", "m"}, "m.png");
    const std::string stress = run({"s"}, "s.png");
    ASSERT_NE(music, stress);
    // An argument given by the user wins over --default-arg.
    EXPECT_EQ(run({"--default-arg", "m", "s"}, "given.png"), stress);
    EXPECT_EQ(music, run({"m"}, "plain.png"));
    EXPECT_EQ(sim({"--selftest", "--default-arg", "m", "--seconds", "0.2"}).status, 0)
        << "the self-test takes no argument; the default does not apply";
}

TEST_F(QuarnelSim, HelpGoesToStdoutWithEveryExitStatus)
{
    for (const char *h : {"--help", "-h"}) {
        // The "m" would start a demo; help takes precedence and nothing runs.
        const auto r = sim({h, "m"});
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out[0].rfind("usage: quarnel-sim", 0), 0u);
        EXPECT_TRUE(r.sim.empty()) << "nothing ran";
        std::string text;
        for (const std::string &line : r.out)
            text += line + "\n";
        // Each status is looked for with the line break and indent before it and a space after it,
        // so "4" matches only as the start of a table row and not inside another number.
        for (const char *status :
             {"\n  4 ", "\n  3 ", "\n  73 ", "\n  141 ", "\n  130, 143 ", "\n  64 ", "\n  69 "})
            EXPECT_NE(text.find(status), std::string::npos) << status;
    }
}

// Waits until the started command's stdout holds `text`; false if it ends
// first or a minute passes (a guard against a stuck run, not a measure).
bool wait_for_stdout(const qtest::Started &s, const std::string &text)
{
    // A monotonic clock, so a change of the system time cannot stretch or cut the limit.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < give_up) {
        if (slurp(s.out_path).find(text) != std::string::npos)
            return true;
        siginfo_t info{};
        // WNOWAIT leaves the ended child to be reaped, so qtest::finish can still collect its
        // status. With WNOHANG a child that still runs gives a return of 0 and si_pid 0, hence the
        // zeroed info.
        if (waitid(P_PID, id_t(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid)
            return false; // it ended
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(QuarnelSim, StopSignalsEndTheRunWithEveryOutput)
{
    const struct {
        const char *name;
        std::vector<int> signals; // sent at once
        int status;
        std::vector<std::string> args;
        // The signal is sent only once this line has appeared, so each case hits a known stage of
        // the run.
        const char *after; // a progress line on stdout
    } cases[] = {
        {"SIGINT", {SIGINT}, 130, {}, "lvgl init\n"},
        {"SIGTERM", {SIGTERM}, 143, {}, "lvgl init\n"},
        // Two at once, as from a terminal and a timeout's group: one stop.
        {"two SIGINTs", {SIGINT, SIGINT}, 130, {}, "lvgl init\n"},
        {"two SIGTERMs", {SIGTERM, SIGTERM}, 143, {}, "lvgl init\n"},
        // The main thread polls for minutes of wall time without a sleep.
        {"SIGINT while polling",
         {SIGINT},
         130,
         {"--exact-polls", "--spi-hz", "1000"},
         "XHAL_SPI_Init, wait\n"},
    };
    for (const auto &c : cases) {
        const std::string png = tmp / "glass.png";
        // All cases use one path. Removing the last case's picture makes sure that the one loaded
        // at the end comes from this run.
        std::remove(png.c_str());
        // Far longer than the test waits, so only the signal can end the run.
        std::vector<std::string> argv = {QUARNEL_SIM, "--seconds", "100000", "--png", png};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("m");
        qtest::Started s = qtest::start_command(argv);
        ASSERT_GT(s.pid, 0);
        const bool running = wait_for_stdout(s, c.after);
        // If the expected line did not appear, SIGKILL is sent instead, so that finish() below
        // cannot wait for a stuck child.
        for (const int sig : c.signals)
            kill(s.pid, running ? sig : SIGKILL);
        // Reaps the child before the ASSERT, which would otherwise leave the function with the
        // process uncollected.
        const qtest::Outcome o = qtest::finish(s);
        ASSERT_TRUE(running) << c.name << ": " << o.err;
        // 128 plus the signal's number: 130 for SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        std::vector<std::string> summary;
        for (const std::string &line : lines_of(o.err))
            if (line.rfind("sim: t=", 0) == 0)
                summary.push_back(line);
        // One summary even where two signals arrive, so the second must not start the ending
        // again.
        EXPECT_EQ(summary.size(), 1u) << c.name << ": " << o.err;
        EXPECT_EQ(load_png(png).w, 240) << c.name << ": the picture asked for is written";
    }
}

// A stream under its final name is whole: written beside it and renamed at
// the end, so a run killed on the way leaves none; a symbolic link given as
// an output stays and the file it names is written.
TEST_F(QuarnelSim, OutputsAreWholeOrAbsentAndLinksAreFollowed)
{
    const std::vector<std::string> streams = {tmp / "t.trace", tmp / "v.vcd", tmp / "b.log"};
    qtest::Started s =
        qtest::start_command({QUARNEL_SIM, "--seconds", "100000", "--trace", streams[0], "--vcd",
                              streams[1], "--bus-log", streams[2], "m"});
    ASSERT_GT(s.pid, 0);
    const bool running = wait_for_stdout(s, "lvgl init\n");
    // SIGKILL cannot be caught, so the simulator gets no chance to clean up. What the test sees is
    // what the files looked like in mid-run.
    kill(s.pid, SIGKILL);
    qtest::finish(s);
    ASSERT_TRUE(running);
    for (const std::string &f : streams)
        EXPECT_FALSE(std::filesystem::exists(f)) << f << " is not cut short";

    std::filesystem::create_directory(tmp / "real");
    // The links are made before their targets exist, so the simulator has to create the file a
    // link names.
    for (const char *name : {"png", "log"})
        std::filesystem::create_symlink(tmp / (std::string("real/glass.") + name),
                                        tmp / (std::string("link.") + name));
    const auto r =
        sim({"--seconds", "0.5", "--png", tmp / "link.png", "--bus-log", tmp / "link.log", "m"});
    EXPECT_EQ(r.status, 0);
    for (const char *name : {"png", "log"}) {
        // is_symlink looks at the link itself. A rename onto the link's own path would have
        // replaced it with a regular file, and this check would fail.
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / (std::string("link.") + name))) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(tmp / (std::string("real/glass.") + name)))
            << name;
    }
    EXPECT_EQ(load_png(tmp / "real/glass.png").w, 240);
    // Counts the directory's entries; a default-constructed iterator is the end. Two are expected,
    // the picture and the log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "real"),
                            std::filesystem::directory_iterator()),
              2)
        << "no temporary file is left";
}

// A reader that went away (| head -1): the first write to stdout ends the
// run as a stop signal does, with every output.
TEST_F(QuarnelSim, AClosedStdoutEndsTheRunWithEveryOutput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end is closed before the spawn, so the child inherits no copy of it. An open copy
    // anywhere would keep the pipe alive and the child's writes would succeed.
    close(fds[0]);
    const std::string png = tmp / "glass.png", err = tmp / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pointers reach into png, which has to live until the spawn; the list ends with a null
    // pointer as posix_spawn requires.
    const char *argv[] = {QUARNEL_SIM, "--seconds", "5", "--png", png.c_str(), "m", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, QUARNEL_SIM, &actions, nullptr, const_cast<char **>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // The status is 128 + 13 = 141. WIFEXITED demands a regular exit, so a child simply killed by
    // SIGPIPE, without writing its outputs, does not pass.
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 128 + SIGPIPE) << slurp(err);
    const std::vector<std::string> lines = lines_of(slurp(err));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("sim: t=", 0) == 0; }),
              1)
        << "the summary";
    EXPECT_EQ(load_png(png).w, 240) << "the picture asked for is written";
}

// Runs quarnel-sim with its stderr on a terminal of the test's own.
std::string stderr_on_a_terminal(const std::vector<std::string> &args)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The master is the test's end, for reading; the child has no use for its inherited copy.
    posix_spawn_file_actions_addclose(&actions, master);
    // A copy, because posix_spawn wants pointers to writable characters. They point into these
    // strings, so argv must not change after the loop below.
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), QUARNEL_SIM);
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, QUARNEL_SIM, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The test's own copy of the slave must go before reading: while any copy is open, the read at
    // the end would block instead of failing.
    close(slave);
    std::string text;
    if (rc == 0) {
        // Read as it comes, so the terminal never fills; EIO once it is closed.
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        // Waits only after reading to the end; the other way round a child blocked on a full
        // terminal and a waiting test would hold each other up.
        waitpid(pid, nullptr, 0);
    }
    close(master);
    return text;
}

TEST_F(QuarnelSim, ProgressShowsOnATerminalOnlyAndIsGoneBeforeTheSummary)
{
    const std::string tty = stderr_on_a_terminal({"--progress-after", "0", "--seconds", "3", "m"});
    // The summary, not a late progress line ("sim: t=3.0 of 3.0 s").
    const auto bytes = tty.find(" spi_bytes=");
    ASSERT_NE(bytes, std::string::npos) << tty;
    // Searches backwards from the field that only the summary has, to the start of that same line.
    const auto summary = tty.rfind("sim: t=", bytes);
    ASSERT_NE(summary, std::string::npos) << tty;
    ASSERT_EQ(tty.compare(summary, 9, "sim: t=3."), 0) << tty.substr(summary);
    // The terminal turns \n into \r\n; the progress line uses a bare \r.
    const std::string before = tty.substr(0, summary), after = tty.substr(summary);
    EXPECT_NE(before.find("\rsim: t="), std::string::npos) << "progress was shown";
    EXPECT_NE(before.find(" of 3.0 s, "), std::string::npos) << before;
    // Erased before anything else is printed: the finding made during the
    // run, then the summary.
    const auto last = before.rfind("\rsim: t=");
    // A carriage return and the terminal's "erase to end of line", looked for after the last
    // progress text.
    const auto erased = before.find("\r\033[K", last);
    ASSERT_NE(erased, std::string::npos) << "erased before the summary";
    // The first line break after the last progress text is also the first after the erasure, so no
    // line was ended between the two.
    EXPECT_EQ(before.find('\n', last), before.find('\n', erased)) << "before any other line";
    EXPECT_EQ(after.find("\033[K"), std::string::npos) << "nothing of it after";

    // The counterpart: the same options with stderr captured rather than on a terminal.
    const auto file = sim({"--progress-after", "0", "--seconds", "3", "m"});
    for (const std::string &line : file.sim)
        EXPECT_EQ(line.find('\r'), std::string::npos) << "not on a file";
}

// The hang diagnostic, or else the first violation the simulator printed.
std::string first_word(const SimRun &r)
{
    // The kinds form the outer loop, so a hang is returned even if a violation was printed before
    // it. With neither, the empty string fails the searches in the caller.
    for (const char *kind : {"sim: hang at ", "sim: violation at "}) {
        for (const std::string &line : r.sim) {
            if (line.rfind(kind, 0) == 0)
                return line;
        }
    }
    return "";
}

struct FaultRun {
    const char *fault;
    int status;
    std::vector<std::string> says; // in the hang diagnostic or the first finding
};

class BoardFault : public testing::TestWithParam<FaultRun> {};

TEST_P(BoardFault, EndsWithWhatToCheckAndTheSummary)
{
    const FaultRun &c = GetParam();
    // The fault name may carry "@" and a time in seconds at which it sets in; without one it holds
    // from the start.
    const auto r = sim({"--seconds", "2", "--fault", c.fault, "m"});
    EXPECT_EQ(r.status, c.status);
    const std::string first = first_word(r);
    for (const std::string &s : c.says)
        EXPECT_NE(first.find(s), std::string::npos) << "'" << s << "' in: " << first;
    EXPECT_FALSE(summary(r, "violations").empty()) << "the summary line";
    // Status 4 is a hang, and its diagnostic must be what first_word() found. The other cases run
    // to their end with findings and exit with 3.
    if (c.status == 4) {
        EXPECT_EQ(first.rfind("sim: hang at t=", 0), 0u) << "a hang ends with its diagnostic";
    } else {
        const auto made = std::find(r.sim.begin(), r.sim.end(), first);
        const auto end = std::find_if(r.sim.begin(), r.sim.end(), [](const std::string &l) {
            return l.rfind("sim: t=", 0) == 0;
        });
        // Compares positions in the simulator's output: the finding has to stand before the
        // summary line. If no finding was printed, made is the end of the list and the check
        // fails.
        EXPECT_LT(made, end) << "the first finding is printed as it is made";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BoardFault,
    testing::Values(
        FaultRun{"ssi-busy-stuck",
                 4,
                 {"waits for the transfer to complete", "bit 6", "can never change",
                  "busy bit stays set", "last progress line was \"XHAL_SPI_Init, wait\""}},
        FaultRun{"fifo-stuck", 4, {"does not drain", "can never change"}},
        // Within 100 ms of the fault a flush is on the wire with either
        // graphics core (LVGL's intro draws a small area at 1.74 s).
        FaultRun{"fifo-stuck@1.7",
                 4,
                 {"sim: hang at t=1.7", "does not drain", "last progress line was \"lvgl init\""}},
        FaultRun{"clock-gated",
                 4,
                 {"waits for room in the transmit FIFO", "bit 3", "clock-gate word",
                  "check what on the board closes the SSI's clock gate"}},
        FaultRun{"panel-absent",
                 3,
                 {"[board.panel-absent]", "nothing answers",
                  "check the panel's power and its chip-select wiring"}},
        FaultRun{"dc-stuck-low",
                 3,
                 {"[board.dc-stuck]", "decoded as commands", "check the D/C wire on PB07"}},
        FaultRun{
            "dc-stuck-high",
            3,
            {"[board.dc-stuck]", "decoded as parameters or pixels", "check the D/C wire on PB07"}},
        FaultRun{"reset-stuck-low", 3, {"[board.reset-stuck]", "check the reset wire on PB10"}},
        // After PB10 rose: named at the first byte it spoils.
        FaultRun{
            "reset-stuck-low@1",
            3,
            {"sim: violation at t=1.", "[board.reset-stuck]", "check the reset wire on PB10"}}),
    [](const auto &p) {
        std::string n = p.param.fault;
        for (char &ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(QuarnelSim, StartUpAtTheLowestSpiClockIsNoHang)
{
    // 1 kHz: each full-panel clear takes 1229 s of polling without a sleep.
    const auto r = sim({"--spi-hz", "1000", "--seconds", "1", "m"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), "lvgl init");
    EXPECT_EQ(first_word(r).find("sim: hang"), std::string::npos) << first_word(r);
    EXPECT_EQ(summary(r, "violations"), "0");
    // A clear sends 240 * 320 pixels of 16 bits, 1228800 bits, which takes 1228.8 s at 1000 bits a
    // second. The run therefore passes the requested 1 s by far, and that must count neither as a
    // hang nor as a violation.
    EXPECT_GT(std::stod(summary(r, "t")), 2 * 1228.8) << "both clears went out";
}

} // namespace
