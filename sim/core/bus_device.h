// What sits on the register bus: a block of registers and the questions
// the board asks of it, and one access as the bus saw it.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// A block of registers; offsets are from the block's base.
class BusDevice {
  public:
    virtual uint32_t load(uint32_t offset, unsigned bytes) = 0;
    virtual void store(uint32_t offset, unsigned bytes, uint32_t value) = 0;

    // An access to the register at offset reads and changes nothing outside
    // the device, so what other parts have made of the past (the bytes the
    // panel has taken, say) need not be brought up to date for it. A device
    // that does change another part's inputs tells it before it does.
    virtual bool self_contained(uint32_t offset) const
    {
        (void)offset;
        return false;
    }
    // An access to the register at offset is self-contained and its load
    // and store bring the device up to the bus's time first: the observer
    // need not be told before it unless it has asked to be (Bus::
    // set_quiet_until).
    virtual bool self_timed(uint32_t offset) const
    {
        (void)offset;
        return false;
    }

    // The poll questions, asked by whoever watches a program read a status
    // register again and again. A status changes by itself as the device
    // works; every other register only when the program writes it. Which
    // registers are statuses is settled before the program's first access
    // (the bus keeps the answer with the register's route).
    virtual bool is_status(uint32_t offset) const
    {
        (void)offset;
        return false;
    }
    // The first moment after `now` at which a load of the status at offset
    // reads differently from how it reads at `now`, if the program does
    // nothing to the device meanwhile; `never` when it cannot change until
    // the program acts. Asked with the device brought up to `now`.
    static constexpr uint64_t never = UINT64_MAX;
    virtual uint64_t next_change(uint32_t offset, uint64_t now) const
    {
        (void)offset, (void)now;
        return never;
    }
    // A poll of the status at offset that keeps reading `value` and will not
    // end: what the program waits for, why it does not come, and what that
    // means on the board; each a sentence part without its full stop.
    struct StuckPoll {
        std::string waits_for; // "the SPI driver waits for ..., polling bit 3 of ..."
        std::string cause;
        std::string consequence;
    };
    virtual StuckPoll stuck_poll(uint32_t offset, uint32_t value, bool never_changes) const
    {
        (void)offset, (void)value, (void)never_changes;
        return {};
    }

  protected:
    ~BusDevice() = default;
};

// One register access as the bus saw it.
struct Access {
    uint64_t t_ps;
    uint32_t offset; // from the window's start
    uint8_t bytes;
    bool store;
    uint32_t value;
    bool status = false; // a load of a register its device calls a status
};

} // namespace sim
