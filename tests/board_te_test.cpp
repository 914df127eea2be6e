// A board program on a board that wires the panel's TE output to PB05
// (tests/board_programs/te_flush.cpp): flushes that wait for TE never tear,
// free ones do, skipping its TE polls changes nothing, and TE is on the
// wires of the capture and in the bus log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/board_build.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using qtest::lines_of;
using qtest::TempDir;

using qtest::board_build;
const std::string program = board_build() + "/tests/board_programs/board_te_flush";

// quarnel-sim running the program with options, then the program's words.
qtest::Outcome te_flush(std::vector<std::string> options, std::vector<std::string> words)
{
    std::vector<std::string> argv{QUARNEL_SIM, "--board-binary", program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), words.begin(), words.end());
    return qtest::run_command(argv);
}

std::string summary_value(const qtest::Outcome &o, const std::string &key)
{
    return qtest::summary_field(lines_of(o.err), key);
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TeFlush, WaitingForTeNeverTearsFlushingFreelyDoes)
{
    QTEST_NEED_BOARD_BINARY(program);
    const qtest::Outcome waiting =
        te_flush({"--te-wired", "PB05", "--seconds", "10"}, {"wait", "5"});
    const qtest::Outcome free = te_flush({"--seconds", "10"}, {"free"});
    for (const qtest::Outcome *o : {&waiting, &free}) {
        EXPECT_EQ(o->status, 0) << o->err;
        EXPECT_EQ(summary_value(*o, "violations"), "0") << o->err;
    }
    const std::string w = summary_value(waiting, "torn"), f = summary_value(free, "torn");
    ASSERT_EQ(w.rfind("0/", 0), 0u) << w;
    EXPECT_GT(std::stoi(w.substr(2)), 580) << "59.3 refreshes a second for 10 s";
    EXPECT_GT(std::stoi(f), 10) << f;
    EXPECT_GT(std::stoll(summary_value(waiting, "spi_bytes")), 500LL * 4480) << "it flushed";
}

TEST(TeFlush, SkippingTheTePollsChangesNothing)
{
    QTEST_NEED_BOARD_BINARY(program);
    TempDir dir;
    std::string err[2];
    for (const bool exact : {false, true}) {
        std::vector<std::string> options{
            "--te-wired", "PB05",    "--seconds",
            "0.5",        "--trace", dir / (exact ? "exact.trace" : "skipped.trace")};
        if (exact)
            options.push_back("--exact-polls");
        const qtest::Outcome o = te_flush(options, {"wait", "5"});
        EXPECT_EQ(o.status, 0) << o.err;
        err[exact] = o.err;
    }
    EXPECT_EQ(err[0], err[1]) << "the summary and the findings";
    const std::string trace = slurp(dir / "skipped.trace");
    EXPECT_GT(trace.size(), 10000u);
    EXPECT_TRUE(trace == slurp(dir / "exact.trace")) << "the traces differ";
}

TEST(TeFlush, TeIsOnTheWiresAndInTheBusLog)
{
    QTEST_NEED_BOARD_BINARY(program);
    TempDir dir;
    const qtest::Outcome o = te_flush({"--seconds", "0.3", "--from", "0.2", "--to", "0.26", "--vcd",
                                       dir / "te.vcd", "--bus-log", dir / "te.log"},
                                      {"free"});
    ASSERT_EQ(o.status, 0) << o.err;
    // TE rises as each refresh's front porch begins: a refresh apart, 344
    // lines of 49 us, and stays high for the 24 porch lines.
    std::vector<uint64_t> rises, falls;
    uint64_t t = 0;
    bool te_declared = false, in_dump = false;
    for (const std::string &line : lines_of(slurp(dir / "te.vcd"))) {
        te_declared = te_declared || line == "$var wire 1 t TE $end";
        if (line == "$dumpvars" || line == "$end")
            in_dump = line == "$dumpvars";
        else if (in_dump)
            continue; // the levels at the window's start
        else if (line[0] == '#')
            t = std::stoull(line.substr(1));
        else if (line == "1t")
            rises.push_back(t);
        else if (line == "0t" && !rises.empty())
            falls.push_back(t);
    }
    EXPECT_TRUE(te_declared);
    ASSERT_GE(rises.size(), 3u);
    for (size_t i = 1; i < rises.size(); ++i)
        EXPECT_EQ(rises[i] - rises[i - 1], 344u * 49000) << "ns";
    for (size_t i = 0; i < falls.size(); ++i)
        EXPECT_EQ(falls[i] - rises[i], 24u * 49000) << "ns";
    int pulses = 0;
    for (const std::string &line : lines_of(slurp(dir / "te.log")))
        pulses += line.find(" TE pulse 1.176 ms") != std::string::npos;
    EXPECT_EQ(pulses, int(rises.size())) << "a line at each rise";
}

} // namespace
