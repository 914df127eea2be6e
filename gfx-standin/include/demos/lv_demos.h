/*
 * The two demos of the stand-in graphics core. Each builds its scene on the
 * default display and its timers, and returns; the scene then runs inside
 * lv_timer_handler().
 */
#ifndef LV_DEMOS_H
#define LV_DEMOS_H

#include "../lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_demo_music(void);
void lv_demo_stress(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LV_DEMOS_H */
