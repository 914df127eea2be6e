/*
 * Assembles the virtual board and keeps the one pointer through which current() and find() reach
 * it. Faults cut time into stretches: the SSI is brought up to each fault's moment and its bytes
 * are delivered before that fault takes hold. Queued bus stores are settled before a watcher is
 * set or a preset moves the clock.
 */
#include "board/board.h"

#include <cstdio>
#include <cstdlib>

#include "board/register_names.h"
#include "core/trace.h"

namespace sim {

namespace {
Board *current_board = nullptr;

[[noreturn]] void fatal(const char *what)
{
    std::fprintf(stderr, "sim: %s\n", what);
    std::abort();
}
} // namespace

Board::Board(const BoardConfig &config)
    : config_(config), faults_(config.faults), bus_(clock_, report_, config.access_ps),
      wiring_(config_, bus_, report_, faults_.in_force(), records_),
      records_(bus_, wiring_.ssi(), wiring_.panel())
{
    if (current_board)
        fatal("a second virtual board while one is current");
    current_board = this;
    bus_.set_observer(this, &RunControl::stop_flag());
    if (config.exact_polls)
        bus_.watch_every_access();
    bus_.trace().set_register_names(register_name);
    report_.set_before_finding([this] { wiring_.ssi().deliver(); });
    turn_on_due_faults();
    records_.set_recording(config.record);
    clock_.set_realtime(config.realtime);
}

Board::~Board()
{
    // The clock is torn down while find() still returns this board and all its members still
    // exist.
    clock_.tear_down();
    current_board = nullptr;
}

Board *Board::find() { return current_board; }

Board &Board::current()
{
    if (!current_board)
        fatal("register or OS access with no virtual board");
    return *current_board;
}

void Board::turn_on_due_faults()
{
    // Bytes before a fault's time see the board as it was.
    for (ScheduledFault f; faults_.take_due(now(), f);) {
        // With faults due at 200 and 300 ps and now at 500, the SSI stops at 200, then at 300;
        // settle() or before_access() takes it on to 500.
        wiring_.ssi().advance(f.from_ps);
        wiring_.ssi().deliver();
        if (faults_.turn_on(f.fault))
            wiring_.fault_on(f.fault, f.from_ps);
    }
    // Until the next fault, the SSI's accesses bring it up to time themselves.
    bus_.set_quiet_until(faults_.next_ps());
}

void Board::watch_panel(Panel::Watcher *watcher)
{
    bus_.settle();
    wiring_.panel().set_watcher(watcher);
    if (watcher)
        bus_.watch_every_access();
}

void Board::preset_initialised(uint64_t t_ps)
{
    bus_.settle();
    // A time already past leaves the clock alone, as the unsigned difference would wrap to a huge
    // sleep.
    if (t_ps > now())
        clock_.sleep(t_ps - now());
    wiring_.preset_initialised(now());
}

} // namespace sim
