// quarnel-sim end to end, as a user runs it. The program's own output is
// compared with the simulator's "sim:" lines set aside.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

#include <stdlib.h>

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

struct Png {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};
Png load_png(const std::string &path)
{
    Png p;
    int n = 0;
    unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
    if (px)
        p.rgb.assign(px, px + size_t(p.w) * p.h * 3);
    stbi_image_free(px);
    return p;
}

class Demo : public testing::TestWithParam<const char *> {};

TEST_P(Demo, RunsInTheWindowWithABlackFrameAndRepeatsExactly)
{
    const std::string demo = GetParam();
    const std::string a = "demo-" + demo + "-a.png", b = "demo-" + demo + "-b.png";
    const auto r = sim({"--seconds", "5", "--png", a, demo});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init", "lvgl init"}));
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(summary(r, "violations"), "0");
    EXPECT_GT(std::stoi(summary(r, "frames")), 0);
    EXPECT_GT(std::stoll(summary(r, "flush_bytes")), 125440) << "at least one full window";
    EXPECT_FALSE(summary(r, "gfx").empty());

    const Png png = load_png(a);
    ASSERT_EQ(png.w, 240);
    ASSERT_EQ(png.h, 320);
    size_t lit_outside = 0, lit_inside = 0;
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x) {
            const unsigned char *p = png.at(x, y);
            const bool lit = p[0] | p[1] | p[2];
            const bool inside = x >= 8 && x < 232 && y >= 32 && y < 312;
            (inside ? lit_inside : lit_outside) += lit;
        }
    EXPECT_EQ(lit_outside, 0u);
    EXPECT_GT(lit_inside, 224u * 280u / 2) << "the scene fills the window";

    const auto again = sim({"--seconds", "5", "--png", b, demo});
    EXPECT_EQ(slurp(a), slurp(b)) << "two runs, the same picture";
    EXPECT_EQ(again.sim, r.sim) << "and the same bytes, transfers and frames";
}

INSTANTIATE_TEST_SUITE_P(Demos, Demo, testing::Values("m", "s"));

TEST(QuarnelSim, SelfTestRunsToItsEndAndShowsEveryPause)
{
    const auto r = sim({"--selftest", "--png-sheet", "sheet.png", "--png", "selftest.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"mmap done", "pb07 as output", "pb10 as output",
                                               "XHAL_SPI_Init, wait", "ST7789_Init"}));
    EXPECT_EQ(summary(r, "violations"), "0");
    // 14.5 s of pauses plus the drawing.
    EXPECT_GT(std::stod(summary(r, "t")), 14.5);

    // Fifteen pauses: five tiles a row, three rows.
    const Png sheet = load_png("sheet.png");
    EXPECT_EQ(sheet.w, 8 + 5 * (240 + 8));
    EXPECT_EQ(sheet.h, 8 + 3 * (320 + 2 * 10 + 8 + 8));
    // The end: a white panel with the test card in its top-left corner.
    const Png end = load_png("selftest.png");
    ASSERT_EQ(end.w, 240);
    const unsigned char *white = end.at(200, 300);
    EXPECT_EQ(white[0] & white[1] & white[2], 255);
}

// A directory of its own, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/quarnel-e2e-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename());
        return out;
    }
};

TEST(QuarnelSim, APictureTheDiskRefusesIsStatus73AndKeepsTheOldOne)
{
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string png = dir.path + "/glass.png";
    std::ofstream(png) << "the old picture";
    // 2 KiB per file: the summary fits, a picture of the running demo does not.
    const qtest::Outcome o =
        qtest::run_command({"/bin/sh", "-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" \"$@\"",
                            QUARNEL_SIM, "--seconds", "2", "--png", png, "m"});
    EXPECT_EQ(o.status, 73);
    EXPECT_NE(o.err.find("sim: cannot write " + png + ": File too large\n"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("sim: t=2."), std::string::npos) << "the summary follows";
    EXPECT_EQ(slurp(png), "the old picture");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"glass.png"});
}

TEST(QuarnelSim, SelfTestTakesNoProgramArguments)
{
    EXPECT_EQ(sim({"--selftest", "m"}).status, 64);
    EXPECT_EQ(sim({"--png-sheet", "x.png", "m"}).status, 64);
}

TEST(QuarnelSim, WindowWithoutADisplayIsAClearError)
{
    const qtest::Outcome o = qtest::run_command(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QUARNEL_SIM, "--window", "m"});
    EXPECT_EQ(o.status, 69);
    EXPECT_NE(o.err.find("quarnel-sim: cannot open a window: "), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << "the program never started";
}

TEST(QuarnelSim, BadOptionsGiveUsageAndStatus64)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--seconds", "soon", "m"},
                                                 {"--spi-hz"},
                                                 {"--frobnicate"},
                                                 {"--deny-devmem=yes", "m"},
                                                 {"--glass", "oled", "m"},
                                                 {"--spi-hz", "12.5", "m"}}) {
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
