// quarnel-sim end to end, as a user runs it. The program's own output is
// compared with the simulator's "sim:" lines set aside.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "support/process.h"

namespace {

using qtest::lines_of;

struct SimRun {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err; // the program's own
    std::vector<std::string> sim; // the simulator's
};

SimRun sim(std::vector<std::string> args)
{
    args.insert(args.begin(), QUARNEL_SIM);
    const qtest::Outcome o = qtest::run_command(args);
    SimRun r{o.status, lines_of(o.out), {}, {}};
    for (const std::string &line : lines_of(o.err))
        (line.rfind("sim:", 0) == 0 ? r.sim : r.err).push_back(line);
    return r;
}

// The summary line's value for key, e.g. "violations".
std::string summary(const SimRun &r, const std::string &key)
{
    for (const std::string &line : r.sim) {
        if (line.rfind("sim: t=", 0) != 0)
            continue;
        const auto at = line.find(" " + key + "=");
        if (at == std::string::npos)
            return "";
        const auto from = at + key.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    }
    return "";
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::string> usage = {"Usage: quarnel <m|s>", "    m: Music player",
                                        "    s: Stress test"};

TEST(QuarnelSim, NoArgumentPrintsUsageAndNeverOpensDevMem)
{
    const auto r = sim({"--trace", "noarg.trace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(slurp("noarg.trace"), "") << "no /dev/mem, no register";
    EXPECT_EQ(summary(r, "violations"), "0");
}

TEST(QuarnelSim, DeniedDevMem)
{
    const auto r = sim({"--deny-devmem", "m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, std::vector<std::string>{"error: failed to open /dev/mem: Permission denied"});
}

TEST(QuarnelSim, FailedMmapLeavesTheClockGateAlone)
{
    const auto r = sim({"--fail-mmap", "--trace", "mmap.trace", "m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, std::vector<std::string>{"error: mmap failed: Invalid argument"});
    const auto trace = lines_of(slurp("mmap.trace"));
    ASSERT_EQ(trace.size(), 2u) << "the open and the mmap, no register access";
    EXPECT_NE(trace[0].find(" open /dev/mem"), std::string::npos);
    EXPECT_NE(trace[1].find(" mmap "), std::string::npos);
}

TEST(QuarnelSim, StartUpReachesABlackGlassWithoutViolations)
{
    std::remove("startup.png");
    const auto r = sim({"--seconds", "1", "--png", "startup.png", "m"});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> progress = {"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init"};
    ASSERT_GE(r.out.size(), progress.size());
    EXPECT_EQ(std::vector<std::string>(r.out.begin(), r.out.begin() + 5), progress);
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(summary(r, "violations"), "0");

    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load("startup.png", &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 320);
    // Outside the graphics window the glass is black whatever the demo draws.
    size_t lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 8 || x >= 232 || y < 32 || y >= 312)
                lit += px[(y * w + x) * 3] | px[(y * w + x) * 3 + 1] | px[(y * w + x) * 3 + 2];
    EXPECT_EQ(lit, 0u);
    stbi_image_free(px);
}

TEST(QuarnelSim, BadOptionsGiveUsageAndStatus64)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--seconds", "soon", "m"}, {"--spi-hz"}, {"--frobnicate"},
          {"--deny-devmem=yes", "m"}}) {
        const auto r = sim(args);
        EXPECT_EQ(r.status, 64) << args[0];
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err[0].rfind("quarnel-sim: ", 0), 0u) << r.err[0];
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(QuarnelSim, HelpGoesToStdout)
{
    const auto r = sim({"--help"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0].rfind("usage: quarnel-sim", 0), 0u);
}

} // namespace
