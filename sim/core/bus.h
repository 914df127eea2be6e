// The register window and the bus behind it.
//
// The program's mmap of /dev/mem receives the window: 128 MiB of address
// space reserved but inaccessible, so a register reached without the seam
// faults instead of quietly reading memory. Every access through the seam
// costs its time on the virtual clock and goes to the block that claims its
// address; accesses nothing claims are findings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/bus_device.h"
#include "core/virtual_clock.h"

namespace sim {

class Report;
class Trace;

inline constexpr uint32_t window_size = 0x8000000;
inline constexpr uint64_t window_phys = 0x10000000;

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

class Bus {
  public:
    // Told before every access is dispatched (the clock has moved by the
    // access's cost; self_contained: as its device says of it), and after
    // every load of a status and every store the lane takes. Of the other
    // accesses the bus only counts how many there were (untold), unless it
    // records or traces, when the observer is told of them too.
    class Observer {
      public:
        virtual void before_access(bool self_contained) = 0;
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
        if (const Route &r = routes_[route_slot(offset)]; r.bytes && r.offset == offset) {
            device_offset = r.device_offset;
            return r.device;
        }
        const Block *b = block_of(offset);
        if (!b)
            return nullptr;
        device_offset = offset - b->base;
        return b->device;
    }
    // `stop`: when set, the observer is told before every access.
    void set_observer(Observer *observer, const std::atomic<bool> *stop = nullptr)
    {
        observer_ = observer;
        stop_ = stop ? stop : &no_stop_;
    }
    // Before t, and while nothing watches every access, the observer is not
    // told before an access to a register its device calls self-timed.
    // A fault coming into force may change what any store does.
    void set_quiet_until(uint64_t t)
    {
        quiet_until_ = t;
        forget_still();
    }

    // Told by a device during its store: the store changed nothing, and a
    // store of the same value to the same register will change nothing
    // until a store that is not still reaches a device, a fault comes into
    // force or a device's state is set directly (forget_still). Such a store
    // then costs its time and reaches neither the device nor, while the
    // observer has not asked to be told (as for a self-timed register), the
    // observer. Only for a register whose effect no store the lane takes
    // can change.
    void store_still() { still_ = true; }
    void forget_still() { ++still_epoch_; }

    // An access at an address of the program's.
    uint32_t load(const volatile void *addr, unsigned bytes);
    void store(volatile void *addr, unsigned bytes, uint32_t value)
    {
        if (!lane_store(addr, bytes, value) && !store_quietly(window_offset(addr), bytes, value))
            store_miss(addr, bytes, value);
    }
    // The same, on the current bus; aborts when there is none.
    static void store_current(volatile void *addr, unsigned bytes, uint32_t value)
    {
        if (!lane_store(addr, bytes, value))
            store_off_lane(addr, bytes, value);
    }

    // Stores to `offset` may go to `lane` while it has room (see StoreLane).
    void set_lane(uint32_t offset, StoreLane &lane);
    // Instructions take time between stores: the lane takes them while
    // they are equally far apart.
    void space_stores(bool on)
    {
        settle();
        lane_.spaced = on;
    }
    // Hands the lane's stores over now; the next store looks again.
    void settle()
    {
        if (lane_.next != lane_.values)
            hand_over_lane();
        lane_.end = lane_.limit = lane_.next;
    }
    // An access at a window offset.
    uint32_t load_at(uint32_t offset, unsigned bytes);
    void store_at(uint32_t offset, unsigned bytes, uint32_t value);
    // Accesses the observer was not told of, so far: a watch on a status
    // sees whether one came between two reads.
    uint64_t untold() const { return untold_; }

    // The access in progress reached a register its block does not model.
    void unmodelled(const char *what);

    bool recording() const { return recording_; }
    void set_recording(bool on)
    {
        settle();
        recording_ = on;
        update_flags();
    }
    // Something outside the models follows every access as it happens: a
    // trace, or what the board names (a probe on the wires, every poll
    // simulated); the board then hands the wires every byte at each access.
    bool watched() const { return watched_; }
    void watch_every_access()
    {
        watch_every_access_ = true;
        update_flags();
    }
    const std::vector<Access> &accesses() const { return accesses_; }
    void clear_records()
    {
        settle();
        accesses_.clear();
    }
    uint64_t stores() const { return stores_ + lane_.held(); }
    Trace &trace() { return *trace_; }
    // Accesses between from_ps and to_ps go to `out`, one line each.
    void set_trace(std::FILE *out, uint64_t from_ps = 0, uint64_t to_ps = UINT64_MAX);

    // `a`, a load, happened n more times, `step` apart, without reaching
    // any block: the board skipped over polls whose outcome it knows.
    void repeat_load(const Access &a, uint64_t n, uint64_t step)
    {
        if (!plain_)
            record_repeats(a, n, step);
    }

  private:
    struct Block {
        uint32_t base, size;
        BusDevice *device;
    };
    [[noreturn]] static void no_bus();
    [[noreturn, gnu::cold]] static void foreign_thread();
    // Out of line, so that the lane's store stays short.
    [[gnu::noinline]] static void store_off_lane(volatile void *addr, unsigned bytes,
                                                 uint32_t value);
    void store_miss(volatile void *addr, unsigned bytes, uint32_t value);
    void store_one(volatile void *addr, unsigned bytes, uint32_t value);
    uint32_t load_unrouted(const volatile void *addr, unsigned bytes);
    uint32_t load_at_unrouted(uint32_t offset, unsigned bytes);
    void store_unrouted(volatile void *addr, unsigned bytes, uint32_t value);
    void store_at_unrouted(uint32_t offset, unsigned bytes, uint32_t value);
    void record_repeats(const Access &a, uint64_t n, uint64_t step);
    void hand_over_lane();
    bool open_lane();
    bool locate(const volatile void *addr, unsigned bytes, uint32_t &offset);
    bool inside(uint32_t offset, unsigned bytes);
    bool aligned(uint32_t offset, unsigned bytes);
    const Block *block_of(uint32_t offset);
    uint32_t dispatch_load(uint32_t offset, unsigned bytes);
    void dispatch_store(uint32_t offset, unsigned bytes, uint32_t value);
    uintptr_t window_offset(const volatile void *addr) const
    {
        return reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(window_);
    }
    void after(const Access &a);
    void record(const Access &a);

    // Where an access at a window offset goes, kept for the registers used
    // most: an access to one of them skips the window's checks and the
    // search for its block. Only accesses that are inside the window,
    // aligned and claimed by a block are kept.
    struct Route {
        uint32_t offset = 0;
        uint32_t device_offset = 0;
        BusDevice *device = nullptr;
        uint8_t bytes = 0; // 0: nothing kept
        bool self_contained = false;
        bool status = false;
        bool self_timed = false;
        // The last store here was still while the bus's epoch was this one.
        mutable uint64_t still_epoch = 0;
        mutable uint32_t still_value = 0;
    };
    static const Route unrouted_; // an access without one
    // Every access, before it reaches its device: the lane's stores handed
    // over, its time on the clock, the observer told; of an access to a
    // self-timed register, only when it asked to be.
    void before(const Route &r);
    bool before_store(const Route &r, uint32_t value);
    bool store_quietly(uintptr_t offset, unsigned bytes, uint32_t value);
    // The store reaches the device, which may call it still.
    [[gnu::noinline]] void store_device(const Route &r, unsigned bytes, uint32_t value);
    const Route *route(uintptr_t offset, unsigned bytes)
    {
        const Route &r = routes_[route_slot(offset)];
        if (r.offset == offset && r.bytes == bytes) [[likely]]
            return &r;
        return find_route(offset, bytes);
    }
    // The SoC's registers in use each have a slot of their own: the
    // register's place in its block and the block's place in the window.
    static size_t route_slot(uintptr_t offset) { return ((offset >> 2) ^ (offset >> 8)) % 64; }
    const Route *find_route(uintptr_t offset, unsigned bytes);
    uint32_t load_routed(const Route &r, unsigned bytes);
    void store_routed(const Route &r, unsigned bytes, uint32_t value);

    // Stores queued for the current bus's lane: values[i] at opened_at +
    // (i + 1) * step, or, spaced, at first_t + i * spacing. Its limit keeps them before any other thread's
    // wake-up and the board's next fault; the clock hands the lane over
    // before another thread runs. No bus: it is closed.
    struct Lane {
        uint32_t *next = values;  // where the next store goes
        uint32_t *end = values;   // unspaced, it takes stores while next is before end
        uint32_t *limit = values; // spaced, while next is before limit (end stays at values)
        const volatile void *addr = nullptr;
        unsigned bytes = 0;
        VirtualClock *clock = nullptr;
        uint64_t step = 0; // each store's access time
        uint64_t opened_at = 0;
        // When instructions take time, the stores are equally far apart
        // (the same instructions between them): the first two set the
        // spacing, all come before until.
        bool spaced = false;
        uint64_t first_t = 0, spacing = 0, until = 0;
        uint32_t values[256];

        uint32_t held() const { return uint32_t(next - values); }
        // Closed and empty, for a bus with this clock and access time.
        void reset(VirtualClock *c, uint64_t access_ps)
        {
            next = end = limit = values;
            addr = nullptr;
            bytes = 0;
            clock = c;
            step = access_ps;
            opened_at = 0;
            spaced = false;
        }
    };
    // The store's whole cost when the lane takes it: a word and the clock.
    static bool lane_store(volatile void *addr, unsigned bytes, uint32_t value)
    {
        if (lane_.next < lane_.end && addr == lane_.addr && bytes == lane_.bytes) [[likely]] {
            *lane_.next++ = value;
            lane_.clock->pass_in_turn(lane_.step);
            return true;
        }
        return false;
    }
    static bool spaced_store(volatile void *addr, unsigned bytes, uint32_t value)
    {
        if (lane_.next >= lane_.limit || addr != lane_.addr || bytes != lane_.bytes)
            return false;
        const uint32_t n = lane_.held();
        const uint64_t t = lane_.clock->now() + lane_.step;
        if (t >= lane_.until || (n > 1 && t != lane_.first_t + n * lane_.spacing))
            return false;
        if (n == 0)
            lane_.first_t = t;
        else if (n == 1)
            lane_.spacing = t - lane_.first_t;
        *lane_.next++ = value;
        lane_.clock->pass_in_turn(lane_.step);
        return true;
    }
    static inline Bus *current_ = nullptr;
    static Lane lane_;
    StoreLane *lane_device_ = nullptr;
    uint32_t lane_offset_ = 0;
    VirtualClock &clock_;
    Report &report_;
    const uint64_t access_ps_;
    volatile uint32_t *window_ = nullptr;
    std::vector<Block> blocks_;
    const Block *last_block_ = nullptr;
    std::array<Route, 64> routes_{};
    Observer *observer_ = nullptr;
    static inline const std::atomic<bool> no_stop_{false};
    const std::atomic<bool> *stop_ = &no_stop_;
    uint64_t quiet_until_ = 0; // nothing quiet until told
    uint32_t in_progress_ = 0; // offset of the access being dispatched
    bool still_ = false;         // the store being dispatched changed nothing
    uint64_t still_epoch_ = 1;   // moves at every store that may change something

    bool recording_ = false;
    // Nothing records or traces the accesses: the checks for them are this one.
    bool plain_ = true;
    bool watch_every_access_ = false;
    bool watched_ = false;
    bool plain_unwatched_ = true; // both: a still store needs no look at either
    void update_flags();
    uint64_t untold_ = 0;
    std::vector<Access> accesses_;
    uint64_t stores_ = 0;
    std::unique_ptr<Trace> trace_;
};

inline constinit Bus::Lane Bus::lane_{};

} // namespace sim

#include "core/bus_paths.h"
