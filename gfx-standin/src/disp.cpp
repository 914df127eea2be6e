/*
 * Keeps the one display record and the calls that set it up, reset it and answer questions about
 * it. Registration links the caller's driver, starts the refresh timer and marks the whole screen
 * for drawing; until then the display counts as absent, and queries give zero, null or an empty
 * area. The driver and its draw buffer stay the caller's and must remain valid while registered.
 */
#include "disp.h"

#include "perf.h"
#include "refr.h"
#include "timer.h"

namespace standin {

Display &display()
{
    static Display d;
    return d;
}

void display_reset()
{
    Display &d = display();
    d.registered = false; // nothing below marks areas any more
    d.screen.clear(lv_color_hex(0xFFFFFF), 255);
    d.top.clear(lv_color_hex(0x000000), 0);
    d.top.set_opa(255);
    d.sys.clear(lv_color_hex(0x000000), 0);
    d.disp = lv_disp_t{};
}

lv_area_t screen_area()
{
    const Display &d = display();
    // The right edge lies left of the left one, so this area overlaps nothing.
    if (!d.registered)
        return {0, 0, -1, -1};
    return {0, 0, static_cast<lv_coord_t>(d.disp.driver->hor_res - 1),
            static_cast<lv_coord_t>(d.disp.driver->ver_res - 1)};
}

} // namespace standin

using namespace standin;

extern "C" {

void lv_init(void)
{
    timers_reset(); // first: the demos' timers own their state
    display_reset();
    perf_reset();
}

void lv_disp_draw_buf_init(lv_disp_draw_buf_t *draw_buf, void *buf1, void *buf2,
                           uint32_t size_in_px_cnt)
{
    *draw_buf = lv_disp_draw_buf_t{};
    draw_buf->buf1 = buf1;
    draw_buf->buf2 = buf2;
    draw_buf->buf_act = buf1;
    draw_buf->size = size_in_px_cnt;
}

void lv_disp_drv_init(lv_disp_drv_t *driver)
{
    *driver = lv_disp_drv_t{};
    driver->hor_res = 320;
    driver->ver_res = 240;
    driver->antialiasing = 1;
    driver->screen_transp = LV_COLOR_SCREEN_TRANSP;
    driver->dpi = LV_DPI_DEF;
    driver->color_chroma_key = LV_COLOR_CHROMA_KEY;
}

lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver)
{
    Display &d = display();
    // Every condition is checked before anything changes, so a refused call leaves an existing
    // display as it was.
    if (d.registered || driver == nullptr || driver->draw_buf == nullptr ||
        driver->draw_buf->buf1 == nullptr || driver->hor_res <= 0 || driver->ver_res <= 0)
        return nullptr;
    d.disp = lv_disp_t{};
    d.disp.driver = driver;
    // Must be set before the invalidation below, since screen_area() is empty until then.
    d.registered = true;
    d.disp.refr_timer = timer_create(LV_DISP_DEF_REFR_PERIOD, refresh_pass);
    invalidate_area(screen_area());
    return &d.disp;
}

void lv_disp_flush_ready(lv_disp_drv_t *disp_drv)
{
    // Gives the buffer back to the renderer, so flush_cb's side must have finished reading it.
    disp_drv->draw_buf->flushing = 0;
    disp_drv->draw_buf->flushing_last = 0;
}

lv_disp_t *lv_disp_get_default(void)
{
    Display &d = display();
    return d.registered ? &d.disp : nullptr;
}

lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp)
{
    if (disp == nullptr)
        disp = lv_disp_get_default();
    return disp == nullptr ? 0 : disp->driver->hor_res;
}

lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp)
{
    if (disp == nullptr)
        disp = lv_disp_get_default();
    return disp == nullptr ? 0 : disp->driver->ver_res;
}

lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp)
{
    if (disp == nullptr)
        disp = lv_disp_get_default();
    return disp == nullptr ? nullptr : disp->driver->draw_buf;
}

} // extern "C"
