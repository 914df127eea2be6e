/*
 * Collects changed areas in the display's inv_areas list and, on a refresh pass, draws them and
 * sends them out. A pass joins overlapping entries, splits each remaining one into bands that fit
 * the draw buffer, has the three layers draw over each other there and passes the band to
 * flush_cb. While db.flushing is set no new band is begun; the rest goes back into the list for
 * the next pass.
 */
#include "refr.h"

#include <algorithm>

#include "disp.h"
#include "perf.h"

namespace standin {

void invalidate_area(const lv_area_t &area)
{
    Display &d = display();
    if (!d.registered)
        return;
    lv_disp_t &disp = d.disp;
    const lv_area_t scr = screen_area();
    lv_area_t a;
    if (!area_intersect(a, area, scr))
        return;
    if (disp.driver->full_refresh) {
        disp.inv_areas[0] = scr;
        disp.inv_p = 1;
        return;
    }
    // An area inside a waiting one adds nothing. The reverse, a waiting area inside the new one,
    // is left to join_areas.
    for (uint16_t i = 0; i < disp.inv_p; i++) {
        if (area_is_in(a, disp.inv_areas[i]))
            return;
    }
    if (disp.inv_p < LV_INV_BUF_SIZE) {
        disp.inv_areas[disp.inv_p++] = a;
    } else { // too many pieces: redraw everything
        disp.inv_areas[0] = scr;
        disp.inv_p = 1;
    }
}

namespace {

// Overlapping areas are merged where their union is smaller than the two.
void join_areas(lv_disp_t &disp)
{
    std::fill(std::begin(disp.inv_area_joined), std::end(disp.inv_area_joined), 0);
    for (uint16_t into = 0; into < disp.inv_p; into++) {
        if (disp.inv_area_joined[into])
            continue;
        for (uint16_t from = 0; from < disp.inv_p; from++) {
            if (from == into || disp.inv_area_joined[from])
                continue;
            lv_area_t common;
            if (!area_intersect(common, disp.inv_areas[into], disp.inv_areas[from]))
                continue;
            // Two 10 x 10 areas shifted by 5 in x join, as 15 x 10 = 150 is below 200; shifted by
            // 8 both ways they stay apart, as 18 x 18 = 324.
            const lv_area_t joined = area_join(disp.inv_areas[into], disp.inv_areas[from]);
            if (area_size(joined) <
                area_size(disp.inv_areas[into]) + area_size(disp.inv_areas[from])) {
                disp.inv_areas[into] = joined;
                disp.inv_area_joined[from] = 1;
            }
        }
    }
}

void flush(lv_disp_drv_t &drv, const lv_area_t &band, lv_color_t *buf)
{
    lv_disp_draw_buf_t &db = *drv.draw_buf;
    if (drv.flush_cb != nullptr) {
        // Set before the call, since flush_cb may report itself finished, which clears the flag,
        // before it returns.
        db.flushing = 1;
        db.flushing_last = db.last_area && db.last_part;
        const lv_area_t at{static_cast<lv_coord_t>(band.x1 + drv.offset_x),
                           static_cast<lv_coord_t>(band.y1 + drv.offset_y),
                           static_cast<lv_coord_t>(band.x2 + drv.offset_x),
                           static_cast<lv_coord_t>(band.y2 + drv.offset_y)};
        drv.flush_cb(&drv, &at, buf);
    }
    // With two buffers the next band goes into the other one; with one, buf_act stays.
    if (db.buf1 != nullptr && db.buf2 != nullptr)
        db.buf_act = db.buf_act == db.buf1 ? db.buf2 : db.buf1;
}

// Renders `a` in bands of as many rows as a buffer holds, each band from the
// start of the free buffer. Returns false when a buffer is still with
// flush_cb; `a` then keeps the rows not yet sent.
bool render_area(Display &d, lv_area_t &a, bool last_area, uint32_t &px)
{
    lv_disp_drv_t &drv = *d.disp.driver;
    lv_disp_draw_buf_t &db = *drv.draw_buf;
    // A buffer of 2400 pixels and an area 240 wide give 10 rows; an area 25 rows high then goes
    // out as 10, 10 and 5.
    const uint32_t rows = db.size / static_cast<uint32_t>(area_w(a));
    if (rows == 0) // a buffer narrower than the display cannot hold a row
        return true;
    while (a.y1 <= a.y2) {
        if (db.flushing)
            return false;
        const auto band_rows = static_cast<lv_coord_t>(std::min<uint32_t>(rows, area_h(a)));
        const lv_area_t band{a.x1, a.y1, a.x2, static_cast<lv_coord_t>(a.y1 + band_rows - 1)};
        auto *buf = static_cast<lv_color_t *>(db.buf_act);
        Canvas c{buf, band, band};
        d.screen.draw(c);
        d.top.draw(c);
        d.sys.draw(c);
        db.last_area = last_area;
        db.last_part = band.y2 == a.y2;
        px += area_size(band);
        a.y1 = static_cast<lv_coord_t>(band.y2 + 1);
        flush(drv, band, buf);
    }
    return true;
}

} // namespace

void refresh_pass()
{
    Display &d = display();
    lv_disp_t &disp = d.disp;
    const uint32_t start = lv_tick_get();
    uint32_t px = 0;

    join_areas(disp);
    // Found ahead of rendering, so the final area is flagged as such even when the entries after
    // it were merged away.
    int last = -1;
    for (uint16_t i = 0; i < disp.inv_p; i++) {
        if (!disp.inv_area_joined[i])
            last = i;
    }
    // What a stalled flush leaves over waits for the next pass.
    lv_area_t left[LV_INV_BUF_SIZE];
    uint16_t left_n = 0;
    bool stalled = false;
    for (uint16_t i = 0; i < disp.inv_p; i++) {
        if (disp.inv_area_joined[i])
            continue;
        lv_area_t a = disp.inv_areas[i];
        if (!stalled)
            stalled = !render_area(d, a, i == last, px);
        // The stalled area keeps its unsent rows; those after it are kept whole.
        if (stalled)
            left[left_n++] = a;
    }
    std::copy(left, left + left_n, disp.inv_areas);
    disp.inv_p = left_n;
    std::fill(std::begin(disp.inv_area_joined), std::end(disp.inv_area_joined), 0);

    const uint32_t elapsed = lv_tick_elaps(start);
    if (px > 0 && disp.driver->monitor_cb != nullptr)
        disp.driver->monitor_cb(disp.driver, elapsed, px);
    // Runs after the list is rewritten: the label marks its own area in here, and resetting inv_p
    // afterwards would lose that mark.
    perf_after_pass(elapsed, px);
}

} // namespace standin
