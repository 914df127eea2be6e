/*
 * Keeps instruction counts per thread and the time at which a computing main thread counts as
 * hung. The host fetches its thread's counts with running() and charges them; passes the poll
 * watch skips are added here without touching the clock.
 */
#include "board/cpu_meter.h"

#include <string>

#include "board/board.h"
#include "core/report.h"

namespace sim {

CpuMeter::CpuMeter(Board &board)
    : board_(board), clock_(board.clock()), model_(board.config().cpu),
      realtime_(board.config().realtime)
{
    board.bus().space_stores(on());
}

CpuMeter::Counts &CpuMeter::running()
{
    // The run's end is known once the program runs.
    const uint64_t end = board_.run().deadline();
    gives_up_ = end == UINT64_MAX ? UINT64_MAX : end + board_.config().hang_after_ps;
    const size_t id = size_t(clock_.self());
    // Ids may first turn up out of order, so gaps are filled. Each Counts has its own allocation,
    // and the host's pointer survives the vector's growth.
    while (id >= threads_.size())
        threads_.push_back(std::make_unique<Counts>());
    threads_[id]->main = id == 0;
    return *threads_[id];
}

void CpuMeter::gave_up()
{
    board_.run().program_hung("the main thread computed on for the hang span past the run's end at t=" +
                              format_seconds(board_.run().deadline()) + " s without a sleep");
}

uint64_t CpuMeter::pass_ps()
{
    const int id = clock_.self();
    return id >= 0 && size_t(id) < threads_.size() ? model_.ps(threads_[size_t(id)]->pass) : 0;
}

void CpuMeter::skipped_passes(uint64_t n, uint64_t first_ps, uint64_t step)
{
    Counts &c = running();
    c.retired += n * c.pass;
    // Moved along with retired, or the next at_access() would take the skipped passes for part of
    // one pass.
    c.at_access = c.retired;
    instructions_ += n * c.pass;
    if (skip_listener_)
        skip_listener_(n, first_ps, step);
}

} // namespace sim
