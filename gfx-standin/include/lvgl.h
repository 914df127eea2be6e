/*
 * Stand-in graphics core: the subset of the LVGL 8.2 API that quarnel's port
 * calls, with the records it touches laid out under LVGL's names and types,
 * so the same port source builds against either core. Configured by
 * lv_conf.h like the real library.
 */
#ifndef LVGL_H
#define LVGL_H

#include <stddef.h>
#include <stdint.h>

#include "lv_conf.h"

/* The API level this core stands in for. */
#define LVGL_VERSION_MAJOR 8
#define LVGL_VERSION_MINOR 2
#define LVGL_VERSION_PATCH 0

#ifndef LV_DISP_DEF_REFR_PERIOD
#define LV_DISP_DEF_REFR_PERIOD 30
#endif
#ifndef LV_DPI_DEF
#define LV_DPI_DEF 130
#endif
#ifndef LV_COLOR_16_SWAP
#define LV_COLOR_16_SWAP 0
#endif
#ifndef LV_COLOR_SCREEN_TRANSP
#define LV_COLOR_SCREEN_TRANSP 0
#endif
#ifndef LV_USE_PERF_MONITOR
#define LV_USE_PERF_MONITOR 0
#endif
#ifndef LV_USE_USER_DATA
#define LV_USE_USER_DATA 1
#endif
#ifndef LV_COLOR_CHROMA_KEY
#define LV_COLOR_CHROMA_KEY lv_color_hex(0x00ff00)
#endif

#if defined(LV_COLOR_DEPTH) && LV_COLOR_DEPTH != 16
#error "the stand-in graphics core renders RGB565 only (LV_COLOR_DEPTH 16)"
#endif

/* Invalidated areas a display keeps before it falls back to a full redraw. */
#define LV_INV_BUF_SIZE 32

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t lv_coord_t;
typedef uint8_t lv_opa_t;

/* RGB565; with LV_COLOR_16_SWAP the two bytes are swapped, so on a
 * little-endian machine each pixel lies high byte first in memory. */
typedef union {
    struct {
#if LV_COLOR_16_SWAP == 0
        uint16_t blue : 5;
        uint16_t green : 6;
        uint16_t red : 5;
#else
        uint16_t green_h : 3;
        uint16_t red : 5;
        uint16_t blue : 5;
        uint16_t green_l : 3;
#endif
    } ch;
    uint16_t full;
} lv_color16_t;
typedef lv_color16_t lv_color_t;

/* Both corners inclusive. */
typedef struct {
    lv_coord_t x1;
    lv_coord_t y1;
    lv_coord_t x2;
    lv_coord_t y2;
} lv_area_t;

typedef struct _lv_timer_t lv_timer_t;

typedef struct _lv_disp_draw_buf_t {
    void *buf1;
    void *buf2;

    /* Kept by the library. */
    void *buf_act;         /* the buffer the next area is rendered into */
    uint32_t size;         /* pixels per buffer */
    volatile int flushing; /* a buffer is with flush_cb until lv_disp_flush_ready */
    volatile int flushing_last;
    volatile uint32_t last_area : 1;
    volatile uint32_t last_part : 1;
} lv_disp_draw_buf_t;

typedef struct _lv_disp_drv_t {
    lv_coord_t hor_res;
    lv_coord_t ver_res;
    lv_coord_t offset_x; /* added to every area handed to flush_cb */
    lv_coord_t offset_y;

    lv_disp_draw_buf_t *draw_buf;

    uint32_t full_refresh : 1;
    uint32_t antialiasing : 1;
    uint32_t screen_transp : 1;
    uint32_t dpi : 10;

    /* Writes the rendered area to the panel; lv_disp_flush_ready() hands the
     * buffer back. */
    void (*flush_cb)(struct _lv_disp_drv_t *disp_drv, const lv_area_t *area, lv_color_t *color_p);
    /* Called after every refresh pass that rendered something. */
    void (*monitor_cb)(struct _lv_disp_drv_t *disp_drv, uint32_t time, uint32_t px);

    lv_color_t color_chroma_key;

#if LV_USE_USER_DATA
    void *user_data;
#endif
} lv_disp_drv_t;

typedef struct _lv_disp_t {
    struct _lv_disp_drv_t *driver; /* the caller's record, not a copy */
    lv_timer_t *refr_timer;

    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint16_t inv_p;
} lv_disp_t;

static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b)
{
    const uint16_t v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    lv_color_t c;
#if LV_COLOR_16_SWAP
    c.full = (uint16_t)((v >> 8) | (v << 8));
#else
    c.full = v;
#endif
    return c;
}

static inline lv_color_t lv_color_hex(uint32_t c)
{
    return lv_color_make((uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c);
}

/* Starts the library from scratch. The stand-in may be started again (tests
 * do); that drops the display, the timers and the demo. */
void lv_init(void);

void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);

/* Runs every due timer; returns the ms until the next one is due. */
uint32_t lv_timer_handler(void);
/* Share of the last measuring window spent outside lv_timer_handler, 0-100. */
uint8_t lv_timer_get_idle(void);

void lv_disp_draw_buf_init(lv_disp_draw_buf_t *draw_buf, void *buf1, void *buf2,
                           uint32_t size_in_px_cnt);
void lv_disp_drv_init(lv_disp_drv_t *driver);
/* Only its pointer is kept. The stand-in drives one display: a second
 * registration yields NULL. */
lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver);
void lv_disp_flush_ready(lv_disp_drv_t *disp_drv);

/* Read-only views of the display; NULL means the default display. */
lv_disp_t *lv_disp_get_default(void);
lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp);
lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp);

#if LV_USE_PERF_MONITOR
/* Mean of the frame rates the performance label has shown. */
uint32_t lv_refr_get_fps_avg(void);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LVGL_H */
