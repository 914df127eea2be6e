// Status polls, watched from the bus: a run of identical reads of a status
// register by one thread, with no access between them, is a poll that keeps
// failing. The device the register belongs to answers when its value next
// changes and why a poll cannot end; the watch skips the polls still to come
// when the program's loop is silent, and ends the run when one never ends.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/virtual_clock.h"

namespace sim {

class Board;

// What the host that runs the program can tell the board about it. The
// in-process host reads the program's own variables; an emulator reads the
// same from the guest's memory.
class ProgramView {
  public:
    // Between two reads of the status register at this window offset the
    // program's loop does nothing but read again. A host that cannot tell
    // for a register says false.
    virtual bool poll_loop_is_silent(uint32_t window_offset) const = 0;

  protected:
    ~ProgramView() = default;
};

class PollWatch {
  public:
    explicit PollWatch(Board &board);

    // Without a view, or with exact polls, every poll is simulated.
    void set_program_view(const ProgramView *view) { view_ = view; }

    // Every status load, after it happened, and any other access the bus
    // tells of; the bus counts those it does not tell of.
    void after_access(const Access &a)
    {
        if (a.store || !a.status) {
            run_ = 0;
            return;
        }
        look_up_device(a);
        status_read(a);
    }

    // Polls the board accounted without simulating them.
    uint64_t skipped() const { return skipped_; }
    // Status reads by the main thread, simulated or skipped; each costs the
    // thread one access time.
    uint64_t main_status_reads() const { return main_status_reads_; }
    // The main thread's time in those reads and, when instructions take
    // time, in its loop's passes between identical ones.
    uint64_t main_status_ps() const { return main_status_reads_ * access_ps_ + main_pass_ps_; }

  private:
    void look_up_device(const Access &a)
    {
        // Polls read one register again and again: its device is looked up once.
        if (a.offset != device_window_offset_ || !device_) [[unlikely]]
            find_device(a.offset);
    }
    void find_device(uint32_t offset);
    void status_read(const Access &a);
    void first_read(const Access &a, int thread);
    void read_again(const Access &a);
    bool loop_silent(uint32_t offset) const { return view_ && view_->poll_loop_is_silent(offset); }
    // When the current run of polls has been quiet for the hang span.
    uint64_t span_ends() const;
    [[noreturn]] void hung(const Access &a, bool never_changes);

    Board &board_;
    Bus &bus_;
    VirtualClock &clock_;
    const uint64_t access_ps_;
    const uint64_t hang_after_ps_;
    const bool exact_polls_;
    const bool cpu_on_; // instructions take time: each pass of a loop too
    const ProgramView *view_ = nullptr;
    BusDevice *device_ = nullptr; // of the register last read
    uint32_t device_offset_ = 0;
    uint32_t device_window_offset_ = 0;
    uint64_t run_ = 0; // identical status reads in a row
    uint64_t untold_ = 0; // the bus's untold accesses at the last one
    uint32_t value_ = 0;
    uint32_t offset_ = 0;
    int thread_ = -1;
    uint64_t since_ = 0; // the current run of polls began
    uint64_t skipped_ = 0;
    uint64_t main_status_reads_ = 0;
    uint64_t main_pass_ps_ = 0; // the main thread's passes between identical reads
};

} // namespace sim
