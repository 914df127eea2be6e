// The virtual board: its parts put together on one virtual clock. The
// register bus with the SoC's blocks and the panel wired to them
// (wiring.h), the faults it plays (fault_schedule.h), the watch on status
// polls (poll_watch.h), the operating system's side of what the program asks
// for (board_os.h), the control of a run (run_control.h), what it records
// (records.h) and the check of every flush (flush_check.h).
//
// The program reaches it through the register seam (hal/xhal_reg.h) and the
// OS seam (platform/xplat.h); one board is current at a time.
#pragma once

#include <cstdint>

#include "board/board_config.h"
#include "board/board_os.h"
#include "board/fault_schedule.h"
#include "board/flush_check.h"
#include "board/poll_watch.h"
#include "board/records.h"
#include "board/run_control.h"
#include "board/wiring.h"
#include "core/bus.h"
#include "core/report.h"
#include "core/virtual_clock.h"

namespace sim {

class Board final : private Bus::Observer {
  public:
    explicit Board(const BoardConfig &config = {});
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // The board the seams route to; aborts when there is none.
    static Board &current();
    // The current board, or nullptr.
    static Board *find();

    const BoardConfig &config() const { return config_; }
    VirtualClock &clock() { return clock_; }
    uint64_t now() const { return clock_.now(); }
    Bus &bus() { return bus_; }

    // Hands the bus's queued stores to the SSI, turns on the faults due on
    // the way and brings the SSI and the panel up to the current time: after
    // it, every model is as the program's last access left it.
    void settle()
    {
        bus_.settle();
        if (faults_.next_ps() <= now())
            turn_on_due_faults();
        wiring_.ssi().advance(now());
    }

    // The parts. The models' accessors settle the bus's queued stores first.
    Report &report()
    {
        bus_.settle();
        return report_;
    }
    BoardWiring &wiring() { return wiring_; }
    ClockGate &clock_gate() { return wiring_.clock_gate(); }
    GpioPort &gpio() { return wiring_.gpio(); }
    Ssi &ssi()
    {
        bus_.settle();
        return wiring_.ssi();
    }
    Panel &panel()
    {
        bus_.settle();
        return wiring_.panel();
    }
    const FaultSchedule &faults() const { return faults_; }
    PollWatch &polls() { return polls_; }
    BoardOs &os() { return os_; }
    RunControl &run() { return run_; }
    BoardRecords &records() { return records_; }
    FlushCheck &flush_check() { return flush_check_; }

    // Puts every model straight into the state the program's start-up leaves
    // (clock ungated, pins outputs with reset high, SSI programmed, panel
    // awake and black), at simulated time t.
    void preset_initialised(uint64_t t_ps = ps_per_s);

  private:
    void before_access() override
    {
        settle();
        if (RunControl::stop_requested())
            run_.at_safe_point();
    }
    void after_access(const Access &a) override { polls_.after_access(a); }
    uint64_t lane_until() const override { return faults_.next_ps(); }
    void turn_on_due_faults();

    BoardConfig config_;
    VirtualClock clock_;
    Report report_;
    FaultSchedule faults_;
    Bus bus_;
    BoardWiring wiring_;
    BoardRecords records_;
    PollWatch polls_{*this};
    BoardOs os_{*this};
    RunControl run_{*this};
    FlushCheck flush_check_{*this};
};

} // namespace sim
