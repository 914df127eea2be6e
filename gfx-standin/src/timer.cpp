#include "timer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The tick thread advances it while the main thread reads it.
std::atomic<uint32_t> sys_time{0};

std::vector<std::unique_ptr<lv_timer_t>> timers;

// Processor load: time spent inside lv_timer_handler over windows of at
// least this many ms.
constexpr uint32_t IDLE_MEAS_PERIOD = 500;
uint32_t idle_period_start = 0;
uint32_t busy_time = 0;
uint8_t idle_last = 0;
bool handler_running = false;

} // namespace

namespace standin {

lv_timer_t *timer_create(uint32_t period, std::function<void()> cb)
{
    auto t = std::make_unique<lv_timer_t>(lv_timer_t{period, lv_tick_get(), std::move(cb)});
    lv_timer_t *raw = t.get();
    timers.insert(timers.begin(), std::move(t));
    return raw;
}

void timers_reset()
{
    timers.clear();
    sys_time = 0;
    idle_period_start = 0;
    busy_time = 0;
    idle_last = 0;
    handler_running = false;
}

} // namespace standin

extern "C" {

void lv_tick_inc(uint32_t tick_period) { sys_time.fetch_add(tick_period); }

uint32_t lv_tick_get(void) { return sys_time.load(); }

uint32_t lv_tick_elaps(uint32_t prev_tick) { return lv_tick_get() - prev_tick; }

uint32_t lv_timer_handler(void)
{
    if (handler_running) // called again from inside a timer or flush_cb
        return 1;
    handler_running = true;

    const uint32_t handler_start = lv_tick_get();
    // A timer created by a callback waits for the next call.
    std::vector<lv_timer_t *> order;
    order.reserve(timers.size());
    for (const auto &t : timers)
        order.push_back(t.get());
    for (lv_timer_t *t : order) {
        if (lv_tick_elaps(t->last_run) >= t->period) {
            t->last_run = lv_tick_get();
            t->cb();
        }
    }

    uint32_t till_next = UINT32_MAX;
    for (const auto &t : timers) {
        const uint32_t elapsed = lv_tick_elaps(t->last_run);
        const uint32_t remaining = elapsed >= t->period ? 0 : t->period - elapsed;
        if (remaining < till_next)
            till_next = remaining;
    }

    busy_time += lv_tick_elaps(handler_start);
    const uint32_t window = lv_tick_elaps(idle_period_start);
    if (window >= IDLE_MEAS_PERIOD) {
        const uint32_t busy_pct = busy_time * 100 / window;
        idle_last = static_cast<uint8_t>(busy_pct > 100 ? 0 : 100 - busy_pct);
        busy_time = 0;
        idle_period_start = lv_tick_get();
    }

    handler_running = false;
    return till_next;
}

uint8_t lv_timer_get_idle(void) { return idle_last; }

} // extern "C"
