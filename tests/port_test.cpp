// The graphics port, in-process on the virtual board. The library calls the
// port makes are observed by wrapping them at link time (--wrap), so the same
// tests run against the stand-in and against LVGL 8.2.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "port.h"
#include "demos/lv_demos.h"
#include "host/in_process/flush_shadow.h"
#include "st7789.h"
#include "support/board_fixture.h"

extern "C" {
void __real_lv_demo_music(void);
void __real_lv_demo_stress(void);
uint32_t __real_lv_timer_handler(void);
void __real_lv_disp_flush_ready(lv_disp_drv_t *drv);
}

namespace {

using qtest::BoardTest;
using qtest::cmd;
using qtest::data;
using qtest::Transfer;

// What the wrapped library calls saw.
struct Seen {
    std::vector<std::string> demos;
    int handler_calls = 0;
    // At the first lv_timer_handler call:
    size_t demos_at_first_handler = 0;
    uint64_t threads_at_first_handler = 0;
    std::string stdout_at_first_handler;
    // Per lv_disp_flush_ready call: wire bytes so far, and whether the SSI was idle.
    std::vector<std::pair<uint64_t, bool>> flush_ready;
};
Seen seen;

} // namespace

extern "C" {
void __wrap_lv_demo_music(void)
{
    seen.demos.push_back("music");
    __real_lv_demo_music();
}
void __wrap_lv_demo_stress(void)
{
    seen.demos.push_back("stress");
    __real_lv_demo_stress();
}
uint32_t __wrap_lv_timer_handler(void)
{
    if (seen.handler_calls++ == 0) {
        seen.demos_at_first_handler = seen.demos.size();
        seen.threads_at_first_handler = sim::Board::current().os().log().threads;
        seen.stdout_at_first_handler = qtest::stdout_so_far();
    }
    return __real_lv_timer_handler();
}
void __wrap_lv_disp_flush_ready(lv_disp_drv_t *drv)
{
    sim::Board &b = sim::Board::current();
    b.settle();
    seen.flush_ready.emplace_back(b.wiring().wire_bytes(), !b.ssi().busy());
    __real_lv_disp_flush_ready(drv);
}
}

namespace {

class PortTest : public BoardTest {
  protected:
    void SetUp() override { seen = Seen{}; }
};

struct DemoCase {
    const char *arg;
    const char *demo;
};
void PrintTo(const DemoCase &c, std::ostream *os) { *os << '"' << c.arg << '"'; }

class DemoChoice : public PortTest, public testing::WithParamInterface<DemoCase> {};

TEST_P(DemoChoice, FirstByteMPicksTheMusicPlayer)
{
    board().records().set_recording(false);
    board().run().set_deadline(600 * sim::ps_per_ms); // just past start-up
    const auto run = qtest::run_program({GetParam().arg});
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(seen.demos, std::vector<std::string>{GetParam().demo});
}

INSTANTIATE_TEST_SUITE_P(Arguments, DemoChoice,
                         testing::Values(DemoCase{"m", "music"}, DemoCase{"music", "music"},
                                         DemoCase{"mx", "music"}, DemoCase{"M", "stress"},
                                         DemoCase{"s", "stress"}, DemoCase{"x", "stress"},
                                         DemoCase{"stress", "stress"}, DemoCase{"", "stress"}),
                         [](const auto &p) {
                             return p.param.arg[0] ? std::string(p.param.arg) : "empty";
                         });

TEST_F(PortTest, LvglInitComesAfterTheDemoAndTheTickThreadAndBeforeTheFirstHandler)
{
    board().records().set_recording(false);
    board().run().set_deadline(600 * sim::ps_per_ms);
    const auto run = qtest::run_program({"s"});
    EXPECT_GE(seen.handler_calls, 1);
    EXPECT_EQ(seen.demos_at_first_handler, 1u);
    EXPECT_EQ(seen.threads_at_first_handler, 1u);
    EXPECT_EQ(seen.stdout_at_first_handler, "mmap done\npb07 as output\npb10 as output\n"
                                            "XHAL_SPI_Init, wait\nST7789_Init\nlvgl init\n");
    EXPECT_EQ(run.out, seen.stdout_at_first_handler) << "nothing after it";
}

TEST_F(PortTest, EachTickWakeUpAdvancesTheLibraryClockByFiveMs)
{
    board().records().set_recording(false);
    board().run().set_deadline(2 * sim::ps_per_s);
    qtest::run_program({"m"});
    // The tick thread is parked in its latest sleep when the run ends.
    const uint64_t wake_ups = board().os().log().thread_sleeps - 1;
    EXPECT_GT(wake_ups, 250u);
    EXPECT_EQ(lv_tick_get(), 5 * wake_ups);
}

struct FlushCase {
    const char *name;
    lv_area_t area;
    uint16_t x, y, w, h;
};
void PrintTo(const FlushCase &c, std::ostream *os) { *os << c.name; }

class FlushTest : public PortTest {
  protected:
    void SetUp() override
    {
        PortTest::SetUp();
        initialised();
        // A registered-looking driver whose buffer the port hands back.
        lv_disp_draw_buf_init(&buf, buf_1, nullptr, PORT_BUF_PIXELS);
        lv_disp_drv_init(&drv);
        drv.draw_buf = &buf;
    }
    lv_disp_draw_buf_t buf{};
    lv_disp_drv_t drv{};
    alignas(4) static lv_color_t buf_1[PORT_BUF_PIXELS];
};
alignas(4) lv_color_t FlushTest::buf_1[PORT_BUF_PIXELS];

class FlushMapping : public FlushTest, public testing::WithParamInterface<FlushCase> {};

TEST_P(FlushMapping, AreaBecomesOneRectangleAtTheWindowOffset)
{
    const FlushCase &c = GetParam();
    for (uint32_t i = 0; i < PORT_BUF_PIXELS; ++i)
        buf_1[i].full = static_cast<uint16_t>(i * 2654435761u >> 16);
    disp_flush(&drv, &c.area, buf_1);

    const uint16_t x1 = uint16_t(c.x + c.w - 1), y1 = uint16_t(c.y + c.h - 1);
    const auto t = transfers();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[1], data({uint8_t(c.x >> 8), uint8_t(c.x), uint8_t(x1 >> 8), uint8_t(x1)}));
    EXPECT_EQ(t[3], data({uint8_t(c.y >> 8), uint8_t(c.y), uint8_t(y1 >> 8), uint8_t(y1)}));
    EXPECT_EQ(t[5].bytes.size(), size_t(c.w) * c.h * 2);
    // The buffer's bytes land unchanged: first and last pixel of the area.
    const auto px = [](const lv_color_t &v) {
        const auto *b = reinterpret_cast<const uint8_t *>(&v);
        return uint16_t(b[0] << 8 | b[1]);
    };
    EXPECT_EQ(panel().pixel(c.x, c.y), px(buf_1[0]));
    EXPECT_EQ(panel().pixel(x1, y1), px(buf_1[size_t(c.w) * c.h - 1]));
    ASSERT_EQ(seen.flush_ready.size(), 1u);
    EXPECT_EQ(seen.flush_ready[0].first, board().wiring().wire_bytes())
        << "after the whole rectangle";
    EXPECT_TRUE(seen.flush_ready[0].second);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, FlushMapping,
    testing::Values(FlushCase{"full_window", {0, 0, 223, 279}, 8, 32, 224, 280},
                    FlushCase{"top_left_pixel", {0, 0, 0, 0}, 8, 32, 1, 1},
                    FlushCase{"bottom_right_pixel", {223, 279, 223, 279}, 231, 311, 1, 1},
                    FlushCase{"ten_by_ten", {10, 20, 19, 29}, 18, 52, 10, 10}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(FlushTest, RefusedRectangleStillHandsTheBufferBack)
{
    // An area the library would never give: past the panel's right edge.
    const lv_area_t area{300, 0, 310, 0};
    disp_flush(&drv, &area, buf_1);
    EXPECT_TRUE(board().records().accesses().empty()) << "nothing sent";
    EXPECT_EQ(seen.flush_ready.size(), 1u);
}

// The board's own check of the flush path: pixels that land elsewhere than
// the graphics core handed them are a violation.
void misplaced_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    ST7789_DrawImage(uint16_t(area->x1 + 9), uint16_t(area->y1 + 32),
                     uint16_t(area->x2 - area->x1 + 1), uint16_t(area->y2 - area->y1 + 1), color_p);
    lv_disp_flush_ready(drv);
}

TEST_F(PortTest, TheBoardFlagsAFlushThatMissesTheWindow)
{
    expect_violation("flush.mismatch");
    initialised();
    lv_init();
    port_register_display(misplaced_flush);
    sim::flush_shadow_attach(board());
    lv_demo_stress();
    for (int i = 0; i < 10; ++i) {
        lv_tick_inc(15);
        lv_timer_handler();
    }
    EXPECT_GT(board().flush_check().stats().flushes, 0u);
    EXPECT_GT(board().report().count("flush.mismatch"), 0u);
}

// The check walks the area in frame memory under every orientation; one
// pixel wrong is found, counted and named by its place on the panel.
TEST_F(PortTest, TheFlushCheckNamesTheFirstWrongPixelInEveryOrientation)
{
    expect_violation("flush.mismatch");
    initialised();
    constexpr int x1 = 10, y1 = 5, w = 10, h = 4;
    std::vector<uint8_t> handed(w * h * 2);
    for (size_t i = 0; i < handed.size(); ++i)
        handed[i] = uint8_t(i * 7 + 3);
    for (uint8_t rotation = 0; rotation < 4; ++rotation) {
        for (bool corrupt : {false, true}) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) +
                         (corrupt ? ", one pixel wrong" : ""));
            ST7789_SetOrientation(rotation);
            board().flush_check().start();
            const size_t before = board().report().count("flush.mismatch");
            std::vector<uint8_t> sent = handed;
            if (corrupt)
                sent[(2 * w + 3) * 2 + 1] ^= 0x01; // column 3, row 2 of the area
            sim::FlushCheck &check = board().flush_check();
            check.begin(x1, y1, x1 + w - 1, y1 + h - 1, handed.data());
            ST7789_DrawImage(sim::graphics_x + x1, sim::graphics_y + y1, w, h, sent.data());
            check.end();
            ASSERT_EQ(board().report().count("flush.mismatch"), before + corrupt);
            if (!corrupt)
                continue;
            const uint16_t want =
                uint16_t(handed[(2 * w + 3) * 2] << 8 | handed[(2 * w + 3) * 2 + 1]);
            char text[80];
            std::snprintf(text, sizeof text,
                          "in 1 of 40 pixels; first at panel column %d, row %d: "
                          "0x%04X instead of 0x%04X",
                          sim::graphics_x + x1 + 3, sim::graphics_y + y1 + 2, want ^ 1, want);
            EXPECT_NE(board().report().findings().back().text.find(text), std::string::npos)
                << board().report().findings().back().text;
        }
    }
}

TEST_F(PortTest, NoDisplayToWatchIsAFinding)
{
    // The board attaches its flush check when the program starts its tick
    // thread; a program that has registered no display by then is unchecked.
    expect_violation("flush.no-display");
    lv_init();
    sim::flush_shadow_attach(board());
    EXPECT_EQ(board().report().count("flush.no-display"), 1u);
    EXPECT_FALSE(sim::flush_shadow_attached());
}

} // namespace

namespace {

// The board checks flushes against its own copy of where the graphics
// window lies (a checker that shared the port's constants would share their
// mistakes); the two copies must agree.
TEST(GraphicsWindow, TheBoardsCopyIsThePorts)
{
    EXPECT_EQ(sim::graphics_x, PORT_PANEL_X);
    EXPECT_EQ(sim::graphics_y, PORT_PANEL_Y);
    EXPECT_EQ(sim::graphics_width, PORT_HOR_RES);
    EXPECT_EQ(sim::graphics_height, PORT_VER_RES);
}

} // namespace
