// The shipped mipsel binaries on the virtual board (quarnel-sim
// --board-binary), and against the in-process host: the models must see the
// very same accesses, wire bytes and times from both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board_build.h"
#include "support/picture.h"
#include "support/process.h"
#include "support/stream_compare.h"
#include "support/temp_dir.h"

#if QUARNEL_BOARD_BINARY_HOST
#include "host/emulated/fast_paths.h"
#endif

namespace {

namespace fs = std::filesystem;
using qtest::lines_of;
using qtest::TempDir;

using qtest::board_build;

std::string board_file(const std::string &relative) { return board_build() + "/" + relative; }

const std::string quarnel = "app/quarnel";
const std::string selftest = "app/quarnel-selftest";

using qtest::board_core;

// Skips a test that compares the board binary with the in-process host when
// the two hold different graphics cores, which draw different frames.
#define NEED_THE_SAME_CORE()                                                                       \
    do {                                                                                           \
        const std::string core = board_core();                                                     \
        if (!core.empty() && core != QUARNEL_GFX_CORE_NAME)                                        \
            GTEST_SKIP() << "the board build at " << board_build() << " has the " << core          \
                         << " graphics core, this build the " << QUARNEL_GFX_CORE_NAME             \
                         << ": give it a board build of the same core "                            \
                            "(-DQUARNEL_BOARD_BUILD_DIR, or QUARNEL_BOARD_BUILD)";                 \
    } while (0)

struct SimRun {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err; // the program's own
    std::vector<std::string> sim; // the simulator's
};

SimRun split(const qtest::Outcome &o)
{
    SimRun r{o.status, lines_of(o.out), {}, {}};
    for (const std::string &line : lines_of(o.err))
        (line.rfind("sim:", 0) == 0 ? r.sim : r.err).push_back(line);
    return r;
}

std::vector<std::string> with_sim(std::vector<std::string> args)
{
    args.insert(args.begin(), QUARNEL_SIM);
    return args;
}

SimRun sim(std::vector<std::string> args) { return split(qtest::run_command(with_sim(args))); }

// quarnel-sim running `binary` (relative to the board build) with args.
SimRun on_board(const std::string &binary, std::vector<std::string> args)
{
    args.insert(args.begin(), {"--board-binary", board_file(binary)});
    return sim(args);
}

std::string summary(const SimRun &r)
{
    for (const std::string &line : r.sim) {
        if (line.rfind("sim: t=", 0) == 0)
            return line;
    }
    return "";
}

std::string summary_value(const SimRun &r, const std::string &key)
{
    const std::string line = summary(r);
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

bool has_line(const SimRun &r, const std::vector<std::string> &parts)
{
    for (const std::string &line : r.sim) {
        bool all = true;
        for (const std::string &p : parts)
            all = all && line.find(p) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::string> usage = {"Usage: quarnel <m|s>", "    m: Music player",
                                        "    s: Stress test"};
const std::vector<std::string> progress = {"mmap done",      "pb07 as output",
                                           "pb10 as output", "XHAL_SPI_Init, wait",
                                           "ST7789_Init",    "lvgl init"};

struct StartUpCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;
};

TEST(BoardBinary, StartUpErrorsAndUsageAreThoseOfTheBoard)
{
    QTEST_NEED_BOARD_BINARY(board_file(quarnel));
    const StartUpCase cases[] = {
        {{}, 1, usage, {}},
        {{"--deny-devmem", "m"}, 2, {}, {"error: failed to open /dev/mem: Permission denied"}},
        {{"--fail-mmap", "m"}, 2, {}, {"error: mmap failed: Invalid argument"}},
    };
    for (const StartUpCase &c : cases) {
        std::vector<std::string> args = c.args;
        const auto r = on_board(quarnel, args);
        const std::string what = c.args.empty() ? "no argument" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(summary_value(r, "violations"), "0") << what;
    }
}

TEST(BoardBinary, AFailedThreadCreationIsTheSameFindingAsInProcess)
{
    QTEST_NEED_BOARD_BINARY(board_file(quarnel));
    NEED_THE_SAME_CORE();
    const auto board = on_board(quarnel, {"--fail-thread", "--seconds", "2", "m"});
    const auto host = sim({"--fail-thread", "--seconds", "2", "m"});
    EXPECT_EQ(board.status, 3);
    EXPECT_EQ(board.out, progress) << "the program reports no failure";
    EXPECT_EQ(summary(board), summary(host));
    const auto finding = [](const SimRun &r) {
        for (const std::string &line : r.sim) {
            if (line.find("[os.thread-failed]") != std::string::npos)
                return line;
        }
        return std::string();
    };
    EXPECT_FALSE(finding(board).empty());
    EXPECT_EQ(finding(board), finding(host));
}

// The host memory the commands this test ran took at most, in MB.
long children_peak_mb()
{
    struct rusage ru {};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_maxrss / 1024;
}

// A copy of the window-segment program at `to` whose segment at 0x60000000
// lies at vaddr instead, and with phnum program headers when not 0.
void patched_copy(const std::string &to, uint32_t vaddr, uint16_t phnum = 0)
{
    std::string bytes = slurp(board_file("tests/board_programs/board_window_segment"));
    Elf32_Ehdr eh;
    ASSERT_GE(bytes.size(), sizeof eh);
    std::memcpy(&eh, bytes.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        const size_t at = eh.e_phoff + i * sizeof ph;
        std::memcpy(&ph, bytes.data() + at, sizeof ph);
        if (ph.p_type == PT_LOAD && ph.p_vaddr == 0x60000000)
            ph.p_vaddr = ph.p_paddr = vaddr;
        std::memcpy(bytes.data() + at, &ph, sizeof ph);
    }
    if (phnum)
        eh.e_phnum = phnum;
    std::memcpy(bytes.data(), &eh, sizeof eh);
    std::ofstream(to, std::ios::binary) << bytes;
}

// What is no board binary is refused at once with one line and the README's
// status: 66 for what cannot be read as a file (nothing blocks, nothing is
// read without end), 65 for a file that is no board binary, found from its
// header before the rest is read.
TEST(BoardBinary, FilesThatAreNoBoardBinaryAreOneLineErrors)
{
    QTEST_NEED_BOARD_BINARY(board_file(quarnel));
    TempDir dir;
    std::ofstream(dir / "script") << "#!/bin/sh\necho hello\n";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A gigabyte: the board binary's header, then a hole.
    fs::copy_file(board_file(quarnel), dir / "huge");
    fs::resize_file(dir / "huge", 1ull << 30);
    patched_copy(dir / "at-stack", 0x7FF00000);
    patched_copy(dir / "many-headers", 0x60000000, 0xFFFF);
    // Its first kilobyte, then a gigabyte of something else.
    {
        std::ofstream(dir / "huge-text") << std::string(1024, 'x');
        fs::resize_file(dir / "huge-text", 1ull << 30);
    }
    const struct {
        std::string file;
        int status;
        std::string says;
    } cases[] = {
        {dir / "missing", 66, "cannot read"},
        {dir / "script", 65, "not an ELF file"},
        {QUARNEL_SIM, 65, "not a 32-bit ELF file"}, // this machine's own executable
        {dir.path(), 66, "not a regular file: a directory"},
        {dir / "fifo", 66, "not a regular file: a FIFO"}, // no writer: no wait
        {"/dev/zero", 66, "not a regular file: a character device"},
        {"/proc/self/mem", 66, "Input/output error"},
        {dir / "huge", 65, "larger than 64 MiB"},
        {dir / "huge-text", 65, "not an ELF file"},
        {dir / "at-stack", 65, "a segment lies where the stack goes (0x7F6F0000 and up)"},
        {dir / "many-headers", 65, "too many program headers"},
    };
    for (const auto &c : cases) {
        const qtest::Outcome o = qtest::run_command(with_sim({"--board-binary", c.file, "m"}));
        EXPECT_EQ(o.status, c.status) << c.file;
        EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << c.file;
    }
    EXPECT_LT(children_peak_mb(), 100);
}

// The memory calls answer as the kernel answers them (the same lines Linux
// gives, memory_calls.expected), the pages they leave behave so, and the
// register window goes clear of whatever the program has at 0x60000000:
// a fixed mapping made first, or a segment of the binary. None of it ends
// the simulator.
TEST(BoardBinary, MemoryCallsFollowTheKernelsRules)
{
    const std::string calls = "tests/board_programs/board_memory_calls";
    const std::string segment = "tests/board_programs/board_window_segment";
    QTEST_NEED_BOARD_BINARY(board_file(calls));
    std::vector<std::string> expected = lines_of(
        slurp(std::string(QUARNEL_SOURCE_DIR) + "/tests/board_programs/memory_calls.expected"));
    ASSERT_FALSE(expected.empty());
    const struct {
        std::string binary, arg;
        int status;
        std::vector<std::string> out; // empty: a store's address, then its fault
        std::string fault;
    } cases[] = {
        {calls, "calls", 0, expected, ""},
        {calls, "rounded-store", 5, {}, "1-byte write to read-only address"},
        {calls, "hole-store", 5, {}, "1-byte write to unmapped address"},
        {calls, "fixed-window", 0, {"window elsewhere", "mapping kept 0x600DF00D"}, ""},
        {segment, "window", 0, {"0x60000000 holds 0xC0FFEE", "window elsewhere, 0xC0FFEF"}, ""},
    };
    for (const auto &c : cases) {
        const auto r = on_board(c.binary, {c.arg});
        EXPECT_EQ(r.status, c.status) << c.arg << ": " << testing::PrintToString(r.sim);
        if (c.fault.empty()) {
            EXPECT_EQ(r.out, c.out) << c.arg;
            EXPECT_EQ(summary_value(r, "violations"), "0") << c.arg;
            continue;
        }
        ASSERT_EQ(r.out.size(), 1u) << c.arg << ": " << testing::PrintToString(r.out);
        const std::string at = r.out[0].substr(r.out[0].rfind(' ') + 1); // 0x%08X
        EXPECT_TRUE(has_line(r, {"guest fault", c.fault + " " + at}))
            << c.arg << ": " << testing::PrintToString(r.sim);
    }
    EXPECT_LT(children_peak_mb(), 100);
}

// The trace of both hosts for the same run: every OS call, register access
// and wire byte with its time. The runs give --trace-digest, and a run whose
// digest differs is run again with --trace to both hosts, compared byte for
// byte as the traces stream (they are large), so that the difference is
// named by its first differing line.
struct TraceCase {
    std::string name;
    std::string binary;
    std::vector<std::string> args;
    bool sheet = false; // also the self-test's contact sheet
};
void PrintTo(const TraceCase &c, std::ostream *os) { *os << c.name; }

// One host's run of a case: the board binary's with `store_fix`
// (--fast-stores), the in-process host's when it is empty; `trace` is
// {option, file}, the pictures go to `dir` under `name`.
std::vector<std::string> trace_run(const TraceCase &c, const std::string &store_fix,
                                   const std::string &dir, const std::string &name,
                                   const std::vector<std::string> &trace)
{
    std::vector<std::string> args;
    if (!store_fix.empty())
        args = {"--board-binary", board_file(c.binary), "--fast-stores", store_fix};
    args.insert(args.end(), trace.begin(), trace.end());
    args.insert(args.end(), {"--png", dir + "/" + name + ".png"});
    if (c.sheet)
        args.insert(args.end(), {"--png-sheet", dir + "/" + name + "-sheet.png"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    return with_sim(args);
}

// What else the two runs give is the same too: status, summary, the
// program's output, the glass and the contact sheet.
void expect_same_run(const TraceCase &c, const std::string &dir, const SimRun &board,
                     const SimRun &host, const std::string &board_name)
{
    EXPECT_EQ(board.status, 0);
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(summary(board), summary(host));
    EXPECT_EQ(board.out, host.out) << "the program's own output";
    EXPECT_EQ(summary_value(board, "violations"), "0");
    const std::string glass = slurp(dir + "/" + board_name + ".png");
    EXPECT_GT(glass.size(), 100u);
    EXPECT_TRUE(glass == slurp(dir + "/host.png")) << "the glass differs";
    if (c.sheet) {
        const std::string sheet = slurp(dir + "/" + board_name + "-sheet.png");
        EXPECT_GT(sheet.size(), 1000u);
        EXPECT_TRUE(sheet == slurp(dir + "/host-sheet.png")) << "the contact sheets differ";
    }
}

// Both hosts' --trace of a case, compared as they stream; `line` sees the
// lines they have in common.
qtest::StreamComparison streamed_traces(const TraceCase &c, const std::string &store_fix,
                                        const std::function<void(std::string_view)> &line = {})
{
    TempDir dir;
    const std::vector<std::string> trace = {"--trace", "/dev/fd/3"};
    qtest::Started a = qtest::start_command(trace_run(c, store_fix, dir.path(), "board", trace));
    qtest::Started b = qtest::start_command(trace_run(c, "", dir.path(), "host", trace));
    if (!a.stream || !b.stream) {
        ADD_FAILURE() << "cannot start quarnel-sim";
        return {};
    }
    const qtest::StreamComparison compared =
        qtest::compare_streams(a.stream, b.stream, "board binary", "in-process", line);
    expect_same_run(c, dir.path(), split(qtest::finish(a)), split(qtest::finish(b)), "board");
    return compared;
}

// FNV-1a-64 of the bytes at offsets from `first` on, every fourth one.
uint64_t fnv1a64_every_fourth(const std::string &text, size_t first)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = first; i < text.size(); i += 4)
        h = (h ^ uint8_t(text[i])) * 0x100000001B3ull;
    return h;
}

// One run's trace streamed: the same on both hosts (this keeps the streamed
// comparison itself in use), and the in-process host's --trace-digest is
// that text's count of lines and bytes and its FNV-1a-64 digests.
TEST(TraceStreamed, BothHostsGiveTheSameTraceAndTheDigestIsItsText)
{
    const TraceCase c{"music", quarnel, {"--seconds", "0.5", "m"}};
    QTEST_NEED_BOARD_BINARY(board_file(c.binary));
    NEED_THE_SAME_CORE();
    std::string text;
    const qtest::StreamComparison trace = streamed_traces(c, "on", [&](std::string_view line) {
        text.append(line);
        text += '\n';
    });
    EXPECT_EQ(trace.difference, "") << "after " << trace.lines << " identical lines";
    EXPECT_GT(trace.lines, 1000u);
    TempDir dir;
    const SimRun host = split(qtest::run_command(
        trace_run(c, "", dir.path(), "host", {"--trace-digest", dir / "host.digest"})));
    EXPECT_EQ(host.status, 0);
    std::string expected = "lines " + std::to_string(trace.lines) + " bytes " +
                           std::to_string(text.size()) + " fnv1a64";
    for (size_t lane = 0; lane < 4; ++lane) {
        char hex[24];
        std::snprintf(hex, sizeof hex, " %016llx",
                      (unsigned long long)fnv1a64_every_fourth(text, lane));
        expected += hex;
    }
    EXPECT_EQ(lines_of(slurp(dir / "host.digest")), std::vector<std::string>{expected});
}

class TraceIdentity : public testing::TestWithParam<TraceCase> {};

// The in-process host's run once, the board binary's with guest stores to
// RAM on the emulator's fast path and on its slow path, all side by side.
TEST_P(TraceIdentity, BoardBinaryAndInProcessHostGiveTheSameTrace)
{
    const TraceCase &c = GetParam();
    QTEST_NEED_BOARD_BINARY(board_file(c.binary));
    NEED_THE_SAME_CORE();
    TempDir dir;
    const std::string fixes[] = {"on", "off"};
    auto digest_of = [&](const std::string &name) {
        return std::vector<std::string>{"--trace-digest", dir / (name + ".digest")};
    };
    std::vector<qtest::Started> started;
    started.push_back(
        qtest::start_command(trace_run(c, "", dir.path(), "host", digest_of("host"))));
    for (const std::string &fix : fixes)
        started.push_back(qtest::start_command(
            trace_run(c, fix, dir.path(), "board-" + fix, digest_of("board-" + fix))));
    std::vector<SimRun> runs;
    for (qtest::Started &s : started)
        runs.push_back(split(qtest::finish(s)));
    const std::string host_digest = slurp(dir / "host.digest");
    ASSERT_EQ(runs[0].status, 0) << testing::PrintToString(runs[0].sim);
    const std::vector<std::string> digest = lines_of(host_digest);
    ASSERT_EQ(digest.size(), 1u) << host_digest;
    EXPECT_EQ(digest[0].rfind("lines ", 0), 0u) << digest[0];
    EXPECT_GT(std::stoull(digest[0].substr(6)), 1000u) << digest[0];
    for (size_t i = 0; i < std::size(fixes); ++i) {
        SCOPED_TRACE("--fast-stores " + fixes[i]);
        expect_same_run(c, dir.path(), runs[i + 1], runs[0], "board-" + fixes[i]);
        if (slurp(dir / ("board-" + fixes[i] + ".digest")) == host_digest)
            continue;
        const qtest::StreamComparison trace = streamed_traces(c, fixes[i]);
        EXPECT_NE(trace.difference, "") << "the digests differ, the traces do not";
        ADD_FAILURE() << "the traces differ after " << trace.lines
                      << " identical lines: " << trace.difference;
    }
}

// The self-test's whole trace is 25 million lines, in one run of each host:
// the board binary's emulation of the first seconds is most of its cost,
// which spans would each pay again.
INSTANTIATE_TEST_SUITE_P(Runs, TraceIdentity,
                         testing::Values(TraceCase{"music", quarnel, {"--seconds", "2", "m"}},
                                         TraceCase{"stress", quarnel, {"--seconds", "2", "s"}},
                                         TraceCase{"selftest", selftest, {"--selftest"}, true}),
                         [](const testing::TestParamInfo<TraceCase> &i) { return i.param.name; });

// Without --trace the bus takes FIFO stores in bulk and skips silent polls
// for the board binary too: every run gives the in-process host's output,
// with every shortcut, with --exact-polls and with guest stores on the
// emulator's slow path. The in-process run once, each way of the board
// binary's beside it.
struct OutputCase {
    std::string name;
    std::string binary;
    std::vector<std::string> args;
};
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

struct Shortcuts {
    std::string name;
    std::vector<std::string> options; // of the board binary's run
};

class SameOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(SameOutput, BoardBinaryGivesTheHostBuildsOutputWithAndWithoutShortcuts)
{
    const OutputCase &c = GetParam();
    QTEST_NEED_BOARD_BINARY(board_file(c.binary));
    NEED_THE_SAME_CORE();
    // The in-process run last: the slowest start first, three side by side.
    const Shortcuts ways[] = {
        {"fast_stores_exact_polls",
         {"--board-binary", board_file(c.binary), "--fast-stores", "on", "--exact-polls"}},
        {"slow_stores", {"--board-binary", board_file(c.binary), "--fast-stores", "off"}},
        {"exact_polls", {"--board-binary", board_file(c.binary), "--exact-polls"}},
        {"shortcuts", {"--board-binary", board_file(c.binary)}},
        {"host", {}}}; // the in-process run
    TempDir dir;
    const bool sheet = c.args[0] == "--selftest";
    std::vector<std::vector<std::string>> commands;
    for (const Shortcuts &way : ways) {
        std::vector<std::string> options = way.options;
        options.insert(options.end(), {"--png", dir / (way.name + ".png")});
        if (sheet)
            options.insert(options.end(), {"--png-sheet", dir / (way.name + "-sheet.png")});
        options.insert(options.end(), c.args.begin(), c.args.end());
        commands.push_back(with_sim(options));
    }
    const std::vector<qtest::Outcome> outcomes = qtest::run_side_by_side(commands, 3);
    struct Result {
        SimRun run;
        std::string png, sheet;
    };
    std::vector<Result> results;
    for (size_t i = 0; i < std::size(ways); ++i) {
        const std::string &name = ways[i].name;
        Result r{split(outcomes[i]), slurp(dir / (name + ".png")),
                 sheet ? slurp(dir / (name + "-sheet.png")) : ""};
        // The count of system calls is the board binary's alone.
        std::erase_if(r.run.sim, [](const std::string &line) {
            return line.rfind("sim: system calls:", 0) == 0;
        });
        results.push_back(r);
    }
    const Result &host = results.back();
    ASSERT_EQ(host.run.status, 0);
    ASSERT_GT(host.png.size(), 100u);
    for (size_t i = 0; i + 1 < std::size(ways); ++i) {
        SCOPED_TRACE(ways[i].name);
        const Result &r = results[i];
        EXPECT_EQ(r.run.status, host.run.status);
        EXPECT_EQ(r.run.out, host.run.out);
        EXPECT_EQ(r.run.err, host.run.err);
        EXPECT_EQ(r.run.sim, host.run.sim) << "the summary and the findings";
        EXPECT_TRUE(r.png == host.png) << "the glass differs";
        EXPECT_TRUE(r.sheet == host.sheet) << "the contact sheets differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SameOutput,
                         testing::Values(OutputCase{"music", quarnel, {"--seconds", "5", "m"}},
                                         OutputCase{"stress", quarnel, {"--seconds", "5", "s"}},
                                         OutputCase{"selftest", selftest, {"--selftest"}}),
                         [](const testing::TestParamInfo<OutputCase> &i) { return i.param.name; });

TEST(BoardBinary, MusicDemoShowsTheSceneInTheWindowOnABlackGlass)
{
    QTEST_NEED_BOARD_BINARY(board_file(quarnel));
    TempDir dir;
    const auto board = on_board(quarnel, {"--seconds", "1", "--png", dir / "board.png", "m"});
    EXPECT_EQ(board.status, 0);
    EXPECT_EQ(board.out, progress);
    EXPECT_EQ(summary_value(board, "violations"), "0");
    EXPECT_NE(summary_value(board, "flushes"), "0");
    EXPECT_EQ(summary_value(board, "flush_check"), "on");
    const qtest::Picture png = qtest::load_png(dir / "board.png");
    ASSERT_EQ(png.w, 240);
    ASSERT_EQ(png.h, 320);
    uint64_t lit_inside = 0;
    for (int y = 0; y < png.h; ++y) {
        for (int x = 0; x < png.w; ++x) {
            const unsigned char *p = png.at(x, y);
            const bool inside = x >= 8 && x < 8 + 224 && y >= 32 && y < 32 + 280;
            if (!inside)
                ASSERT_EQ(p[0] | p[1] | p[2], 0)
                    << "glass lit outside the window at " << x << "," << y;
            else
                lit_inside += (p[0] | p[1] | p[2]) != 0;
        }
    }
    EXPECT_GT(lit_inside, 224u * 280u / 4) << "the scene is in the window";
}

// The binary asks whether its stdout is a terminal, and stdio buffers
// accordingly: on a terminal every progress line is out as it is printed,
// though the run ends in the middle of the demo with nothing flushed.
TEST(BoardBinary, OnATerminalItsOutputIsLineBuffered)
{
    QTEST_NEED_BOARD_BINARY(board_file(quarnel));
    const std::vector<std::string> argv =
        with_sim({"--board-binary", board_file(quarnel), "--seconds", "0.5", "m"});
    const qtest::Outcome r = qtest::run_on_terminal(argv);
    EXPECT_EQ(r.status, 0);
    std::string text = r.out;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_EQ(lines_of(text), progress);
}

// Without symbols the board cannot watch the flush callback: it checks
// nothing, but counts each memory write into the graphics window on the
// wire as a flush, so the figures are those of the same binary unstripped.
// The graphics core is named from the symbols, and unknown without them.
TEST(BoardBinary, WithoutSymbolsFlushesGoUncheckedAndAreCountedFromTheWire)
{
    QTEST_NEED_BOARD_BINARY(board_file("tests/board_programs/quarnel-stripped"));
    for (const char *demo : {"m", "s"}) {
        SCOPED_TRACE(demo);
        const auto stripped =
            on_board("tests/board_programs/quarnel-stripped", {"--seconds", "3", demo});
        const auto full = on_board(quarnel, {"--seconds", "3", demo});
        EXPECT_EQ(stripped.status, 0);
        EXPECT_EQ(summary_value(stripped, "flush_check"), "off:stripped");
        EXPECT_EQ(summary_value(full, "flush_check"), "on");
        EXPECT_EQ(summary_value(stripped, "violations"), "0");
        EXPECT_GT(std::stoi(summary_value(full, "frames")), 10);
        for (const char *key : {"t", "spi_bytes", "transfers", "frames", "flushes", "flush_bytes",
                                "fps", "fps_span", "poll_wait"})
            EXPECT_EQ(summary_value(stripped, key), summary_value(full, key)) << key;
        const std::string gfx = summary_value(full, "gfx");
        EXPECT_TRUE(gfx == "standin" || gfx == "lvgl") << gfx;
        EXPECT_EQ(summary_value(stripped, "gfx"), "unknown");
    }
}

// Faults planted in small board programs, which the in-process host cannot
// have: the compiled accesses themselves are wrong.
struct FaultCase {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> line; // parts of one sim: line
};

TEST(BoardBinary, FaultsOfTheBinaryItselfAreFoundAndNamed)
{
    const std::string faults = "tests/board_programs/board_guest_faults";
    const FaultCase cases[] = {
        // A 32-bit register read as two halves, and as a word from its middle
        // (which the kernel's fix-up makes byte by byte): accesses of the
        // wrong width.
        {"tests/board_programs/board_halfword_status",
         {},
         3,
         {"violation", "0x4300C", "[board.unmodelled]"}},
        {"tests/board_programs/board_unaligned_status",
         {},
         3,
         {"violation", "0x4300E", "[board.unmodelled]"}},
        // A flush callback that draws every area one column off: the board
        // checks the binary's own disp_flush from its entry and return.
        {"tests/board_programs/board_misplaced_flush",
         {"--seconds", "0.6"},
         3,
         {"violation", "[flush.mismatch]"}},
        {faults,
         {"null"},
         5,
         {"guest fault", "read of unmapped address 0x00000000", "read_through(int const"}},
        {faults, {"abort"}, 5, {"guest fault", "abort (SIGABRT)"}},
        {faults, {"illegal"}, 5, {"guest fault", "illegal instruction", "in main"}},
        {faults, {"trap"}, 5, {"guest fault", "trap instruction", "in main"}},
        {faults, {"divide"}, 5, {"guest fault", "integer division by zero", "in main"}},
        {faults,
         {"--max-instructions", "100000", "--", "spin"},
         4,
         {"hang", "without a register access, a sleep or a blocking call", "in main"}},
        {faults, {"deadlock"}, 4, {"hang", "futex that no other thread can ever wake"}},
    };
    for (const FaultCase &c : cases) {
        QTEST_NEED_BOARD_BINARY(board_file(c.program));
        const auto r = on_board(c.program, c.args);
        const std::string what = c.program + " " + testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_TRUE(has_line(r, c.line)) << what << ": " << testing::PrintToString(r.sim);
    }
}

// What the kernel does for a program without being asked: unaligned loads
// from memory fixed up, threads joined through the futex on their id, and a
// call it does not have refused with ENOSYS (89 on MIPS), named once.
TEST(BoardBinary, KernelServicesWorkAsOnTheBoard)
{
    const std::string faults = "tests/board_programs/board_guest_faults";
    QTEST_NEED_BOARD_BINARY(board_file(faults));
    const struct {
        std::string arg;
        std::vector<std::string> out;
        std::string sim_line; // appears exactly once when given
    } cases[] = {
        {"unaligned", {"0x05040302"}, ""},
        {"join", {"joined 7"}, ""},
        {"unknown", {"-1 89", "-1 89"}, "the program called socket (4183)"},
    };
    for (const auto &c : cases) {
        const auto r = on_board(faults, {c.arg});
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(summary_value(r, "violations"), "0") << c.arg;
        if (!c.sim_line.empty()) {
            EXPECT_EQ(std::count_if(r.sim.begin(), r.sim.end(),
                                    [&](const std::string &l) {
                                        return l.find(c.sim_line) != std::string::npos;
                                    }),
                      1)
                << testing::PrintToString(r.sim);
        }
    }
}

// Stores the board's kernel refuses end the run as SIGSEGV ends it on the
// board (status 5), at the storing instruction, which the program names
// first: also when it sits in a branch's delay slot, and for a page that was
// written while it was read-write. Code the program writes and rewrites runs
// as written. Both with guest stores to RAM on the emulator's fast path and
// on its slow path.
TEST(BoardBinary, WriteProtectionAndSelfModifyingCodeBehaveAsOnLinux)
{
    const std::string program = "tests/board_programs/board_write_protection";
    QTEST_NEED_BOARD_BINARY(board_file(program));
    const struct {
        std::string arg;
        std::string function;
    } refused[] = {
        {"rodata", "store_byte"},
        {"text", "store_byte"},
        {"delay", "store_in_delay_slot"},
        {"protect", "store_byte"},
    };
    for (const char *fix : {"on", "off"}) {
        for (const auto &c : refused) {
            const auto r = on_board(program, {"--fast-stores", fix, "--", c.arg});
            const std::string what = c.arg + " with the store fix " + fix;
            EXPECT_EQ(r.status, 5) << what;
            ASSERT_EQ(r.out.size(), 1u) << what << ": " << testing::PrintToString(r.out);
            const std::string pc = r.out[0]; // 0x%08X of the storing instruction
            EXPECT_TRUE(has_line(r, {"guest fault", "1-byte write to read-only address",
                                     "at pc " + pc + " in " + c.function + " "}))
                << what << ": " << testing::PrintToString(r.sim);
        }
        for (const char *code : {"smc", "smc-stores"}) {
            const auto r = on_board(program, {"--fast-stores", fix, "--", code});
            EXPECT_EQ(r.status, 0) << code << " " << fix;
            EXPECT_EQ(r.out, std::vector<std::string>{"1 2 3"}) << code << " " << fix;
        }
    }
}

#if QUARNEL_BOARD_BINARY_HOST
// Which Unicorn versions keep guest stores to RAM on the slow path without
// the TLB fill's wrapper, by uc_version's number.
TEST(StoreFix, TheVersionGateKnowsWhichUnicornsAreSlow)
{
    auto v = [](unsigned major, unsigned minor, unsigned patch) {
        return major << 24 | minor << 16 | patch << 8 | 0xFF;
    };
    const struct {
        unsigned version;
        bool slow;
    } cases[] = {
        {v(2, 0, 0), true},  {v(2, 0, 1), true},  {v(2, 0, 2), true},
        {v(2, 1, 0), false}, {v(2, 1, 1), false}, {v(2, 1, 2), true},
        {v(2, 1, 4), true},  {v(2, 2, 0), true},  {v(3, 0, 0), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sim::unicorn_stores_slow(c.version), c.slow)
            << sim::unicorn_version_text(c.version);
    }
}

// This machine's Unicorn: with the wrapper marking pages its stores stay in
// the translated code, and without it they do exactly where the gate says.
TEST(StoreFix, TheProbeSeesWhatTheGateSays)
{
    const unsigned version = uc_version(nullptr, nullptr);
    const sim::StoreProbe marked = sim::probe_stores(true);
    const sim::StoreProbe plain = sim::probe_stores(false);
    ASSERT_TRUE(marked.counted && plain.counted) << "the slow path's counter is not reached";
    EXPECT_TRUE(marked.wrapped);
    EXPECT_TRUE(marked.fast()) << marked.slow << " of " << sim::StoreProbe::stores;
    EXPECT_EQ(plain.fast(), !sim::unicorn_stores_slow(version))
        << "Unicorn " << sim::unicorn_version_text(version) << ": " << plain.slow << " of "
        << sim::StoreProbe::stores << " stores on the slow path";
    std::string note;
    EXPECT_EQ(sim::choose_page_marking(sim::StoreFix::automatic, note),
              sim::unicorn_stores_slow(version));
    EXPECT_EQ(note, "");
}
#endif

} // namespace
