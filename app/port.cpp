#include "port.h"

#include <cstdio>

#include <pthread.h>

#include "demos/lv_demos.h"
#include "xplat.h"
#include "st7789.h"

namespace {
alignas(4) lv_color_t buf_1[PORT_BUF_PIXELS];
alignas(4) lv_color_t buf_2[PORT_BUF_PIXELS];
lv_disp_draw_buf_t draw_buf;
lv_disp_drv_t disp_drv;
} // namespace

static_assert(sizeof(lv_color_t) == 2, "the panel takes 16-bit pixels as they lie in memory");

void disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    // Panel coordinates are unsigned 16-bit; the library clips every area to
    // the window, so the rectangle always lies inside the panel.
    const auto x = static_cast<uint16_t>(area->x1 + PORT_PANEL_X);
    const auto y = static_cast<uint16_t>(area->y1 + PORT_PANEL_Y);
    const auto w = static_cast<uint16_t>(area->x2 - area->x1 + 1);
    const auto h = static_cast<uint16_t>(area->y2 - area->y1 + 1);
    // The pixels already lie high byte first, as the panel takes them.
    ST7789_DrawImage(x, y, w, h, color_p);
    // Also after a refused rectangle: the library must never wait for a buffer.
    lv_disp_flush_ready(drv);
}

lv_disp_t *port_register_display(PortFlushCb flush)
{
    lv_disp_draw_buf_init(&draw_buf, buf_1, buf_2, PORT_BUF_PIXELS);
    lv_disp_drv_init(&disp_drv);
    disp_drv.flush_cb = flush;
    disp_drv.draw_buf = &draw_buf;
    disp_drv.hor_res = PORT_HOR_RES;
    disp_drv.ver_res = PORT_VER_RES;
    return lv_disp_drv_register(&disp_drv);
}

void *tick_thread(void *)
{
    for (;;) {
        plat_usleep(PORT_TICK_PERIOD_US);
        lv_tick_inc(PORT_TICK_MS);
    }
}

void graphics_main(const char *demo)
{
    lv_init();
    port_register_display(disp_flush);

    if (demo[0] == 'm')
        lv_demo_music();
    else
        lv_demo_stress();

    pthread_t tid;
    plat_thread_create(&tid, tick_thread, nullptr);
    puts("lvgl init");

    for (;;) {
        lv_timer_handler();
        plat_usleep(PORT_LOOP_SLEEP_US);
    }
}
