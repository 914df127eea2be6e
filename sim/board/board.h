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
#include "board/cpu_meter.h"
#include "board/fault_schedule.h"
#include "board/flush_check.h"
#include "board/poll_watch.h"
#include "board/records.h"
#include "board/run_control.h"
#include "board/wiring.h"
#include "core/bus.h"
#include "core/report.h"
#include "core/trace.h"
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
        wiring_.ssi().deliver();
    }

    // The bus's queued stores handed over, and every byte the SSI sent by
    // its last bring-up delivered; nothing moves on in time.
    void settle_sent()
    {
        bus_.settle();
        wiring_.ssi().deliver();
    }

    // The parts. The models' accessors hand the bus's queued stores over
    // and the bytes the SSI has sent to the panel first.
    Report &report()
    {
        settle_sent();
        return report_;
    }
    BoardWiring &wiring() { return wiring_; }
    ClockGate &clock_gate() { return wiring_.clock_gate(); }
    GpioPort &gpio() { return wiring_.gpio(); }
    Ssi &ssi()
    {
        settle_sent();
        return wiring_.ssi();
    }
    Panel &panel()
    {
        settle_sent();
        return wiring_.panel();
    }
    // The panel tells `watcher` of every pixel from now on; the board then
    // hands the panel its bytes at every access. A watcher set on the panel
    // itself is told the same bytes, but, between accesses that look at the
    // wires, in batches.
    void watch_panel(Panel::Watcher *watcher);
    const FaultSchedule &faults() const { return faults_; }
    PollWatch &polls() { return polls_; }
    BoardOs &os() { return os_; }
    RunControl &run() { return run_; }
    BoardRecords &records() { return records_; }
    FlushCheck &flush_check() { return flush_check_; }
    CpuMeter &cpu() { return cpu_; }

    // Puts every model straight into the state the program's start-up leaves
    // (clock ungated, pins outputs with reset high, SSI programmed, panel
    // awake and black), at simulated time t.
    void preset_initialised(uint64_t t_ps = ps_per_s);

  private:
    // Before every access: the SSI brought up to now. Its bytes reach the
    // panel when something may look at what they did: an access its device
    // does not call self-contained, a finding, a change on port B, a fault
    // coming into force, the accessors above, settle(). An OS call only
    // hands the bus's queued stores over: nothing in it looks at the wires.
    // Where a trace, a probe or the panel's watcher follows the wires, or
    // every access is simulated (--exact-polls), at every access. An access
    // to the SSI, which brings itself up to now, comes here only when a
    // fault falls due, something follows every access or a stop is asked.
    void before_access(bool self_contained) override
    {
        const uint64_t t = now();
        if (faults_.next_ps() <= t) [[unlikely]]
            turn_on_due_faults();
        Ssi &ssi = wiring_.ssi();
        ssi.advance(t);
        if (!self_contained || watched())
            ssi.deliver();
        if (RunControl::stop_requested()) [[unlikely]]
            run_.at_safe_point();
    }
    // The bus's flag says trace, probes and --exact-polls at once.
    bool watched() { return bus_.watched() || wiring_.panel().watched(); }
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
    CpuMeter cpu_{*this};
};

} // namespace sim
