// quarnel-sim's recordings and pictures, end to end: the logic-analyser
// capture decoded by sigrok-cli, the time windows, the bus log, the frame
// memory picture, the heat map and the picture series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using qtest::lines_of;
using qtest::load_png;
using qtest::Picture;
using qtest::TempDir;

qtest::Outcome sim(std::vector<std::string> args)
{
    args.insert(args.begin(), QUARNEL_SIM);
    return qtest::run_command(args);
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One byte on the wire with its D/C level.
struct Byte {
    bool dc;
    unsigned value;
    bool operator==(const Byte &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Byte &b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s 0x%02X", b.dc ? "data" : "cmd", b.value);
    return os << text;
}

// sigrok-cli's SPI decoder on the capture: CS, SCK and MOSI, and D/C on the
// decoder's second data line, so that it is sampled on the same clock edges
// as each byte's bits (0xFF: data, 0x00: command). One decode gives both
// lines' annotations, told apart in its trace-event output ("tid"), each as
// a begin and an end event with its time.
std::vector<Byte> decode_capture(const std::string &sigrok, const std::string &vcd)
{
    const qtest::Outcome o =
        qtest::run_command({sigrok, "-I", "vcd:compress=1000", "-i", vcd, "-P",
                            "spi:clk=SCK:mosi=MOSI:miso=DC:cs=CS:cpol=0:cpha=0:bitorder=msb-first",
                            "-A", "spi=mosi-data:miso-data", "--protocol-decoder-jsontrace"});
    EXPECT_EQ(o.status, 0) << o.err;
    struct Annotation {
        std::string span; // begin and end time
        unsigned value;
    };
    std::vector<Annotation> mosi, dc;
    std::map<std::string, std::string> begin; // by line
    for (const std::string &line : lines_of(o.out)) {
        // {"ph": "B", "ts": 2.330000, "pid": "spi-1", "tid": "MOSI data", "name": "3A"},
        char ph[2] = {}, ts[32] = {}, tid[16] = {}, name[8] = {};
        if (std::sscanf(line.c_str(),
                        "{\"ph\": \"%1[BE]\", \"ts\": %31[0-9.], \"pid\": \"%*[^\"]\", "
                        "\"tid\": \"%15[^\"]\", \"name\": \"%7[^\"]\"}",
                        ph, ts, tid, name) != 4)
            continue;
        const std::string which = tid;
        if (ph[0] == 'B') {
            begin[which] = ts;
            continue;
        }
        EXPECT_TRUE(which == "MOSI data" || which == "MISO data") << line;
        (which == "MOSI data" ? mosi : dc)
            .push_back({begin[which] + "-" + ts, unsigned(std::stoul(name, nullptr, 16))});
    }
    EXPECT_EQ(mosi.size(), dc.size());
    std::vector<Byte> bytes;
    for (size_t i = 0; i < mosi.size() && i < dc.size(); ++i) {
        EXPECT_EQ(mosi[i].span, dc[i].span) << "byte " << i;
        EXPECT_TRUE(dc[i].value == 0x00 || dc[i].value == 0xFF) << "D/C changed inside byte " << i;
        bytes.push_back({dc[i].value == 0xFF, mosi[i].value});
    }
    return bytes;
}

// The trace's "wire" lines: what the panel model received.
std::vector<Byte> traced_bytes(const std::string &trace)
{
    std::vector<Byte> bytes;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        char kind[8] = {};
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%*s wire %7s 0x%X", kind, &value) != 2)
            continue;
        bytes.push_back({std::string(kind) == "data", value});
    }
    return bytes;
}

double line_time(const std::string &line) { return std::strtod(line.c_str(), nullptr); }

TEST(Recordings, StartupCaptureHoldsExactlyTheBytesThePanelReceivedUpToTheFirstKibOfTheFill)
{
    const std::string sigrok = qtest::find_program("sigrok-cli");
    if (sigrok.empty())
        GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
    TempDir dir;
    const auto r =
        sim({"--seconds", "0.6", "--vcd", dir / "start.vcd", "--trace", dir / "start.trace", "m"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The start-up up to the RAMWR that opens the first fill, and its first
    // KiB of pixels.
    std::vector<Byte> expected = traced_bytes(dir / "start.trace");
    size_t ramwr = 0;
    while (ramwr < expected.size() && expected[ramwr] != Byte{false, 0x2C})
        ++ramwr;
    ASSERT_LT(ramwr + 1024, expected.size());
    expected.resize(ramwr + 1 + 1024);
    ASSERT_EQ(expected.front(), (Byte{false, 0x3A})) << "COLMOD comes first";
    ASSERT_EQ(expected.back(), (Byte{true, 0x00})) << "a black pixel's byte";

    EXPECT_EQ(decode_capture(sigrok, dir / "start.vcd"), expected);
    EXPECT_LT(slurp(dir / "start.vcd").size(), 1000000u) << "a default capture is small";
}

// Each transfer's CS edges in a capture, measured against its SCK edges.
struct CsTiming {
    uint64_t transfers = 0, rises = 0;
    uint64_t min_setup = UINT64_MAX, min_hold = UINT64_MAX, min_period = UINT64_MAX; // in ps
};

CsTiming cs_timing(const std::string &vcd_text)
{
    CsTiming out;
    std::istringstream in(vcd_text);
    std::map<std::string, std::string> name; // by identifier
    uint64_t unit = 1, t = 0, cs_fell = 0, last_fall = 0, last_rise = 0;
    bool cs_low = false, first_rise = false;
    for (std::string w; in >> w;) {
        if (w == "$timescale") {
            std::string n, u;
            in >> n >> u;
            unit = std::stoull(n) * (u == "ns" ? 1000 : 1);
        } else if (w == "$var") {
            std::string type, size, id, n;
            in >> type >> size >> id >> n;
            name[id] = n;
        } else if (w[0] == '#') {
            t = std::stoull(w.substr(1)) * unit;
        } else if ((w[0] == '0' || w[0] == '1') && w.size() > 1) {
            const std::string &s = name[w.substr(1)];
            const bool high = w[0] == '1';
            if (s == "CS" && !high) {
                cs_low = true, first_rise = true, cs_fell = t;
                ++out.transfers;
            } else if (s == "CS" && high && cs_low) {
                cs_low = false;
                out.min_hold = std::min(out.min_hold, t - last_fall);
            } else if (s == "SCK" && high && cs_low) {
                if (first_rise)
                    out.min_setup = std::min(out.min_setup, t - cs_fell);
                else
                    out.min_period = std::min(out.min_period, t - last_rise);
                first_rise = false;
                last_rise = t;
                ++out.rises;
            } else if (s == "SCK" && !high) {
                last_fall = t;
            }
        }
    }
    return out;
}

// The panel family's decoder samples CS on the clock edges: it sees every
// command of the start-up only when CS is set up before the first edge and
// held after the last. The capture itself shows both margins in every
// transfer: at least half an SCK period and at least 15 ns.
TEST(Recordings, StartupCaptureHoldsCsAroundEveryTransferSoEveryDecoderSeesEveryByte)
{
    const std::string sigrok = qtest::find_program("sigrok-cli");
    if (sigrok.empty())
        GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
    TempDir dir;
    const auto r =
        sim({"--seconds", "0.6", "--vcd", dir / "start.vcd", "--trace", dir / "start.trace", "m"});
    ASSERT_EQ(r.status, 0) << r.err;

    const CsTiming cs = cs_timing(slurp(dir / "start.vcd"));
    ASSERT_GT(cs.transfers, 30u);
    ASSERT_NE(cs.min_period, UINT64_MAX);
    EXPECT_GE(cs.min_setup, 15000u);
    EXPECT_GE(cs.min_hold, 15000u);
    EXPECT_GE(2 * cs.min_setup, cs.min_period);
    EXPECT_GE(2 * cs.min_hold, cs.min_period);

    // The commands the panel received up to the first RAMWR, RAMWR included.
    std::vector<unsigned> expected;
    for (const Byte &b : traced_bytes(dir / "start.trace")) {
        if (b.dc)
            continue;
        expected.push_back(b.value);
        if (b.value == 0x2C)
            break;
    }
    ASSERT_EQ(expected.back(), 0x2Cu);
    // sigrok's decoder for the family knows the ST7735's commands only: it
    // stops with an error on the first ST7789 one (GCTRL), having decoded
    // the commands up to the one after it.
    const qtest::Outcome o = qtest::run_command(
        {sigrok, "-I", "vcd:compress=1000", "-i", dir / "start.vcd", "-P",
         "st7735:cs=CS:clk=SCK:mosi=MOSI:dc=DC", "-A", "st7735=command"});
    std::vector<unsigned> decoded;
    for (const std::string &line : lines_of(o.out)) {
        // st7735-1: 3A
        if (line.rfind("st7735-1: ", 0) == 0)
            decoded.push_back(unsigned(std::stoul(line.substr(10), nullptr, 16)));
    }
    ASSERT_LE(decoded.size(), expected.size());
    EXPECT_GE(decoded.size(), 4u) << o.out << o.err;
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin())) << o.out;
}

// A wiring fault makes every byte a finding or a command: the default
// capture still ends at the program's first RAMWR (by what PB07 drives) or
// the first second, and the bus log writes a run of like lines once: the
// same line with its count, commands without parameters from an unknown
// one on with theirs.
TEST(Recordings, UnderAWiringFaultTheDefaultCaptureAndTheBusLogStaySmall)
{
    TempDir dir;
    for (const char *fault : {"panel-absent", "dc-stuck-low", "dc-stuck-high", "reset-stuck-low",
                              "reset-stuck-low@1"}) {
        const auto r = sim({"--seconds", "10", "--fault", fault, "--vcd", dir / "f.vcd",
                            "--bus-log", dir / "f.log", "m"});
        EXPECT_EQ(r.status, 3) << fault;
        const std::string vcd = slurp(dir / "f.vcd");
        EXPECT_LT(vcd.size(), 1000000u) << fault;
        EXPECT_LE(std::stoull(vcd.substr(vcd.rfind('#') + 1)), 1000000000ull) << fault;
        // Pixel bytes decoded as commands, unknown ones among them, are
        // one line a run.
        EXPECT_LT(slurp(dir / "f.log").size(), 1000000u) << fault;
    }
    const auto r =
        sim({"--seconds", "0.5", "--fault", "dc-stuck-low", "--bus-log", dir / "low.log", "m"});
    const std::vector<std::string> log = lines_of(slurp(dir / "low.log"));
    EXPECT_NE(std::find(log.begin(), log.end(), "0.400028 NOP x153600"), log.end())
        << "the black fill, each byte a NOP";
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string &l) {
                               return l.find(" (unknown) and ") != std::string::npos &&
                                      l.find(" more commands without parameters until ") !=
                                          std::string::npos;
                           }),
              log.end())
        << "pixels decoded as commands, unknown ones among them";
}

TEST(Recordings, FromAndToLimitTraceAndCaptureToTheSameSpan)
{
    const std::string sigrok = qtest::find_program("sigrok-cli");
    if (sigrok.empty())
        GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
    TempDir dir;
    // One redraw of the music demo, between two of its pauses, with either
    // graphics core (LVGL's intro redraws a small area every 300 ms here).
    const auto r = sim({"--seconds", "2.1", "--from", "2.031", "--to", "2.05", "--trace",
                        dir / "w.trace", "--vcd", dir / "w.vcd", "m"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<std::string> trace = lines_of(slurp(dir / "w.trace"));
    ASSERT_FALSE(trace.empty());
    for (const std::string &line : trace) {
        ASSERT_GE(line_time(line), 2.031) << line;
        ASSERT_LE(line_time(line), 2.05) << line;
    }
    const std::vector<Byte> traced = traced_bytes(dir / "w.trace");
    ASSERT_GT(traced.size(), 1000u) << "the window holds a redraw";
    EXPECT_EQ(traced.front(), (Byte{false, 0x2A})) << "it starts with its CASET";
    EXPECT_EQ(decode_capture(sigrok, dir / "w.vcd"), traced);

    // The capture's own clock starts at --from (timescale 1 ns).
    const std::string vcd = slurp(dir / "w.vcd");
    EXPECT_NE(vcd.find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(vcd.find("#2031000000\n$dumpvars"), std::string::npos);
    const auto last = vcd.rfind('#');
    EXPECT_LE(std::stoull(vcd.substr(last + 1)), 2050000000ull);
}

TEST(Recordings, StartupBusLogReadsLikeTheInitialisationTable)
{
    TempDir dir;
    const auto r = sim({"--seconds", "0.6", "--to", "0.5", "--bus-log", dir / "bus.log", "m"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "bus.log"), slurp(QUARNEL_TEST_DATA "/startup.buslog"));
}

TEST(Recordings, FrameMemoryPictureIsTheGlassTurnedRoundWithTheWindowOutlined)
{
    TempDir dir;
    const auto run = sim(
        {"--seconds", "1.5", "--png", dir / "glass.png", "--png-memory", dir / "memory.png", "m"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture glass = load_png(dir / "glass.png"), memory = load_png(dir / "memory.png");
    ASSERT_EQ(memory.w, 240);
    ASSERT_EQ(memory.h, 320);
    // MADCTL MY MX puts program columns 8..231, rows 32..311 at memory
    // columns 8..231, rows 8..287; the outline runs one pixel outside.
    auto on_outline = [](int c, int r) {
        return ((c == 7 || c == 232) && r >= 7 && r <= 288) ||
               ((r == 7 || r == 288) && c >= 7 && c <= 232);
    };
    int outline = 0, differ = 0;
    for (int r = 0; r < 320; ++r) {
        for (int c = 0; c < 240; ++c) {
            const bool same =
                std::equal(memory.at(c, r), memory.at(c, r) + 3, glass.at(239 - c, 319 - r));
            if (on_outline(c, r))
                outline += !same;
            else
                differ += !same;
        }
    }
    EXPECT_EQ(differ, 0) << "off the outline, memory is the glass a half turn round";
    const unsigned char yellow[3] = {255, 230, 0};
    EXPECT_TRUE(std::equal(yellow, yellow + 3, memory.at(7, 7))) << "a dash at the corner";
    EXPECT_GT(outline, 400) << "its yellow dashes show on the black border";
}

TEST(Recordings, HeatMapCountsTheWritesWithinTheSpan)
{
    TempDir dir;
    // The first fill writes every pixel once; by 0.5 s the second has
    // covered the glass's top rows again.
    const auto r = sim(
        {"--seconds", "0.6", "--from", "0.3", "--to", "0.5", "--png-heat", dir / "heat.png", "m"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture heat = load_png(dir / "heat.png");
    ASSERT_EQ(heat.w, 240);
    ASSERT_GT(heat.h, 320) << "a legend below the map";
    const unsigned char *twice = heat.at(0, 0), *once = heat.at(239, 319);
    EXPECT_FALSE(std::equal(twice, twice + 3, once));
    for (int y = 0; y < 200; ++y)
        ASSERT_TRUE(std::equal(twice, twice + 3, heat.at(y % 240, y))) << "row " << y;
    EXPECT_TRUE(std::equal(once, once + 3, heat.at(0, 319)));
    const int black[3] = {0, 0, 0};
    EXPECT_FALSE(std::equal(once, once + 3, black)) << "written once is not never written";
}

TEST(Recordings, PictureSeriesShowsTheGlassAtEachInterval)
{
    TempDir dir;
    const auto r = sim({"--seconds", "1", "--png-every", "250", "--png-dir", dir / "frames", "m"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/glass-%05d.png", i);
        EXPECT_EQ(load_png(dir.path() + name).w, 240) << name;
    }
    EXPECT_NE(access((dir / "frames/glass-00004.png").c_str(), F_OK), 0)
        << "the run ends before a picture at 1 s";
    // A run that ends at 0.75 s ends at the same sleep the fourth picture was taken.
    ASSERT_EQ(sim({"--seconds", "0.75", "--png", dir / "end.png", "m"}).status, 0);
    EXPECT_EQ(load_png(dir / "frames/glass-00003.png").rgb, load_png(dir / "end.png").rgb);
}

// The eye at a moment is the last refresh shown whole by then, however the
// run goes on: the moment a shorter run ends at, asked for in a longer one.
TEST(Recordings, TheEyeAtAMomentIsWhatARunEndingThenShows)
{
    TempDir dir;
    const auto shorter = sim({"--seconds", "2", "--png-eye", dir / "end.png", "m"});
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    const std::string end = shorter.err.substr(shorter.err.find("sim: t=") + 7, 8);
    const auto longer = sim({"--seconds", "3", "--eye-at", end, "--png-eye", dir / "at.png",
                             "--png", dir / "glass.png", "m"});
    ASSERT_EQ(longer.status, 0) << longer.err;
    const Picture at = load_png(dir / "at.png");
    ASSERT_EQ(at.w, 240);
    EXPECT_EQ(at.rgb, load_png(dir / "end.png").rgb) << "the eye at " << end;
    EXPECT_NE(at.rgb, load_png(dir / "glass.png").rgb) << "the glass has moved on";
}

TEST(Recordings, ARunThatEndsBeforeEyeAtShowsItsLastRefreshAndSaysSo)
{
    TempDir dir;
    // Without an argument the program prints its usage and ends at once.
    const auto r = sim({"--png-eye", dir / "eye.png", "--eye-at", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: the run ended at t=0.000000, before --eye-at 5.000000: --png-eye "
                         "shows the last refresh shown whole by the end\n"),
              std::string::npos)
        << r.err;
    const Picture eye = load_png(dir / "eye.png");
    ASSERT_EQ(eye.w, 240);
    EXPECT_EQ(eye.rgb, std::vector<unsigned char>(eye.rgb.size(), 0)) << "never lit";
}

TEST(Recordings, PictureSeriesCanShowTheEye)
{
    TempDir dir;
    const auto r = sim({"--seconds", "1", "--png-every", "250", "--png-every-eye", "--png-dir",
                        dir / "frames", "m"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frames/eye-%05d.png", i);
        EXPECT_EQ(load_png(dir.path() + name).w, 240) << name;
    }
    EXPECT_NE(access((dir / "frames/glass-00000.png").c_str(), F_OK), 0);
    ASSERT_EQ(sim({"--seconds", "0.75", "--png-eye", dir / "end.png", "m"}).status, 0);
    EXPECT_EQ(load_png(dir / "frames/eye-00003.png").rgb, load_png(dir / "end.png").rgb);
}

// What the run could not act on is a warning: a fault that falls after its
// end, a span that starts after it, a series of one picture.
TEST(Recordings, WhatHadNoEffectInTheRunIsAWarning)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string warning; // "": none
    } cases[] = {
        {{"--fault", "dc-stuck-low@2"}, "sim: warning: --fault dc-stuck-low@2 had no effect"},
        {{"--fault", "dc-stuck-low@0.9"}, ""},
        {{"--fault", "panel-absent", "--fault", "reset-stuck-low@0.5"},
         "sim: warning: --fault reset-stuck-low@0.5 had no effect: no panel takes the wires"},
        {{"--fault", "dc-stuck-low@0.5", "--fault", "dc-stuck-low@0.7"},
         "sim: warning: --fault dc-stuck-low@0.7 had no effect: the same fault holds from sooner"},
        {{"--from", "3", "--trace", dir / "t.trace"}, "sim: warning: --from 3 had no effect"},
        {{"--from", "0.5", "--trace", dir / "t.trace"}, ""},
        {{"--png-every", "5000", "--png-dir", dir / "one"},
         "sim: warning: --png-every 5000 had no effect"},
        {{"--png-every", "500", "--png-dir", dir / "two"}, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("m");
        const auto r = sim(args);
        const std::string what = testing::PrintToString(c.args);
        size_t warnings = 0;
        for (const std::string &line : lines_of(r.err))
            warnings += line.rfind("sim: warning: ", 0) == 0;
        EXPECT_EQ(warnings, c.warning.empty() ? 0u : 1u) << what << "\n" << r.err;
        if (!c.warning.empty()) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << what << "\n" << r.err;
        }
    }
}

TEST(Recordings, BadRequestsAreRefused)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--png-every", "100", "m"}, 64},
        {{"--png-dir", dir.path(), "m"}, 64},
        {{"--png-every", "0", "--png-dir", dir.path(), "m"}, 64},
        {{"--from", "2", "--to", "1", "m"}, 64},
        {{"--from", "-1", "m"}, 64},
        {{"--vcd", dir / "no/such/dir/x.vcd", "m"}, 73},
        {{"--bus-log", dir / "no/such/dir/x.log", "m"}, 73},
        {{"--png-eye", dir / "no/such/dir/x.png", "m"}, 73},
    };
    for (const auto &c : cases) {
        const auto r = sim(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(r.out.empty()) << "the program never ran";
    }
}

} // namespace
