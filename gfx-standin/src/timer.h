// Library time and timers: time moves only through lv_tick_inc; a timer is
// due once its period has elapsed since it last ran.
#pragma once

#include <cstdint>
#include <functional>

#include "lvgl.h"

struct _lv_timer_t {
    uint32_t period;
    uint32_t last_run;
    std::function<void()> cb;
};

namespace standin {

// Newest first, as the library runs them.
lv_timer_t *timer_create(uint32_t period, std::function<void()> cb);
// Drops every timer and zeroes the clock and the load measurement.
void timers_reset();

} // namespace standin
