// The register window and the bus behind it.
//
// The program's mmap of /dev/mem receives the window: 128 MiB of address
// space reserved but inaccessible, so a register reached without the seam
// faults instead of quietly reading memory. Every access through the seam
// costs its time on the virtual clock and goes to the block that claims its
// address; accesses nothing claims are findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/virtual_clock.h"

namespace sim {

class Report;
class Trace;

inline constexpr uint32_t window_size = 0x8000000;
inline constexpr uint64_t window_phys = 0x10000000;

// A block of registers; offsets are from the block's base.
class BusDevice {
  public:
    virtual uint32_t load(uint32_t offset, unsigned bytes) = 0;
    virtual void store(uint32_t offset, unsigned bytes, uint32_t value) = 0;

    // The poll questions, asked by whoever watches a program read a status
    // register again and again. A status changes by itself as the device
    // works; every other register only when the program writes it.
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

// A register that takes runs of stores in bulk (a transmit FIFO): the bus
// queues stores to it, each on the clock at its own time, and hands them
// over before anything else reaches the board, so the device ends up exactly
// as if it had taken them one by one.
class StoreLane {
  public:
    struct Room {
        unsigned bytes = 0;   // the store width it takes
        uint32_t entries = 0; // stores it takes without a look at each; 0: none
    };
    // Asked after each store to the lane's register that went the long way.
    virtual Room lane_room() const = 0;
    // Stores of the width lane_room gave, the first at first_t, step apart.
    virtual void take(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step) = 0;

  protected:
    ~StoreLane() = default;
};

// One register access as the bus saw it.
struct Access {
    uint64_t t_ps;
    uint32_t offset; // from the window's start
    uint8_t bytes;
    bool store;
    uint32_t value;
};

class Bus {
  public:
    // Told around every access: before it is dispatched (the clock has moved
    // by the access's cost) and after.
    class Observer {
      public:
        virtual void before_access() = 0;
        virtual void after_access(const Access &a) = 0;
        // Stores may go to the lane until just before this time.
        virtual uint64_t lane_until() const = 0;

      protected:
        ~Observer() = default;
    };

    Bus(VirtualClock &clock, Report &report, uint64_t access_ps);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // The bus the register seam routes to; aborts when there is none.
    static Bus &current()
    {
        if (!current_) [[unlikely]]
            no_bus();
        return *current_;
    }

    VirtualClock &clock() { return clock_; }
    Report &report() { return report_; }
    uint64_t now() const { return clock_.now(); }

    // Start of the reserved window.
    volatile uint32_t *window() const { return window_; }
    void attach(uint32_t base, uint32_t size, BusDevice &device);
    // The block holding a window offset, and the offset within it; nullptr
    // when no block does.
    BusDevice *device_at(uint32_t offset, uint32_t &device_offset)
    {
        const Block *b = block_of(offset);
        if (!b)
            return nullptr;
        device_offset = offset - b->base;
        return b->device;
    }
    void set_observer(Observer *observer) { observer_ = observer; }

    // An access at an address of the program's.
    uint32_t load(const volatile void *addr, unsigned bytes);
    void store(volatile void *addr, unsigned bytes, uint32_t value)
    {
        if (lane_.n < lane_.room && addr == lane_.addr && bytes == lane_.bytes) [[likely]] {
            const uint64_t t = clock_.now() + access_ps_;
            if (t < lane_.until && t < clock_.next_other_wake() && &tls_id == lane_.owner) {
                clock_.elapse_in_turn(access_ps_);
                if (lane_.n == 0)
                    lane_.first_t = t;
                lane_.values[lane_.n++] = value;
                return;
            }
        }
        store_one(addr, bytes, value);
    }

    // Stores to `offset` may go to `lane` while it has room (see StoreLane).
    void set_lane(uint32_t offset, StoreLane &lane);
    // Hands the lane's stores over now; the next store looks again.
    void settle()
    {
        if (lane_.n)
            hand_over_lane();
        lane_.room = 0;
    }
    // An access at a window offset.
    uint32_t load_at(uint32_t offset, unsigned bytes);
    void store_at(uint32_t offset, unsigned bytes, uint32_t value);

    // The access in progress reached a register its block does not model.
    void unmodelled(const char *what);

    bool recording() const { return recording_; }
    void set_recording(bool on)
    {
        settle();
        recording_ = on;
    }
    const std::vector<Access> &accesses() const { return accesses_; }
    void clear_records()
    {
        settle();
        accesses_.clear();
    }
    uint64_t stores() const { return stores_ + lane_.n; }
    Trace &trace() { return *trace_; }
    // Accesses between from_ps and to_ps go to `out`, one line each.
    void set_trace(std::FILE *out, uint64_t from_ps = 0, uint64_t to_ps = UINT64_MAX);

    // `a`, a load, happened n more times, `step` apart, without reaching
    // any block: the board skipped over polls whose outcome it knows.
    void repeat_load(const Access &a, uint64_t n, uint64_t step);

  private:
    struct Block {
        uint32_t base, size;
        BusDevice *device;
    };
    [[noreturn]] static void no_bus();
    void store_one(volatile void *addr, unsigned bytes, uint32_t value);
    void hand_over_lane();
    void open_lane();
    bool locate(const volatile void *addr, unsigned bytes, uint32_t &offset);
    bool inside(uint32_t offset, unsigned bytes);
    bool aligned(uint32_t offset, unsigned bytes);
    const Block *block_of(uint32_t offset);
    uint32_t dispatch_load(uint32_t offset, unsigned bytes);
    void dispatch_store(uint32_t offset, unsigned bytes, uint32_t value);
    void before();
    void after(const Access &a);

    // Stores queued for the lane: values[i] at first_t + i * access_ps_.
    struct Lane {
        uint32_t n = 0;
        uint32_t room = 0; // 0: closed
        const volatile void *addr = nullptr;
        unsigned bytes = 0;
        const int *owner = nullptr; // the thread that may use it, by its tls_id
        uint64_t until = 0;
        uint64_t first_t = 0;
        uint32_t values[256];
    };
    static inline Bus *current_ = nullptr;

    Lane lane_;
    StoreLane *lane_device_ = nullptr;
    uint32_t lane_offset_ = 0;
    VirtualClock &clock_;
    Report &report_;
    const uint64_t access_ps_;
    volatile uint32_t *window_ = nullptr;
    std::vector<Block> blocks_;
    const Block *last_block_ = nullptr;
    Observer *observer_ = nullptr;
    uint32_t in_progress_ = 0; // offset of the access being dispatched

    bool recording_ = false;
    std::vector<Access> accesses_;
    uint64_t stores_ = 0;
    std::unique_ptr<Trace> trace_;
};

} // namespace sim
