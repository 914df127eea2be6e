#include "board/cpu_meter.h"

#include <string>

#include "board/board.h"
#include "core/report.h"

namespace sim {

CpuMeter::CpuMeter(Board &board) : board_(board), model_(board.config().cpu) {}

CpuMeter::PerThread &CpuMeter::self()
{
    const size_t id = size_t(board_.clock().self());
    if (id >= threads_.size())
        threads_.resize(id + 1);
    return threads_[id];
}

const CpuMeter::PerThread *CpuMeter::self() const
{
    const int id = board_.clock().self();
    return id >= 0 && size_t(id) < threads_.size() ? &threads_[size_t(id)] : nullptr;
}

uint64_t CpuMeter::main_gives_up_ps() const
{
    const uint64_t end = board_.run().deadline();
    return end == UINT64_MAX ? UINT64_MAX : end + board_.config().hang_after_ps;
}

void CpuMeter::charge(uint64_t n)
{
    if (n == 0)
        return;
    self().retired += n;
    instructions_ += n;
    VirtualClock &clock = board_.clock();
    clock.elapse(model_.ps(n));
    clock.pace();
    if (clock.on_main() && clock.now() >= main_gives_up_ps()) [[unlikely]]
        board_.run().program_hung("the main thread computed on for the hang span past the run's "
                                  "end at t=" + format_seconds(board_.run().deadline()) +
                                  " s without a sleep");
}

void CpuMeter::at_access()
{
    PerThread &t = self();
    t.pass = t.retired - t.at_access;
    t.at_access = t.retired;
}

uint64_t CpuMeter::pass_ps() const
{
    const PerThread *t = self();
    return t ? model_.ps(t->pass) : 0;
}

void CpuMeter::skipped_passes(uint64_t n, uint64_t first_ps, uint64_t step)
{
    PerThread &t = self();
    t.retired += n * t.pass;
    t.at_access = t.retired;
    instructions_ += n * t.pass;
    if (skip_listener_)
        skip_listener_(n, first_ps, step);
}

} // namespace sim
