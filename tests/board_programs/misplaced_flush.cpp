// A board program like quarnel whose flush callback draws every area one
// column right of its place: the board's flush check must see it through the
// emulated host's hook on disp_flush.
#include <cstdint>

#include <pthread.h>

#include "bringup.h"
#include "demos/lv_demos.h"
#include "lvgl.h"
#include "st7789.h"
#include "xplat.h"

namespace {
alignas(4) lv_color_t buf_1[224 * 280];
alignas(4) lv_color_t buf_2[224 * 280];
lv_disp_draw_buf_t draw_buf;
lv_disp_drv_t disp_drv;

void *ticks(void *)
{
    for (;;) {
        plat_usleep(5000);
        lv_tick_inc(5);
    }
}
} // namespace

void disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    ST7789_DrawImage(uint16_t(area->x1 + 9), uint16_t(area->y1 + 32),
                     uint16_t(area->x2 - area->x1 + 1), uint16_t(area->y2 - area->y1 + 1), color_p);
    lv_disp_flush_ready(drv);
}

int main()
{
    if (const int rc = quarnel_bringup())
        return rc;
    lv_init();
    lv_disp_draw_buf_init(&draw_buf, buf_1, buf_2, 224 * 280);
    lv_disp_drv_init(&disp_drv);
    disp_drv.flush_cb = disp_flush;
    disp_drv.draw_buf = &draw_buf;
    disp_drv.hor_res = 224;
    disp_drv.ver_res = 280;
    lv_disp_drv_register(&disp_drv);
    lv_demo_stress();
    pthread_t tid;
    plat_thread_create(&tid, ticks, nullptr);
    for (;;) {
        lv_timer_handler();
        plat_usleep(7500);
    }
}
