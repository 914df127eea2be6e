// The panel's scan-out: refreshes at the rate PORCTRL and FRCTRL2 give,
// tears where a memory write and the scan meet, TE high in the blanking,
// and the eye's picture of a torn refresh. The panel is driven byte by byte
// at chosen times, so every expected row and time follows from the
// datasheet's arithmetic alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/report.h"
#include "panel/st7789_panel.h"
#include "show/eye_picture.h"
#include "show/glass.h"

namespace {

constexpr uint64_t us = 1000000;      // ps
constexpr uint64_t t0 = 1000000 * us; // the glass comes on: refresh 0 starts

// The start-up's (and the reset) timing: 250 + 16 x 15 clocks of 100 ns a
// line, 12 + 320 + 12 lines a refresh, the back porch first.
constexpr uint64_t line = 490 * 100000;
constexpr uint64_t period = 344 * line;
constexpr unsigned bp = 12;

uint64_t refresh_start(uint64_t k) { return t0 + k * period; }
// When memory row r is scanned in refresh k, in gate order ML = 0 or 1.
uint64_t scan(uint64_t k, int r, bool ml = false)
{
    return refresh_start(k) + (bp + (ml ? 319 - r : r)) * line;
}

// A panel as the start-up leaves it (MADCTL MY MX), on from t0, driven by
// hand.
struct Rig {
    Rig() { panel.preset_initialised(t0); }

    // A command and its parameters, a microsecond a byte from t.
    void cmd(uint8_t c, std::vector<uint8_t> params = {})
    {
        panel.byte(c, false, t);
        t += us;
        for (uint8_t p : params) {
            panel.byte(p, true, t);
            t += us;
        }
    }
    void window(int x0, int y0, int x1, int y1)
    {
        cmd(0x2A, {uint8_t(x0 >> 8), uint8_t(x0), uint8_t(x1 >> 8), uint8_t(x1)});
        cmd(0x2B, {uint8_t(y0 >> 8), uint8_t(y0), uint8_t(y1 >> 8), uint8_t(y1)});
    }
    // RAMWR, then pixel i completed at first + i * step; any command after
    // it ends the write.
    void write(const std::vector<uint16_t> &pixels, uint64_t first, uint64_t step)
    {
        cmd(0x2C);
        std::vector<uint8_t> bytes;
        for (uint16_t p : pixels)
            bytes.insert(bytes.end(), {uint8_t(p >> 8), uint8_t(p)});
        panel.bytes(bytes.data(), bytes.size(), true, first - step / 2, step / 2);
        t = first + pixels.size() * step;
    }

    // The torn refreshes' findings, the run ended at t.
    std::vector<sim::Finding> tears()
    {
        panel.scan_out().finish(t);
        std::vector<sim::Finding> out;
        for (const sim::Finding &f : report.findings()) {
            if (f.code == "panel.torn") {
                EXPECT_EQ(f.severity, sim::Severity::advisory);
                out.push_back(f);
            }
        }
        EXPECT_EQ(panel.scan_out().torn(), out.size());
        return out;
    }
    // Refresh k's tear: "glass row 12", "glass rows 3, 40"; "" when it is
    // not torn.
    std::string tear_of(uint64_t k, uint64_t *when = nullptr)
    {
        const std::string head = "refresh " + std::to_string(k) + " torn at ";
        for (const sim::Finding &f : tears()) {
            if (f.text.rfind(head, 0) == 0) {
                if (when)
                    *when = f.t_ps;
                return f.text.substr(head.size(), f.text.find(':') - head.size());
            }
        }
        return "";
    }

    sim::Report report;
    sim::Panel panel{report};
    uint64_t t = t0 + us;
};

std::string glass_row(int r) { return "glass row " + std::to_string(r); }

TEST(ScanOut, RefreshRateFollowsPorctrlAndFrctrl2FromTheNextRefresh)
{
    // 10 MHz / ((320 + FP + BP) x (250 + 16 x RTNA)).
    const struct {
        uint8_t bp, fp, rtna;
        double hz;
    } cases[] = {
        {0x0C, 0x0C, 0x0F, 1e7 / (344.0 * 490)},
        {0x08, 0x02, 0x00, 1e7 / (330.0 * 250)},
        {0xFF, 0x7F, 0x1F, 1e7 / (574.0 * 746)}, // bit 7 is no porch line
    };
    for (const auto &c : cases) {
        Rig rig;
        rig.t = refresh_start(5) + period / 3;
        rig.cmd(0xB2, {c.bp, c.fp, 0x00, 0x33, 0x33});
        rig.cmd(0xC6, {c.rtna});
        EXPECT_DOUBLE_EQ(rig.panel.scan_out().refresh_hz(), c.hz);
        const sim::RefreshTimeline &tl = rig.panel.scan_out().timeline();
        sim::Refresh five, six, seven;
        ASSERT_TRUE(tl.by_index(5, five) && tl.by_index(6, six) && tl.by_index(7, seven));
        EXPECT_EQ(five.start, refresh_start(5));
        EXPECT_EQ(six.start - five.start, period) << "refresh 5 runs at the old rate";
        EXPECT_DOUBLE_EQ(1e12 / double(seven.start - six.start), c.hz);
        EXPECT_EQ(six.scan(0) - six.start, uint64_t(c.bp & 0x7F) * (250 + 16 * c.rtna) * 100000)
            << "the back porch comes first";
        EXPECT_EQ(rig.panel.scan_out().refreshes(seven.start), 8u);
    }
}

TEST(ScanOut, RefreshesStopWhileTheDisplayIsOffAndCountOnAfterIt)
{
    Rig rig;
    rig.cmd(0x35, {0x00}); // TEON
    const uint64_t off = refresh_start(3) + period / 2;
    rig.t = off;
    rig.cmd(0x28); // DISPOFF, in the middle of refresh 3's pass
    const uint64_t on = off + 10000 * us;
    rig.t = on;
    rig.cmd(0x29); // DISPON
    const sim::ScanOut &s = rig.panel.scan_out();
    const sim::RefreshTimeline &tl = s.timeline();
    EXPECT_EQ(s.refreshes(on - us), 4u);
    EXPECT_FALSE(s.te(on - us)) << "no blanking while off";
    EXPECT_EQ(s.next_te_change(off + us), on) << "refresh 4 starts in its back porch";
    sim::Refresh r;
    ASSERT_TRUE(tl.by_index(4, r));
    EXPECT_EQ(r.start, on);
    ASSERT_TRUE(tl.last_whole(on + period / 2, r));
    EXPECT_EQ(r.index, 2u) << "refresh 3 was cut short";
    ASSERT_TRUE(tl.last_whole(on + period, r));
    EXPECT_EQ(r.index, 4u);
    EXPECT_EQ(s.refreshes(on + 5 * period / 2), 7u);
}

TEST(ScanOut, AWriteWithinOneBlankingIsNeverTorn)
{
    // Refresh 3's front porch begins as its last gate line ends; refresh 4's
    // first gate line ends the blanking. Rows anywhere, first and last.
    Rig rig;
    rig.cmd(0x36, {0x00});
    const uint64_t from = scan(3, 319) + line, to = scan(4, 0);
    for (const int y : {0, 150, 318}) {
        rig.t = from + us;
        rig.window(0, y, 239, y + 1);
        rig.write(std::vector<uint16_t>(480, 0x1234), rig.t + us, (to - from - 20 * us) / 480);
        rig.cmd(0x00);
        ASSERT_LT(rig.t, to);
    }
    EXPECT_TRUE(rig.tears().empty());
}

// A column of memory, rows 0..319 (MADCTL 0), one pixel a row every two
// lines: slower than the scan. Started d and a half lines before refresh
// 2's pass, the scan finds rows 0..d written and meets the write at row
// d + 1. With ML the scan runs the other way, from row 319, and meets it at
// the last row written in time: 2r - d - 0.5 <= 319 - r.
TEST(ScanOut, AWriteRacingTheScanIsTornWhereTheArithmeticSays)
{
    for (const bool ml : {false, true}) {
        for (const int d : {0, 100, 250}) {
            SCOPED_TRACE((ml ? "ML, d = " : "d = ") + std::to_string(d));
            auto rig = std::make_unique<Rig>();
            rig->cmd(0x36, {uint8_t(ml ? 0x10 : 0x00)});
            const uint64_t pass = scan(2, ml ? 319 : 0, ml);
            rig->t = pass - (d + 100) * line;
            rig->window(0, 0, 0, 319);
            rig->write(std::vector<uint16_t>(320, 0xF800), pass - d * line - line / 2, 2 * line);
            const int tear = ml ? (2 * d + 639) / 6 : d + 1; // memory row
            uint64_t when = 0;
            EXPECT_EQ(rig->tear_of(2, &when), glass_row(319 - tear));
            EXPECT_EQ(when, scan(2, tear, ml)) << "when the scan reached the tear";
        }
    }
}

TEST(ScanOut, AWriteSlowerThanARefreshTearsEveryRefreshThatPassesItsRowsMeanwhile)
{
    // Rows 100..199 in three and a half refreshes, from mid-refresh 1.
    Rig rig;
    rig.cmd(0x36, {0x00});
    rig.t = refresh_start(1) + 50 * line;
    rig.window(0, 100, 239, 199);
    const uint64_t step = 7 * period / 2 / 24000, first = rig.t + us;
    rig.write(std::vector<uint16_t>(24000, 0x07E0), first, step);
    const uint64_t last = first + 23999 * step;
    const std::vector<sim::Finding> torn = rig.tears();
    int inside = 0;
    for (uint64_t k = 0; k < 7; ++k) {
        const bool within = first <= scan(k, 100) && scan(k, 199) <= last;
        const bool apart = scan(k, 199) < first || scan(k, 100) > last;
        bool found = false;
        for (const sim::Finding &f : torn)
            found = found || f.text.rfind("refresh " + std::to_string(k) + " ", 0) == 0;
        if (within) {
            EXPECT_TRUE(found) << "refresh " << k;
        }
        if (apart) {
            EXPECT_FALSE(found) << "refresh " << k;
        }
        inside += within;
    }
    EXPECT_EQ(inside, 4);
}

TEST(ScanOut, TeIsHighInTheVerticalBlankingAfterTeon)
{
    Rig rig;
    const sim::ScanOut &s = rig.panel.scan_out();
    const uint64_t porch = scan(2, 319) + line, next = scan(3, 0);
    EXPECT_FALSE(s.te(porch)) << "off until TEON";
    EXPECT_EQ(s.next_te_change(scan(2, 100)), sim::scan_never);
    rig.cmd(0x35, {0x00});
    EXPECT_FALSE(s.te(porch - 1));
    EXPECT_TRUE(s.te(porch));
    EXPECT_TRUE(s.te(refresh_start(3))) << "across the refresh boundary";
    EXPECT_TRUE(s.te(next - 1));
    EXPECT_FALSE(s.te(next));
    EXPECT_EQ(s.next_te_change(scan(2, 100)), porch);
    EXPECT_EQ(s.next_te_change(porch), next);
    EXPECT_EQ(rig.report.count("panel.te-mode"), 0u);
    rig.cmd(0x35, {0x01});
    EXPECT_EQ(rig.report.count("panel.te-mode"), 1u) << "mode 1's line pulses are not modelled";
    rig.cmd(0x28); // DISPOFF: no refresh, no blanking
    EXPECT_FALSE(s.te(rig.t + period / 2));
    EXPECT_EQ(s.next_te_change(rig.t), sim::scan_never);
}

// The eye of a refresh a write races through: the board's orientation, the
// graphics window drawn once in one picture, then again in another, a row
// every two lines from 100 lines before refresh 3's pass. The write goes
// down the glass, the scan up it: above the tear the eye shows the new
// picture, below it the old.
TEST(ScanOut, TheEyeShowsTheStepWhereTheTearRuns)
{
    Rig rig;
    rig.panel.scan_out().eye().enable();
    auto old_picture = [](int x, int y) { return uint16_t(x * 37 + y * 11); };
    auto new_picture = [](int x, int y) { return uint16_t(~(x * 5 + y * 301)); };
    auto drawn = [](auto picture) {
        std::vector<uint16_t> px;
        for (int y = 32; y < 312; ++y)
            for (int x = 8; x < 232; ++x)
                px.push_back(picture(x, y));
        return px;
    };
    rig.window(8, 32, 231, 311);
    rig.write(drawn(old_picture), rig.t + us, 1000);
    const uint64_t shown = scan(3, 319) + line; // refresh 3 whole; refresh 4 not yet
    rig.panel.scan_out().eye().hold(shown);
    rig.t = scan(3, 0) - 101 * line;
    rig.window(8, 32, 231, 311);
    rig.write(drawn(new_picture), scan(3, 0) - 100 * line + 2 * line / 224, 2 * line / 224);
    ASSERT_GT(rig.t, shown) << "the write goes on after the refresh";

    ASSERT_TRUE(rig.panel.scan_out().eye().held());
    const sim::EyeFrame &frame = rig.panel.scan_out().eye().held_frame();
    EXPECT_EQ(frame.refresh, 3u);
    const std::string tear = rig.tear_of(3);
    ASSERT_EQ(tear.rfind("glass row ", 0), 0u) << tear;
    const int step = std::stoi(tear.substr(10));
    EXPECT_GT(step, 32);
    EXPECT_LT(step, 311);
    const sim::Image eye = sim::eye_image(rig.panel, frame);
    int wrong = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            // The program's column x, row y is the glass's under MADCTL MY MX.
            const bool inside = x >= 8 && x < 232 && y >= 32 && y < 312;
            if (y == step && inside)
                continue; // the row the scan caught being written
            uint8_t want[3] = {0, 0, 0};
            if (inside)
                sim::rgb888(y < step ? new_picture(x, y) : old_picture(x, y), want);
            const uint8_t *got = eye.at(x, y);
            if ((got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) && wrong++ < 5)
                ADD_FAILURE() << "glass " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(sim::glass_image(rig.panel).rgb == eye.rgb) << "the glass is the memory now";
}

} // namespace
