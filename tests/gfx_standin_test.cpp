// The stand-in graphics core's contract with a display driver, seen through
// a fake flush callback: when it refreshes, which buffer it hands over and
// when, the pixel form, the performance label, and what its two demos send.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demos/lv_demos.h"
#include "disp.h"
#include "perf.h"
#include "refr.h"
#include "lvgl.h"

namespace {

using standin::display;

constexpr lv_coord_t W = 224;
constexpr lv_coord_t H = 280;
// 224 * 280 is 62,720 pixels, one whole window. Both draw buffers are this size, so an area of up
// to the full window fits in a single flush.
constexpr uint32_t PIXELS = W * H;

alignas(4) lv_color_t buf1[PIXELS];
alignas(4) lv_color_t buf2[PIXELS];

// What one call of the flush callback received. The area is copied, but buf is only the pointer,
// so reading pixels through it later shows what the buffer holds by then, not what was sent.
struct Flush {
    lv_area_t area;
    const lv_color_t *buf;
    uint32_t tick;
};

// Corners are inclusive, hence the + 1: {0, 0, 9, 9} is 10 * 10 = 100 pixels, and an area with x1
// == x2 and y1 == y2 is one pixel.
uint32_t pixels_of(const lv_area_t &a)
{
    return static_cast<uint32_t>(a.x2 - a.x1 + 1) * static_cast<uint32_t>(a.y2 - a.y1 + 1);
}

class Standin : public testing::Test {
  protected:
    // Also called by hand at the top of each case in the looping tests, to start the library and
    // driver over. It leaves flushes, panel, flush_ms and the two buffer flags as they were, so a
    // loop has to reset whichever of them its checks depend on.
    void SetUp() override
    {
        lv_init();
        lv_disp_draw_buf_init(&draw_buf, buf1, buf2, PIXELS);
        lv_disp_drv_init(&drv);
        drv.hor_res = W;
        drv.ver_res = H;
        drv.draw_buf = &draw_buf;
        drv.flush_cb = on_flush;
        // The callback is static and gets nothing but the driver, so this pointer is its way back
        // to the fixture.
        drv.user_data = this;
        ASSERT_NE(lv_disp_drv_register(&drv), nullptr);
    }

    static void on_flush(lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px)
    {
        auto *self = static_cast<Standin *>(d->user_data);
        // The tick is taken before flush_ms is added below, so it marks when the refresh handed
        // the area over, not when sending ended.
        self->flushes.push_back({*a, px, lv_tick_get()});
        // px is packed to the area, so its rows are w pixels apart while the panel's are W apart.
        // For an area with x 10 to 19 and y 5 to 6, w is 10 and the pixel at (12, 6) is px[12],
        // which goes to panel[6 * 224 + 12], or panel[1356].
        const lv_coord_t w = static_cast<lv_coord_t>(a->x2 - a->x1 + 1);
        for (lv_coord_t y = a->y1; y <= a->y2; y++) {
            for (lv_coord_t x = a->x1; x <= a->x2; x++)
                self->panel[y * W + x] = px[(y - a->y1) * w + (x - a->x1)].full;
        }
        lv_tick_inc(self->flush_ms); // the time the pixels take on the wire
        if (!self->keep_buffer)
            lv_disp_flush_ready(d);
    }

    // The program's rhythm in library time: 5 ms ticks, the handler between.
    // With `keep_buffer` the buffer comes back just before the next call.
    void run_ms(uint32_t ms)
    {
        // A span that is no multiple of 5 is rounded up. Time that on_flush adds through flush_ms
        // is not counted here, so with slow flushes the library clock moves further than ms.
        for (uint32_t t = 0; t < ms; t += 5) {
            lv_tick_inc(5);
            if (release_each_call)
                lv_disp_flush_ready(&drv);
            lv_timer_handler();
        }
    }

    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    std::vector<Flush> flushes;
    // What a viewer would see: the raw 16-bit value last sent for each position, zero where
    // nothing has been sent yet.
    std::vector<uint16_t> panel = std::vector<uint16_t>(PIXELS);
    uint32_t flush_ms = 0;
    bool keep_buffer = false;
    bool release_each_call = false;
};

TEST_F(Standin, RefreshesEvery15msOfLibraryTime)
{
    // A set, because several areas sent in one refresh share a tick.
    std::set<uint32_t> refresh_ticks;
    for (int i = 0; i < 30; i++) {
        lv_tick_inc(5);
        standin::invalidate_area({0, 0, 9, 9});
        for (int call = 0; call < 3; call++) // extra calls without time pass nothing
            lv_timer_handler();
    }
    for (const Flush &f : flushes)
        refresh_ticks.insert(f.tick);
    // The wanted ticks are absolute, 15, 30 and so on to 150, so the clock has to read 0 when the
    // test starts. 30 rounds of 5 ms reach exactly 150.
    std::set<uint32_t> want;
    for (uint32_t t = 15; t <= 150; t += 15)
        want.insert(t);
    EXPECT_EQ(refresh_ticks, want);
}

TEST_F(Standin, BuffersAlternateEachAreaFromItsStart)
{
    lv_demo_stress();
    run_ms(2000);
    ASSERT_GT(flushes.size(), 20u);
    for (size_t i = 0; i < flushes.size(); i++)
        EXPECT_EQ(flushes[i].buf, i % 2 == 0 ? buf1 : buf2) << "flush " << i;
}

TEST_F(Standin, BufferKeptByFlushStallsTheNext)
{
    keep_buffer = true;
    lv_demo_stress();
    run_ms(20);
    ASSERT_EQ(flushes.size(), 1u);
    ASSERT_EQ(flushes[0].buf, buf1);
    // A copy of the pixels as sent, since buf1 itself is what might be overwritten during the next
    // second.
    const std::vector<lv_color_t> sent(buf1, buf1 + pixels_of(flushes[0].area));

    run_ms(1000); // the scene keeps changing meanwhile
    EXPECT_EQ(flushes.size(), 1u);
    EXPECT_EQ(std::memcmp(sent.data(), buf1, sent.size() * sizeof(lv_color_t)), 0)
        << "buffer reused before lv_disp_flush_ready";

    // The flag is cleared before the buffer is released, so the flushes that follow give theirs
    // back at once and the run can go on past the second.
    keep_buffer = false;
    lv_disp_flush_ready(&drv);
    run_ms(20);
    ASSERT_GT(flushes.size(), 1u);
    EXPECT_EQ(flushes[1].buf, buf2);
}

TEST_F(Standin, PixelsAreSwappedRgb565)
{
    // The expected bytes are in memory order, high byte of the RGB565 value first: green is
    // 0x07E0, so 0x07 then 0xE0. Half white gives 0x8410, which is red 16, green 32, blue 16,
    // about half of 31, 63 and 31.
    struct Case {
        const char *name;
        uint32_t bg;
        bool white_half_over; // white at opacity 128 covering everything
        uint8_t first, second;
    };
    const Case cases[] = {
        {"red", 0xFF0000, false, 0xF8, 0x00},
        {"blue", 0x0000FF, false, 0x00, 0x1F},
        {"white", 0xFFFFFF, false, 0xFF, 0xFF},
        {"green", 0x00FF00, false, 0x07, 0xE0},
        {"white over black at 128", 0x000000, true, 0x84, 0x10},
    };
    for (const Case &c : cases) {
        SetUp();
        display().screen.set_bg(lv_color_hex(c.bg), 255);
        if (c.white_half_over)
            display().screen.add<standin::Box>(lv_area_t{0, 0, W - 1, H - 1},
                                               lv_color_hex(0xFFFFFF), 0, 128);
        // Three handler calls, just enough to reach the first refresh at 15 ms, so one flush with
        // the whole window is expected.
        run_ms(15);
        ASSERT_EQ(flushes.size(), 1u) << c.name;
        // Read as bytes rather than through .full, so the check is on the order in memory and does
        // not depend on the host's byte order.
        const auto *bytes = reinterpret_cast<const uint8_t *>(flushes[0].buf);
        size_t wrong = 0;
        for (uint32_t i = 0; i < PIXELS; i++)
            wrong += bytes[2 * i] != c.first || bytes[2 * i + 1] != c.second;
        EXPECT_EQ(wrong, 0u) << c.name << ": first pixel " << int{bytes[0]} << "," << int{bytes[1]};
        flushes.clear();
    }
}

TEST_F(Standin, PerfLabelShowsRateAndLoadCappedAt66)
{
    struct Case {
        uint32_t flush_ms; // library time each full-window frame takes to send
        const char *label;
    };
    // Frames take the handler's time: 10 of every 15 ms is 66 % load, and a
    // 10 ms frame would be 100 FPS but the 15 ms refresh caps it.
    const Case cases[] = {
        {0, "66 FPS\n0% CPU"},
        {10, "66 FPS\n66% CPU"},
        {20, "50 FPS\n80% CPU"},
        {40, "25 FPS\n88% CPU"},
    };
    // Expected rate is 1000 / flush_ms, capped at 66. Load is the sending time over the frame's
    // period, rounded down: a 40 ms frame is followed by a 5 ms tick, so 40 of 45 ms gives 88 %.
    for (const Case &c : cases) {
        SetUp();
        flush_ms = c.flush_ms;
        lv_tick_inc(5);
        standin::invalidate_area({0, 0, W - 1, H - 1});
        lv_timer_handler();
        lv_tick_inc(10);
        lv_timer_handler();
        EXPECT_STREQ(standin::perf_text(), "?") << "before the first measurement";
        // 600 ticks are 3 s of library time before the flushes add theirs. Invalidating the whole
        // window on each tick makes every refresh pay the full flush_ms.
        for (int i = 0; i < 600; i++) {
            lv_tick_inc(5);
            standin::invalidate_area({0, 0, W - 1, H - 1});
            lv_timer_handler();
        }
        EXPECT_STREQ(standin::perf_text(), c.label) << c.flush_ms << " ms per frame";
    }
}

struct DemoCase {
    const char *name;
    void (*start)();
    uint32_t ms;
};

// Makes googletest print the case's name instead of the struct's raw bytes.
void PrintTo(const DemoCase &c, std::ostream *os) { *os << c.name; }

class StandinDemo : public Standin, public testing::WithParamInterface<DemoCase> {};

TEST_P(StandinDemo, SendsEveryKindOfAreaInsideTheWindow)
{
    GetParam().start();
    run_ms(GetParam().ms);
    bool full = false, tiny = false, odd = false;
    for (const Flush &f : flushes) {
        const lv_area_t &a = f.area;
        // Fatal on purpose: the first area outside the window ends the test and is printed,
        // instead of one failure per flush.
        ASSERT_TRUE(a.x1 >= 0 && a.y1 >= 0 && a.x1 <= a.x2 && a.y1 <= a.y2 && a.x2 < W && a.y2 < H)
            << a.x1 << "," << a.y1 << " " << a.x2 << "," << a.y2;
        full |= a.x1 == 0 && a.y1 == 0 && a.x2 == W - 1 && a.y2 == H - 1;
        tiny |= pixels_of(a) < 32;
        odd |= pixels_of(a) % 2 == 1;
    }
    EXPECT_TRUE(full) << "no full-window area";
    EXPECT_TRUE(tiny) << "no area under 32 pixels";
    EXPECT_TRUE(odd) << "no area with an odd pixel count";
}

// Whatever was redrawn piecemeal adds up to the scene: a full redraw at the
// end shows the panel nothing new. Also with the buffer handed back late.
TEST_P(StandinDemo, PanelEqualsAFullRedraw)
{
    for (bool late : {false, true}) {
        SetUp();
        keep_buffer = late;
        release_each_call = late;
        GetParam().start();
        run_ms(GetParam().ms);

        lv_disp_t *disp = lv_disp_get_default();
        // What is still pending; a late buffer lets one area out per pass.
        for (int i = 0; i < 2 * LV_INV_BUF_SIZE && disp->inv_p > 0; i++) {
            // Without this a late buffer would still count as in use and the pass could send
            // nothing. The loop's bound ends the test at the assertion below if the areas never
            // drain.
            lv_disp_flush_ready(&drv);
            standin::refresh_pass();
        }
        ASSERT_EQ(disp->inv_p, 0) << "late=" << late;
        // Copied once nothing is pending. The full redraw below overwrites the whole panel, so the
        // comparison is between piecemeal and complete drawing of the same scene.
        const std::vector<uint16_t> shown = panel;
        const size_t before = flushes.size();

        lv_disp_flush_ready(&drv);
        standin::invalidate_area(standin::screen_area());
        standin::refresh_pass();
        ASSERT_EQ(flushes.size(), before + 1);
        ASSERT_EQ(pixels_of(flushes.back().area), PIXELS);
        size_t differ = 0;
        for (uint32_t i = 0; i < PIXELS; i++)
            differ += shown[i] != panel[i];
        EXPECT_EQ(differ, 0u) << "late=" << late;
        flushes.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(, StandinDemo,
                         testing::Values(DemoCase{"music", lv_demo_music, 45000},
                                         DemoCase{"stress", lv_demo_stress, 10000}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Texts of the labels on the top layer, in the order the objects are held; other kinds of object
// are skipped.
std::vector<std::string> top_layer_texts()
{
    std::vector<std::string> texts;
    for (const auto &obj : display().top.objects()) {
        if (const auto *label = dynamic_cast<const standin::Label *>(obj.get()))
            texts.push_back(label->text());
    }
    return texts;
}

TEST_F(Standin, MusicEndsOnTheAverageFrameRate)
{
    const uint16_t summary_bg = lv_color_hex(0x2196F3).full;
    lv_demo_music();
    // Stops 100 ms short of the 41st step at 41 s, so the summary must not show yet.
    run_ms(40900);
    EXPECT_TRUE(top_layer_texts().empty());
    EXPECT_NE(panel[2 * W + 2], summary_bg);

    run_ms(600); // the 41st step and its 400 ms fade
    const std::vector<std::string> texts = top_layer_texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "The average FPS is");
    EXPECT_EQ(texts[1], std::to_string(lv_refr_get_fps_avg()));
    // Column 2 near the top and bottom edges, rows 2 and 277, shows that the summary's background
    // spans the window's height and that the fade has reached its final colour.
    EXPECT_EQ(panel[2 * W + 2], summary_bg);
    EXPECT_EQ(panel[(H - 3) * W + 2], summary_bg);

    run_ms(3000); // the player's screen goes; the summary stays
    EXPECT_EQ(top_layer_texts(), texts);
    EXPECT_EQ(panel[H / 2 * W + 2], summary_bg);
}

} // namespace
