#include "perf.h"

#include <cinttypes>
#include <cstdio>

#include "disp.h"
#include "timer.h"

namespace standin {
namespace {

constexpr uint32_t PERF_PERIOD = 300;   // ms between two rewrites of the label
constexpr uint32_t FRAME_MIN_PX = 5000; // smaller passes do not count as frames

struct Perf {
    uint32_t elapsed_sum = 0; // library time spent in counted frames
    uint32_t frames = 0;
    uint32_t last_time = 0;
    uint32_t fps_sum = 0; // for the average over the whole run
    uint32_t fps_count = 0;
    Label *label = nullptr;
};
Perf perf;

} // namespace

void perf_reset() { perf = Perf{}; }

void perf_after_pass(uint32_t elapsed, uint32_t px)
{
    if constexpr (!LV_USE_PERF_MONITOR)
        return;
    Display &d = display();
    if (perf.label == nullptr) {
        const lv_area_t scr = screen_area();
        perf.label =
            &d.sys.add<Label>(scr.x2, scr.y2, "?", lv_color_hex(0xFFFFFF), 1, TextAlign::right);
        perf.label->set_anchor_bottom(true);
        perf.label->set_bg(lv_color_hex(0x000000), 127, 3);
    }

    if (lv_tick_elaps(perf.last_time) < PERF_PERIOD) {
        if (px > FRAME_MIN_PX) {
            perf.elapsed_sum += elapsed;
            perf.frames++;
        }
        return;
    }
    perf.last_time = lv_tick_get();
    // The refresh period caps the rate: at most one frame per period.
    const uint32_t fps_limit = 1000 / d.disp.refr_timer->period;
    // Frames rendered in no measurable time count as the fastest possible.
    const uint32_t elapsed_sum = perf.elapsed_sum == 0 ? 1 : perf.elapsed_sum;
    uint32_t fps = perf.frames == 0 ? fps_limit : 1000 * perf.frames / elapsed_sum;
    if (fps > fps_limit)
        fps = fps_limit;
    perf.elapsed_sum = 0;
    perf.frames = 0;
    perf.fps_sum += fps;
    perf.fps_count++;

    const uint32_t cpu = 100u - lv_timer_get_idle();
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu32 " FPS\n%" PRIu32 "%% CPU", fps, cpu);
    // LVGL's label redraws on every rewrite, even with the same text, so the
    // label keeps the flush path busy once a scene has gone still.
    perf.label->set_text(text);
    perf.label->invalidate();
}

const char *perf_text() { return perf.label == nullptr ? "" : perf.label->text().c_str(); }

} // namespace standin

#if LV_USE_PERF_MONITOR
extern "C" uint32_t lv_refr_get_fps_avg(void)
{
    return standin::perf.fps_count == 0 ? 0 : standin::perf.fps_sum / standin::perf.fps_count;
}
#endif
