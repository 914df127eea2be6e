// Stress scene: every 50 ms boxes of odd and even sizes are created, moved
// and deleted; every few seconds the screen is replaced by a new one. A
// one-pixel beacon blinks in the header.
#include <cstdio>
#include <deque>
#include <memory>

#include "demos/lv_demos.h"
#include "disp.h"
#include "lcg.h"
#include "timer.h"

namespace standin {
namespace {

constexpr uint32_t STEP_PERIOD = 50;
// 80 steps of 50 ms give each screen about 4 s.
constexpr uint32_t STEPS_PER_SCREEN = 80;
constexpr size_t MAX_BOXES = 16;
constexpr lv_coord_t HEADER_H = 18;

constexpr uint32_t PALETTE[] = {0xF44336, 0xE91E63, 0x9C27B0, 0x3F51B5, 0x03A9F4,
                                0x009688, 0x8BC34A, 0xFFC107, 0xFF5722};
constexpr uint32_t BACKGROUNDS[] = {0xECEFF1, 0xFFF8E1, 0xE8F5E9, 0xE3F2FD};

// A box, its optional label and their speed in pixels per step. The screen layer holds the
// objects, so an entry must go when they are removed or the screen is cleared.
struct Mover {
    Box *box;
    Label *label; // or null
    lv_coord_t vx;
    lv_coord_t vy;
};

struct Stress {
    Layer &scr = display().screen;
    lv_coord_t w = 224;
    lv_coord_t h = 280;
    // A fixed seed, so each start of the demo draws the same sequence of boxes.
    Lcg rng{0x51BE55u};
    // Oldest first: run_step() adds at the back and removes from the front.
    std::deque<Mover> movers;
    uint32_t step = 0;
    uint32_t created = 0;
    uint32_t screens = 0;
    Label *counter = nullptr;
    Box *beacon = nullptr;
    Box *progress = nullptr;
};

// The movers point at objects of the old screen and are forgotten along with it. The counter,
// beacon and progress pointers are set anew, so nothing may use them between the clear and the end
// of this function. The step count carries on across screens.
void new_screen(Stress &s)
{
    s.movers.clear();
    s.scr.clear(lv_color_hex(BACKGROUNDS[s.screens % std::size(BACKGROUNDS)]), 255);
    s.screens++;
    s.scr.add<Box>(lv_area_t{0, 0, static_cast<lv_coord_t>(s.w - 1), HEADER_H - 1},
                   lv_color_hex(0x263238));
    s.scr.add<Label>(6, 5, "STRESS", lv_color_hex(0xFFFFFF));
    s.counter = &s.scr.add<Label>(static_cast<lv_coord_t>(s.w - 6), 5, "#0", lv_color_hex(0xB0BEC5),
                                  1, TextAlign::right);
    s.beacon = &s.scr.add<Box>(area_make(static_cast<lv_coord_t>(s.w / 2), 8, 1, 1),
                               lv_color_hex(0xFFFFFF));
    s.progress = &s.scr.add<Box>(area_make(8, static_cast<lv_coord_t>(s.h - 7), 1, 4),
                                 lv_color_hex(0x607D8B), 1);
}

void add_box(Stress &s)
{
    const auto bw = static_cast<lv_coord_t>(s.rng.range(5, 61));
    const auto bh = static_cast<lv_coord_t>(s.rng.range(5, 61));
    // The upper limits keep the whole box on the display, and the lower limit for y keeps it below
    // the header, which move_box() relies on.
    const auto x = static_cast<lv_coord_t>(s.rng.range(0, s.w - bw));
    const auto y = static_cast<lv_coord_t>(s.rng.range(HEADER_H, s.h - bh));
    const lv_color_t color = lv_color_hex(PALETTE[s.rng.range(0, std::size(PALETTE) - 1)]);
    const auto radius = static_cast<lv_coord_t>(s.rng.range(0, 2) == 0 ? 0 : s.rng.range(2, 10));
    Mover m{};
    m.box = &s.scr.add<Box>(area_make(x, y, bw, bh), color, radius);
    m.vx = static_cast<lv_coord_t>(s.rng.range(1, 4) * (s.rng.range(0, 1) ? 1 : -1));
    m.vy = static_cast<lv_coord_t>(s.rng.range(1, 4) * (s.rng.range(0, 1) ? 1 : -1));
    s.created++;
    // Every third box gets a label, provided it is large enough to hold the text.
    if (s.created % 3 == 0 && bw >= 24 && bh >= 14) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "B%u", static_cast<unsigned>(s.created % 1000));
        m.label = &s.scr.add<Label>(static_cast<lv_coord_t>(x + 3), static_cast<lv_coord_t>(y + 3),
                                    buf, lv_color_hex(0xFFFFFF));
    }
    s.movers.push_back(m);
}

// Moves a box one step and reverses it at the display's edges and the header. Both coordinates are
// worked out before set_pos(), since `a` refers to the box's own area.
void move_box(Stress &s, Mover &m)
{
    const lv_area_t &a = m.box->area();
    auto x = static_cast<lv_coord_t>(a.x1 + m.vx);
    auto y = static_cast<lv_coord_t>(a.y1 + m.vy);
    // The step is tried first and turned round if it would leave the display: at width 224, a
    // right edge at 222 moving by 3 would reach 225, so the box goes back to 219 instead.
    if (x < 0 || a.x2 + m.vx >= s.w) {
        m.vx = static_cast<lv_coord_t>(-m.vx);
        x = static_cast<lv_coord_t>(a.x1 + m.vx);
    }
    if (y < HEADER_H || a.y2 + m.vy >= s.h) {
        m.vy = static_cast<lv_coord_t>(-m.vy);
        y = static_cast<lv_coord_t>(a.y1 + m.vy);
    }
    m.box->set_pos(x, y);
    if (m.label != nullptr)
        m.label->set_pos(static_cast<lv_coord_t>(x + 3), static_cast<lv_coord_t>(y + 3));
}

void run_step(Stress &s)
{
    s.step++;
    // Done first, because the lines below write to the widgets of the current screen.
    if (s.step % STEPS_PER_SCREEN == 0)
        new_screen(s);

    char buf[16];
    std::snprintf(buf, sizeof buf, "#%u", static_cast<unsigned>(s.step));
    s.counter->set_text(buf);
    // Changes every 5 steps, or 250 ms, between yellow and the header's own colour, in which the
    // pixel disappears.
    s.beacon->set_color(lv_color_hex(s.step / 5 % 2 ? 0xFFEB3B : 0x263238));
    // Grows from 1 pixel as the screen ages: at width 224, step 40 of 80 gives 1 + 207 * 40 / 80 =
    // 104.
    const auto len =
        static_cast<lv_coord_t>(1 + (s.w - 17) * (s.step % STEPS_PER_SCREEN) / STEPS_PER_SCREEN);
    s.progress->set_area(area_make(8, static_cast<lv_coord_t>(s.h - 7), len, 4));

    for (Mover &m : s.movers)
        move_box(s, m);
    add_box(s);
    // The new box is already in the list, so it holds 17 for a moment and 16 afterwards. `old`
    // refers to the front entry, so both objects must be removed before it is popped.
    if (s.movers.size() > MAX_BOXES) {
        const Mover &old = s.movers.front();
        if (old.label != nullptr)
            s.scr.remove(*old.label);
        s.scr.remove(*old.box);
        s.movers.pop_front();
    }
}

} // namespace
} // namespace standin

extern "C" void lv_demo_stress(void)
{
    using namespace standin;
    auto s = std::make_shared<Stress>();
    if (const lv_disp_t *d = lv_disp_get_default()) {
        s->w = d->driver->hor_res;
        s->h = d->driver->ver_res;
    }
    new_screen(*s);
    timer_create(STEP_PERIOD, [s] { run_step(*s); });
}
