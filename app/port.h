// Graphics port: the draw buffers and display driver the library renders
// into, the flush callback that streams each finished area to the panel, the
// tick thread, and the graphics start-up with the main loop.
#pragma once

#include <cstdint>

#include "lvgl.h"

// The library's display: a 224 x 280 window of the panel at column 8, row 32.
inline constexpr lv_coord_t PORT_HOR_RES = 224;
inline constexpr lv_coord_t PORT_VER_RES = 280;
inline constexpr uint16_t PORT_PANEL_X = 8;
inline constexpr uint16_t PORT_PANEL_Y = 32;
inline constexpr uint32_t PORT_BUF_PIXELS = uint32_t{PORT_HOR_RES} * PORT_VER_RES;

// The tick thread wakes every PORT_TICK_PERIOD_US and advances the library's
// clock by PORT_TICK_MS, however long the sleep really took.
inline constexpr unsigned PORT_TICK_PERIOD_US = 5000;
inline constexpr uint32_t PORT_TICK_MS = 5;
static_assert(PORT_TICK_PERIOD_US == PORT_TICK_MS * 1000,
              "each tick advances the clock by its period");
// The main loop's fixed sleep after each lv_timer_handler().
inline constexpr unsigned PORT_LOOP_SLEEP_US = 7500;

using PortFlushCb = void (*)(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p);

// After lv_init: registers the library's display, 224 x 280, rendering into
// the port's two whole-window buffers (4-byte aligned, so the SPI driver
// sends them in 32-bit frames), with `flush` taking each finished area
// (disp_flush on the board). Returns the display.
lv_disp_t *port_register_display(PortFlushCb flush);

// Flush callback: writes the area to the panel, offset into the window, and
// always hands the buffer back.
void disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p);

// Advances the library's clock by 5 ms every 5 ms, for ever.
void *tick_thread(void *arg);

// lv_init, the display with disp_flush, the demo picked by the first byte of `demo`
// ('m': music player, anything else: stress test), the tick thread, then
// lv_timer_handler every 7.5 ms for ever.
[[noreturn]] void graphics_main(const char *demo);
