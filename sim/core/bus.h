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
};

class Bus {
  public:
    // Told around every access: before it is dispatched (the clock has moved
    // by the access's cost) and after.
    class Observer {
      public:
        virtual void before_access() = 0;
        virtual void after_access(const Access &a) = 0;

      protected:
        ~Observer() = default;
    };

    Bus(VirtualClock &clock, Report &report, uint64_t access_ps);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // The bus the register seam routes to; aborts when there is none.
    static Bus &current();

    VirtualClock &clock() { return clock_; }
    Report &report() { return report_; }
    uint64_t now() const { return clock_.now(); }

    // Start of the reserved window.
    volatile uint32_t *window() const { return window_; }
    void attach(uint32_t base, uint32_t size, BusDevice &device);
    void set_observer(Observer *observer) { observer_ = observer; }

    // An access at an address of the program's.
    uint32_t load(const volatile void *addr, unsigned bytes);
    void store(volatile void *addr, unsigned bytes, uint32_t value);
    // An access at a window offset.
    uint32_t load_at(uint32_t offset, unsigned bytes);
    void store_at(uint32_t offset, unsigned bytes, uint32_t value);

    // The access in progress reached a register its block does not model.
    void unmodelled(const char *what);

    bool recording() const { return recording_; }
    void set_recording(bool on) { recording_ = on; }
    const std::vector<Access> &accesses() const { return accesses_; }
    void clear_records() { accesses_.clear(); }
    uint64_t stores() const { return stores_; }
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
    bool locate(const volatile void *addr, unsigned bytes, uint32_t &offset);
    bool aligned(uint32_t offset, unsigned bytes);
    const Block *block_of(uint32_t offset);
    uint32_t dispatch_load(uint32_t offset, unsigned bytes);
    void dispatch_store(uint32_t offset, unsigned bytes, uint32_t value);
    void before();
    void after(const Access &a);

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
