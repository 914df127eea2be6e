/*
 * LVGL 8.2 configuration for quarnel: a 224 x 280 window of an ST7789 panel on
 * a little-endian MIPS32 board, fed over SPI, running the music or the stress
 * demo. The stand-in graphics core reads the same header.
 *
 * Options not set here keep LVGL 8.2's own defaults (src/lv_conf_internal.h);
 * nothing in the program depends on them.
 */
#ifndef LV_CONF_H
#define LV_CONF_H

#include <stdint.h>
#include <stdlib.h> /* abort() in LV_ASSERT_HANDLER */

/*---------------------------------------------------------------------------
 * Colour
 *-------------------------------------------------------------------------*/

/* RGB565, two bytes per pixel in the draw buffers. */
#define LV_COLOR_DEPTH 16
/* High byte first in memory: the order the panel takes pixels off the SPI
 * bus, so a rendered area goes to the panel driver untouched. */
#define LV_COLOR_16_SWAP 1
/* Screens are opaque. */
#define LV_COLOR_SCREEN_TRANSP 0
/* Blending rounds to nearest. */
#define LV_COLOR_MIX_ROUND_OFS 128
/* Pure green: bytes 0x07, 0xE0 in the swapped pixel form. */
#define LV_COLOR_CHROMA_KEY lv_color_hex(0x00ff00)

/*---------------------------------------------------------------------------
 * Memory: every allocation goes to the process heap, no built-in pool
 *-------------------------------------------------------------------------*/

#define LV_MEM_CUSTOM 1
#define LV_MEM_CUSTOM_INCLUDE <stdlib.h>
#define LV_MEM_CUSTOM_ALLOC malloc
#define LV_MEM_CUSTOM_FREE free
#define LV_MEM_CUSTOM_REALLOC realloc

/* Temporary buffers the renderer may hold at once. */
#define LV_MEM_BUF_MAX_NUM 16
/* The library's own lv_memcpy and lv_memset. */
#define LV_MEMCPY_MEMSET_STD 0

/*---------------------------------------------------------------------------
 * HAL
 *-------------------------------------------------------------------------*/

/* Refresh and animation period in ms; caps the frame rate at 1000 / 15 = 66. */
#define LV_DISP_DEF_REFR_PERIOD 15
/* No input device is registered. */
#define LV_INDEV_DEF_READ_PERIOD 15
/* Time comes only from lv_tick_inc(5), called by the tick thread every 5 ms. */
#define LV_TICK_CUSTOM 0
/* Density of the panel: scales every size given in density-independent units. */
#define LV_DPI_DEF 72

/*---------------------------------------------------------------------------
 * Drawing: all in software, no GPU back end
 *-------------------------------------------------------------------------*/

/* Rounded corners, shadows, gradients, arcs, masks and image zoom. */
#define LV_DRAW_COMPLEX 1
#define LV_SHADOW_CACHE_SIZE 0
#define LV_CIRCLE_CACHE_SIZE 4
#define LV_IMG_CACHE_DEF_SIZE 0
#define LV_GRADIENT_MAX_STOPS 2
#define LV_GRAD_CACHE_DEF_SIZE 0
#define LV_DITHER_GRADIENT 0
/* Only software rotation uses it; the display is not rotated. */
#define LV_DISP_ROT_MAX_BUF (10 * 1024)

/*---------------------------------------------------------------------------
 * Logging: off, the library prints nothing
 *-------------------------------------------------------------------------*/

#define LV_USE_LOG 0

/*---------------------------------------------------------------------------
 * Asserts
 *-------------------------------------------------------------------------*/

#define LV_USE_ASSERT_NULL 0
#define LV_USE_ASSERT_MALLOC 0
#define LV_USE_ASSERT_STYLE 0
#define LV_USE_ASSERT_MEM_INTEGRITY 0
#define LV_USE_ASSERT_OBJ 0

/* Still reachable: the renderer's temporary-buffer pool (all buffers taken,
 * or no memory to enlarge one). On the board a silent spin would look like a
 * frozen panel; one line on stderr and abort() names the place and leaves a
 * core to look at. */
#define LV_ASSERT_HANDLER_INCLUDE <stdio.h>
#define LV_ASSERT_HANDLER                                                                          \
    {                                                                                              \
        fprintf(stderr, "lvgl: assertion failed at %s:%d\n", __FILE__, __LINE__);                  \
        abort();                                                                                   \
    }

/*---------------------------------------------------------------------------
 * Others
 *-------------------------------------------------------------------------*/

/* Frame rate and processor load on the system layer, over every screen. */
#define LV_USE_PERF_MONITOR 1
#define LV_USE_PERF_MONITOR_POS LV_ALIGN_BOTTOM_RIGHT
#define LV_USE_MEM_MONITOR 0
#define LV_USE_REFR_DEBUG 0
#define LV_SPRINTF_CUSTOM 0
#define LV_SPRINTF_USE_FLOAT 0
#define LV_USE_USER_DATA 1
#define LV_ENABLE_GC 0

/*---------------------------------------------------------------------------
 * Compiler
 *-------------------------------------------------------------------------*/

/* The SoC runs little-endian. */
#define LV_BIG_ENDIAN_SYSTEM 0
/* 16-bit coordinates. */
#define LV_USE_LARGE_COORD 0

/*---------------------------------------------------------------------------
 * Fonts: Montserrat 12, 14 and 16 only
 *-------------------------------------------------------------------------*/

#define LV_FONT_MONTSERRAT_12 1
#define LV_FONT_MONTSERRAT_14 1
#define LV_FONT_MONTSERRAT_16 1
#define LV_FONT_DEFAULT &lv_font_montserrat_14
#define LV_FONT_FMT_TXT_LARGE 0
#define LV_USE_FONT_COMPRESSED 0
#define LV_USE_FONT_SUBPX 0

/*---------------------------------------------------------------------------
 * Text
 *-------------------------------------------------------------------------*/

#define LV_TXT_ENC LV_TXT_ENC_UTF8
#define LV_TXT_BREAK_CHARS " ,.;:-_"
#define LV_TXT_LINE_BREAK_LONG_LEN 0
#define LV_TXT_COLOR_CMD "#"
#define LV_USE_BIDI 0
#define LV_USE_ARABIC_PERSIAN_CHARS 0

/*---------------------------------------------------------------------------
 * Widgets
 *-------------------------------------------------------------------------*/

#define LV_USE_ARC 1
#define LV_USE_BAR 1
#define LV_USE_BTN 1
#define LV_USE_BTNMATRIX 1
#define LV_USE_CHECKBOX 1
#define LV_USE_DROPDOWN 1
#define LV_USE_IMG 1
#define LV_USE_LABEL 1
#define LV_LABEL_TEXT_SELECTION 1
#define LV_LABEL_LONG_TXT_HINT 1
#define LV_USE_LINE 1
#define LV_USE_ROLLER 1
#define LV_ROLLER_INF_PAGES 7
#define LV_USE_SLIDER 1
#define LV_USE_SWITCH 1
#define LV_USE_TEXTAREA 1
#define LV_TEXTAREA_DEF_PWD_SHOW_TIME 1500
#define LV_USE_TABLE 1

/*---------------------------------------------------------------------------
 * Extra widgets
 *-------------------------------------------------------------------------*/

#define LV_USE_CALENDAR 1
/* Weeks start on Sunday. */
#define LV_CALENDAR_WEEK_STARTS_MONDAY 0
#define LV_USE_CALENDAR_HEADER_ARROW 1
#define LV_USE_CALENDAR_HEADER_DROPDOWN 1
#define LV_USE_CHART 1
#define LV_USE_COLORWHEEL 1
#define LV_USE_IMGBTN 1
#define LV_USE_KEYBOARD 1
#define LV_USE_LED 1
#define LV_USE_LIST 1
#define LV_USE_MENU 1
#define LV_USE_METER 1
#define LV_USE_MSGBOX 1
#define LV_USE_SPINBOX 1
#define LV_USE_SPINNER 1
#define LV_USE_TABVIEW 1
#define LV_USE_TILEVIEW 1
#define LV_USE_WIN 1

/*---------------------------------------------------------------------------
 * Themes
 *-------------------------------------------------------------------------*/

#define LV_USE_THEME_DEFAULT 1
/* Light mode. */
#define LV_THEME_DEFAULT_DARK 0
/* Pressed buttons, knobs and checkboxes grow by 3 units: 1 px at 72 dpi. */
#define LV_THEME_DEFAULT_GROW 1
#define LV_THEME_DEFAULT_TRANSITION_TIME 80

/*---------------------------------------------------------------------------
 * Layouts
 *-------------------------------------------------------------------------*/

#define LV_USE_FLEX 1
#define LV_USE_GRID 1

/*---------------------------------------------------------------------------
 * Integrations with other libraries: none
 *-------------------------------------------------------------------------*/

#define LV_USE_PNG 0
#define LV_USE_BMP 0
#define LV_USE_SJPG 0
#define LV_USE_GIF 0
#define LV_USE_QRCODE 0
#define LV_USE_FREETYPE 0
#define LV_USE_RLOTTIE 0
#define LV_USE_FFMPEG 0
#define LV_USE_SNAPSHOT 0
#define LV_USE_MONKEY 0

/*---------------------------------------------------------------------------
 * Demos: music player and stress test
 *-------------------------------------------------------------------------*/

#define LV_USE_DEMO_WIDGETS 0
#define LV_USE_DEMO_KEYPAD_AND_ENCODER 0
#define LV_USE_DEMO_BENCHMARK 0
#define LV_USE_DEMO_STRESS 1
#define LV_USE_DEMO_MUSIC 1
/* The tall single-column, normal-size player... */
#define LV_DEMO_MUSIC_SQUARE 0
#define LV_DEMO_MUSIC_LANDSCAPE 0
#define LV_DEMO_MUSIC_ROUND 0
#define LV_DEMO_MUSIC_LARGE 0
/* ...that plays itself and ends on a frame-rate summary. */
#define LV_DEMO_MUSIC_AUTO_PLAY 1

#endif /* LV_CONF_H */
