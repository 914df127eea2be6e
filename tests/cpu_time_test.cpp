// Instruction time on the virtual clock (--cpu-mhz, --cpi), the summary's
// CPU figures and the profile of the board's CPU (--profile), with the
// shipped board binary and a board program of known instruction counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board_build.h"
#include "support/gdb_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

#if QUARNEL_BOARD_BINARY_HOST
#include "host/emulated/elf_image.h"
#endif

namespace {

namespace fs = std::filesystem;
using qtest::lines_of;
using qtest::TempDir;

using qtest::board_build;
const std::string quarnel = board_build() + "/app/quarnel";
const std::string profile_program = board_build() + "/tests/board_programs/board_cpu_profile";
const std::string faults_program = board_build() + "/tests/board_programs/board_guest_faults";

qtest::Outcome sim(const std::string &binary, std::vector<std::string> args)
{
    args.insert(args.begin(), {QUARNEL_SIM, "--board-binary", binary});
    return qtest::run_command(args);
}

std::string summary(const qtest::Outcome &o)
{
    for (const std::string &line : lines_of(o.err))
        if (line.rfind("sim: t=", 0) == 0)
            return line;
    return "";
}

double value(const qtest::Outcome &o, const std::string &key)
{
    const std::string line = summary(o);
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return -1;
    return std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> sim_lines(const qtest::Outcome &o)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(o.err))
        if (line.rfind("sim:", 0) == 0)
            out.push_back(line);
    return out;
}

struct ProfileLine {
    std::string thread;
    uint64_t instructions = 0;
    double cpu = 0, run = 0;
};

// The profile's lines by function, and its header lines.
std::map<std::string, ProfileLine> profile_lines(const std::string &text,
                                                 std::vector<std::string> *header = nullptr)
{
    std::map<std::string, ProfileLine> out;
    for (const std::string &line : lines_of(text)) {
        if (line.rfind("#", 0) == 0) {
            if (header)
                header->push_back(line);
            continue;
        }
        std::istringstream in(line);
        ProfileLine p;
        std::string function;
        in >> p.thread >> p.instructions >> p.cpu >> p.run;
        std::getline(in >> std::ws, function);
        out[function] = p;
    }
    return out;
}

// A --cpu-mhz or --cpi the board cannot take, or one without what it needs,
// is one line and status 64 before anything runs.
TEST(CpuTime, BadClocksAndCyclesAreUsageErrors)
{
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--board-binary", "x", "--cpu-mhz", "0", "m"}, "--cpu-mhz wants a clock in MHz"},
        {{"--board-binary", "x", "--cpu-mhz", "-5", "m"}, "--cpu-mhz wants a clock in MHz"},
        {{"--board-binary", "x", "--cpu-mhz", "fast", "m"}, "not 'fast'"},
        {{"--board-binary", "x", "--cpu-mhz", "100001", "m"}, "at most 100000"},
        {{"--board-binary", "x", "--cpu-mhz", "50", "--cpi", "0", "m"}, "--cpi wants"},
        {{"--board-binary", "x", "--cpu-mhz", "50", "--cpi", "1001", "m"}, "at most 1000"},
        {{"--board-binary", "x", "--cpu-mhz", "50", "--cpi", "1e2", "m"}, "not '1e2'"},
        {{"--board-binary", "x", "--cpu-mhz", "100000", "--cpi", "0.001", "m"},
         "shorter than the virtual clock's picosecond"},
        {{"--cpu-mhz", "50", "m"}, "--cpu-mhz goes with --board-binary"},
        {{"--board-binary", "x", "--cpi", "2", "m"}, "--cpi goes with --cpu-mhz"},
        {{"--board-binary", "x", "--profile", "p.txt", "m"}, "--profile goes with --cpu-mhz"},
        {{"--board-binary", "x", "--profile-png", "p.png", "m"},
         "--profile-png goes with --cpu-mhz"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {QUARNEL_SIM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qtest::Outcome o = qtest::run_command(argv);
        EXPECT_EQ(o.status, 64) << c.says;
        const std::vector<std::string> lines = sim_lines(o);
        ASSERT_EQ(lines.size(), 2u) << o.err;
        EXPECT_EQ(lines[1], "sim: quarnel-sim --help lists the options");
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

// The profile's paths are checked before the run like every output's; one
// whose write fails at the end is status 73, the run's summary still told.
TEST(CpuTime, ProfilePathsAreCheckedAndAFailedWriteIsStatus73)
{
    QTEST_NEED_BOARD_BINARY(profile_program);
    TempDir dir;
    const qtest::Outcome missing = sim(profile_program, {"--cpu-mhz", "100", "--profile",
                                                         dir / std::string("no/p.txt"), "--", "1"});
    EXPECT_EQ(missing.status, 73) << missing.err;
    EXPECT_EQ(summary(missing), "") << "refused before the run";
    for (const std::string option : {"--profile", "--profile-png"}) {
        const qtest::Outcome full =
            sim(profile_program, {"--cpu-mhz", "100", option, "/dev/full", "--", "1"});
        EXPECT_EQ(full.status, 73) << full.err;
        EXPECT_NE(full.err.find("sim: cannot write /dev/full"), std::string::npos) << full.err;
        EXPECT_NE(summary(full), "");
    }
}

// Without --cpu-mhz the summary says the CPU is not modelled; with it, its
// figures, and the instructions are every thread's.
TEST(CpuTime, TheSummarySaysWhetherTheCpuIsModelled)
{
    QTEST_NEED_BOARD_BINARY(profile_program);
    const qtest::Outcome plain = sim(profile_program, {"--", "10"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(summary(plain).find(" cpu=not-modelled"), std::string::npos) << summary(plain);
    EXPECT_NEAR(value(plain, "t"), 0.05, 1e-6) << "the other thread's sleeps alone";
    const qtest::Outcome timed = sim(profile_program, {"--cpu-mhz", "100", "--", "10"});
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_NE(summary(timed).find(" cpu_mhz=100 cpi=1 cpu_busy="), std::string::npos);
    // 10 rounds of 3003 + 9003 on main, 50 x 1503 on the other thread, and
    // the C library's start-up.
    const double n = value(timed, "instructions");
    EXPECT_GT(n, 10 * 12006 + 50 * 1503);
    EXPECT_LT(n, 10 * 12006 + 50 * 1503 + 100000);
    // The other thread's sleeps and, between them, its instructions (the
    // main thread's lie in its sleeps); the CPU idles in the sleeps.
    EXPECT_GT(value(timed, "t"), 0.05 + 50 * 1503 * 10e-9);
    EXPECT_LT(value(timed, "cpu_busy"), 0.1);
    EXPECT_GT(value(timed, "cpu_busy"), 0.02);
}

// Two functions of known instruction counts on the main thread and a third
// on the other: the profile counts each exactly, on its thread, with the
// shares its counts give.
TEST(CpuTime, TheProfileCountsKnownFunctionsOnTheirThreads)
{
    QTEST_NEED_BOARD_BINARY(profile_program);
    TempDir dir;
    const qtest::Outcome o =
        sim(profile_program, {"--cpu-mhz", "100", "--profile", dir / "p.txt", "--", "1000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> header;
    auto lines = profile_lines(slurp(dir / "p.txt"), &header);
    ASSERT_TRUE(lines.count("spin_short") && lines.count("spin_long") && lines.count("spin_other"))
        << slurp(dir / "p.txt");
    EXPECT_EQ(lines["spin_short"].instructions, 1000u * 3003);
    EXPECT_EQ(lines["spin_long"].instructions, 1000u * 9003);
    EXPECT_EQ(lines["spin_other"].instructions, 50u * 1503);
    EXPECT_EQ(lines["spin_short"].thread, "main");
    EXPECT_EQ(lines["spin_long"].thread, "main");
    EXPECT_NE(lines["spin_other"].thread, "main");
    // Their shares of all instructions and of the run, from the counts alone.
    const double all = 1000.0 * (3003 + 9003) + 50.0 * 1503;
    EXPECT_NEAR(lines["spin_short"].cpu, 100 * 3003000 / all, 1.0);
    EXPECT_NEAR(lines["spin_long"].cpu, 100 * 9003000 / all, 1.0);
    const double run_s = value(o, "t");
    EXPECT_NEAR(lines["spin_long"].run, 100 * 9003000 * 10e-9 / run_s, 1.0);
    EXPECT_NEAR(lines["spin_long"].run / lines["spin_short"].run, 3.0, 0.01);
    // Sorted, most instructions first.
    EXPECT_NE(header.size(), 0u);
    EXPECT_EQ(profile_lines(slurp(dir / "p.txt")).size(), lines.size());
    const std::string text = slurp(dir / "p.txt");
    EXPECT_LT(text.find(" spin_long\n"), text.find(" spin_short\n"));
}

// A binary without symbols is profiled by ranges of addresses, and says so.
TEST(CpuTime, AStrippedBinaryIsProfiledByAddressRanges)
{
    const std::string stripped = board_build() + "/tests/board_programs/quarnel-stripped";
    QTEST_NEED_BOARD_BINARY(stripped);
    TempDir dir;
    const qtest::Outcome o =
        sim(stripped, {"--cpu-mhz", "100", "--seconds", "1", "--profile", dir / "p.txt", "m"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = slurp(dir / "p.txt");
    EXPECT_NE(text.find("# stripped binary: no symbols, each line is a 4 KiB range of addresses"),
              std::string::npos)
        << text;
    // Every line, of either thread, is a range; together they are every
    // instruction.
    uint64_t total = 0, ranges = 0;
    for (const std::string &line : lines_of(text)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string thread, range;
        uint64_t n = 0;
        double cpu = 0, run = 0;
        in >> thread >> n >> cpu >> run >> range;
        EXPECT_EQ(range.size(), 21u) << line; // 0x00400000-0x00400FFF
        EXPECT_EQ(range.substr(10, 1), "-") << line;
        total += n;
        ++ranges;
    }
    EXPECT_GT(ranges, 2u);
    EXPECT_EQ(double(total), value(o, "instructions"));
}

// --from limits the profile: from the middle on, about half the rounds.
TEST(CpuTime, TheProfileKeepsToItsSpan)
{
    QTEST_NEED_BOARD_BINARY(profile_program);
    TempDir dir;
    const qtest::Outcome whole = sim(profile_program, {"--cpu-mhz", "100", "--", "1000"});
    const double end = value(whole, "t");
    char from[32];
    std::snprintf(from, sizeof from, "%.6f", end / 2);
    const qtest::Outcome half = sim(profile_program, {"--cpu-mhz", "100", "--from", from,
                                                      "--profile", dir / "p.txt", "--", "1000"});
    ASSERT_EQ(half.status, 0) << half.err;
    auto lines = profile_lines(slurp(dir / "p.txt"));
    EXPECT_NEAR(double(lines["spin_long"].instructions), 500.0 * 9003, 9003 * 20);
    EXPECT_EQ(lines.count("__libc_start_main"), 0u) << "the start-up lies before the span";
}

// The same arguments give the same run; --exact-polls, which simulates every
// poll and FIFO store one by one, gives the same glass, summary and profile.
TEST(CpuTime, RunsRepeatAndExactPollsChangeNothing)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    TempDir dir;
    auto run = [&](const std::string &name, bool exact) {
        std::vector<std::string> args = {"--cpu-mhz", "25",
                                         "--seconds", "3",
                                         "--png",     dir / (name + ".png"),
                                         "--profile", dir / (name + ".txt"),
                                         "--trace",   dir / (name + ".trace"),
                                         "--from",    "2",
                                         "--to",      "2.05"};
        if (exact)
            args.push_back("--exact-polls");
        args.push_back("m");
        const qtest::Outcome o = sim(quarnel, args);
        EXPECT_EQ(o.status, 0) << o.err;
        return summary(o);
    };
    const std::string a = run("a", false), b = run("b", false), c = run("c", true);
    EXPECT_NE(a, "");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    for (const std::string ext : {".png", ".txt", ".trace"}) {
        EXPECT_EQ(slurp(dir / ("a" + ext)), slurp(dir / ("b" + ext))) << ext;
        EXPECT_EQ(slurp(dir / ("a" + ext)), slurp(dir / ("c" + ext))) << ext;
    }
}

// The slower the CPU, the busier it is and the fewer frames it draws; at a
// very fast one the demos run as with instructions free. One ctest test for
// each demo, its runs two side by side.
class CpuClock : public testing::TestWithParam<std::string> {};

TEST_P(CpuClock, SlowsTheDemoDown)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    if (qtest::board_core() != "standin")
        GTEST_SKIP() << "the clocks and shares are the stand-in's, whose drawing is light; "
                        "the board build holds "
                     << qtest::board_core() << " (the README's table has its figures)";
    const std::string demo = GetParam();
    const std::vector<std::string> clocks = {"3", "6", "12", "25", "100", "100000"};
    std::vector<std::vector<std::string>> runs = {
        {QUARNEL_SIM, "--board-binary", quarnel, "--seconds", "10", demo}};
    for (const std::string &mhz : clocks)
        runs.push_back(
            {QUARNEL_SIM, "--board-binary", quarnel, "--cpu-mhz", mhz, "--seconds", "10", demo});
    const std::vector<qtest::Outcome> outcomes = qtest::run_side_by_side(runs, 2);
    const double free_fps = value(outcomes[0], "fps");
    double last_busy = 1.0, last_fps = 0;
    for (size_t i = 0; i + 1 < clocks.size(); ++i) {
        const std::string &mhz = clocks[i];
        const qtest::Outcome &o = outcomes[i + 1];
        ASSERT_EQ(o.status, 0) << o.err;
        const double busy = value(o, "cpu_busy"), fps = value(o, "fps");
        EXPECT_LT(busy, last_busy) << demo << " at " << mhz << " MHz";
        // The demos' own pacing (5 ms ticks, 33 ms refreshes) moves a
        // frame count by a few percent at any change of timing.
        EXPECT_GE(fps, last_fps - 1.5) << demo << " at " << mhz << " MHz";
        EXPECT_LE(fps, free_fps * 1.06) << demo << " at " << mhz << " MHz";
        if (mhz == "3") {
            EXPECT_GT(busy, 0.85);
            EXPECT_LT(fps, free_fps / 2);
        }
        if (mhz == "100") {
            EXPECT_LT(busy, 0.25);
        }
        last_busy = busy;
        last_fps = fps;
    }
    // 10 ps an instruction: about a millisecond of CPU in the run, which
    // still shifts the stress demo's frames against its ticks by a few.
    EXPECT_NEAR(value(outcomes.back(), "fps"), free_fps, free_fps * 0.03) << demo;
}

INSTANTIATE_TEST_SUITE_P(CpuTime, CpuClock, testing::Values("m", "s"),
                         [](const testing::TestParamInfo<std::string> &i) {
                             return i.param == "m" ? "music" : "stress";
                         });

// A main thread that computes on past the run's end and the hang span,
// never sleeping nor touching a register, is a hang: the run ends.
TEST(CpuTime, AMainThreadComputingPastTheEndIsAHang)
{
    QTEST_NEED_BOARD_BINARY(faults_program);
    const qtest::Outcome o = sim(faults_program, {"--cpu-mhz", "100", "--seconds", "0.2",
                                                  "--hang-after", "0.3", "--", "spin"});
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.err.find("computed on for the hang span past the run's end at t=0.200000 s"),
              std::string::npos)
        << o.err;
    EXPECT_NEAR(value(o, "t"), 0.5, 0.001);
}

#if QUARNEL_BOARD_BINARY_HOST
uint32_t object_named(const sim::ElfImage &image, const std::string &part)
{
    for (const sim::ElfSymbol &s : image.objects)
        if (s.name.find(part) != std::string::npos)
            return s.addr;
    return 0;
}

// The board's time as gdb's "monitor time" gives it, in seconds.
double board_time(qtest::GdbClient &gdb)
{
    std::string hex;
    for (const char c : std::string("time"))
        hex += "0123456789abcdef"[(c >> 4) & 15], hex += "0123456789abcdef"[c & 15];
    gdb.send("qRcmd," + hex);
    std::string text;
    for (std::string r = gdb.receive(); !r.empty() && r[0] == 'O' && r != "OK"; r = gdb.receive()) {
        for (size_t i = 1; i + 1 < r.size(); i += 2)
            text += char(std::stoi(r.substr(i, 2), nullptr, 16));
    }
    const auto at = text.find("t=");
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 2, nullptr);
}

// The program's own measure of its CPU load, the one its performance label
// shows: the library's figure of each of its measuring periods that opens
// from 1 s of its ticks on, weighted by the period's length (the label shows
// each period's figure late, and the periods' lengths differ tenfold when a
// frame is slow). Read under gdb at every return of the timer handler, where
// a period closes when its start moves; with the board's time at the first
// and the last close counted, for the board's share over the same span.
struct ProgramLoad {
    double cpu = -1; // percent
    double from_s = 0, to_s = 0;
    int periods = 0;
};

ProgramLoad program_load(const TempDir &dir, const std::string &demo, const std::string &mhz)
{
    sim::ElfImage image;
    std::string why;
    EXPECT_EQ(sim::load_elf(quarnel, image, why), sim::ElfError::none) << why;
    const uint32_t handler = image.function("lv_timer_handler");
    const uint32_t idle = object_named(image, "idle_last");
    const uint32_t start = object_named(image, "idle_period_start");
    EXPECT_TRUE(handler && idle && start) << "the graphics core's symbols";
    const fs::path sock = dir / ("gdb-" + demo + ".sock");
    qtest::Started run =
        qtest::start_command({QUARNEL_SIM, "--board-binary", quarnel, "--cpu-mhz", mhz, "--seconds",
                              "10", "--gdb", "unix:" + sock.string(), demo});
    qtest::GdbClient gdb;
    EXPECT_TRUE(gdb.connect_unix(sock));
    gdb.ask("?");
    auto word = [&](uint32_t addr) {
        char m[32];
        std::snprintf(m, sizeof m, "m%x,4", addr & ~3u);
        return qtest::le32(gdb.ask(m)) >> (8 * (addr & 3));
    };
    char z[64];
    std::snprintf(z, sizeof z, "Z0,%x,4", handler);
    EXPECT_EQ(gdb.ask(z), "OK");
    EXPECT_EQ(gdb.ask("c").substr(0, 1), "T");
    const uint32_t back = qtest::le32(gdb.ask("p1f")); // $ra: the loop, after the call
    z[0] = 'z';
    gdb.ask(z);
    std::snprintf(z, sizeof z, "Z0,%x,4", back);
    EXPECT_EQ(gdb.ask(z), "OK");
    ProgramLoad load;
    double weighted = 0, length = 0;
    uint32_t opened = word(start);
    for (;;) {
        const std::string stop = gdb.ask("c");
        if (stop.empty() || stop[0] != 'T')
            break;
        const uint32_t now = word(start);
        if (now == opened)
            continue;
        if (opened >= 1000) {
            const double t = board_time(gdb);
            if (load.periods++ == 0)
                load.from_s = t - (now - opened) / 1000.0;
            load.to_s = t;
            weighted += double(now - opened) * (100 - (word(idle) & 0xFF));
            length += now - opened;
        }
        opened = now;
    }
    gdb.close();
    const qtest::Outcome o = qtest::finish(run);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_GE(load.periods, 10) << "measuring periods from 1 s on";
    if (length > 0)
        load.cpu = weighted / length;
    return load;
}
#endif

#if QUARNEL_BOARD_BINARY_HOST
// Under gdb, stopped at the flush, stepped through it instruction by
// instruction and let go, the run takes the same time as without a
// debugger: the instructions are charged where they retire, however the
// emulator cuts them into blocks.
TEST(CpuTime, SteppingUnderADebuggerChangesNoTime)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    sim::ElfImage image;
    std::string why;
    ASSERT_EQ(sim::load_elf(quarnel, image, why), sim::ElfError::none) << why;
    TempDir dir;
    const std::vector<std::string> args = {"--cpu-mhz", "100", "--seconds", "1.5", "m"};
    const fs::path sock = dir / "gdb.sock";
    std::vector<std::string> argv = {QUARNEL_SIM, "--board-binary", quarnel, "--gdb",
                                     "unix:" + sock.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::Started run = qtest::start_command(argv);
    for (int i = 0; i < 2000 && !fs::exists(sock); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qtest::GdbClient gdb;
    ASSERT_TRUE(gdb.connect_unix(sock));
    gdb.ask("?");
    char z[64];
    std::snprintf(z, sizeof z, "Z0,%x,4", image.function("disp_flush"));
    ASSERT_EQ(gdb.ask(z), "OK");
    for (int hit = 0; hit < 3; ++hit) {
        ASSERT_EQ(gdb.ask("c").substr(0, 3), "T05");
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(gdb.ask("vCont;s:3e8;c").substr(0, 3), "T05") << "step " << i;
    }
    z[0] = 'z';
    EXPECT_EQ(gdb.ask(z), "OK");
    EXPECT_EQ(gdb.ask("D"), "OK");
    const qtest::Outcome debugged = qtest::finish(run);
    EXPECT_EQ(debugged.status, 0) << debugged.err;
    EXPECT_EQ(summary(debugged), summary(sim(quarnel, args)));
}
#endif

// The label's CPU figure and the board's share of the time the main thread
// ran, over the same span: two measures of one thing, a program's and the
// board's, agree. One ctest test for each demo and clock.
struct LabelCase {
    const char *name;
    std::string demo, mhz;
};

class PerformanceLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(PerformanceLabel, AgreesWithTheBoardsBusyShare)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
#if QUARNEL_BOARD_BINARY_HOST
    const LabelCase &c = GetParam();
    TempDir dir;
    const ProgramLoad load = program_load(dir, c.demo, c.mhz);
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.6f", load.from_s);
    std::snprintf(to, sizeof to, "%.6f", load.to_s);
    const qtest::Outcome o = sim(quarnel, {"--cpu-mhz", c.mhz, "--seconds", "10", "--from", from,
                                           "--to", to, "--profile", dir / "p.txt", c.demo});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> header;
    profile_lines(slurp(dir / "p.txt"), &header);
    double busy = -1;
    for (const std::string &h : header) {
        const auto at = h.find("# thread main: ");
        if (at != std::string::npos)
            busy = std::strtod(h.c_str() + h.find("busy=") + 5, nullptr);
    }
    EXPECT_NEAR(load.cpu, 100 * busy, 3.0)
        << c.demo << " at " << c.mhz << " MHz, " << from << ".." << to << " s";
#endif
}

const LabelCase label_cases[] = {
    {"music_12MHz", "m", "12"},
    {"music_25MHz", "m", "25"},
    {"stress_12MHz", "s", "12"},
    {"stress_25MHz", "s", "25"},
};

INSTANTIATE_TEST_SUITE_P(CpuTime, PerformanceLabel, testing::ValuesIn(label_cases),
                         [](const testing::TestParamInfo<LabelCase> &i) { return i.param.name; });

} // namespace
