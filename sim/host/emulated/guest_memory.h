// The guest's address space: host memory shared by every guest thread's CPU,
// laid out as the board's kernel would give it (segments at their link
// addresses, a heap behind them, anonymous mappings, the stack near the top of
// user space), plus the register window once the program has mapped it.
//
// Every guest thread has its own CPU; a mapping made by one reaches the
// others' CPUs when they next run (they are stopped meanwhile), so each CPU
// only ever changes its own map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "host/emulated/fast_paths.h"

namespace sim {

// Where things lie in the guest; everything stays below 0x80000000, where
// the CPU's kernel segments begin.
inline constexpr uint32_t guest_mmap_base = 0x30000000;
inline constexpr uint32_t guest_window_base = 0x60000000;
inline constexpr uint32_t guest_stack_top = 0x7FFF0000; // or a little below

inline constexpr uint32_t guest_stack_size = 8 << 20;
inline constexpr uint32_t guest_page = 4096;
inline constexpr uint32_t guest_pages = 0x80000000u / guest_page;

class GuestMemory {
  public:
    // The register window's accesses, at window offsets.
    struct Window {
        uc_cb_mmio_read_t read;
        uc_cb_mmio_write_t write;
        void *user;
    };

    GuestMemory() = default;
    ~GuestMemory();
    GuestMemory(const GuestMemory &) = delete;
    GuestMemory &operator=(const GuestMemory &) = delete;

    // Fresh zeroed memory at [addr, addr + size), page-aligned; false when
    // it overlaps what is there.
    bool map(uint32_t addr, uint32_t size, uint32_t perms);
    // Removes whole mappings within [addr, addr + size).
    void unmap(uint32_t addr, uint32_t size);
    void protect(uint32_t addr, uint32_t size, uint32_t perms);
    // Anonymous memory anywhere free; 0 when there is no room.
    uint32_t map_anywhere(uint32_t size, uint32_t perms);
    // The heap's end (brk); moves it and returns the new end, or the old
    // one when it cannot.
    void set_heap_start(uint32_t addr) { heap_start_ = heap_end_ = heap_mapped_ = addr; }
    uint32_t brk(uint32_t addr);
    // The register window, from now on.
    void map_window(const Window &w);
    // Every CPU's translated code for [addr, addr + size) is dropped (the
    // instruction caches flushed).
    void forget_code(uint32_t addr, uint32_t size);

    // Host pointer to [addr, addr + len) when it lies in one mapping.
    uint8_t *host(uint32_t addr, uint32_t len);
    bool read(uint32_t addr, void *out, uint32_t len);
    bool write(uint32_t addr, const void *in, uint32_t len);
    bool read_u32(uint32_t addr, uint32_t &out) { return read(addr, &out, 4); }
    bool write_u32(uint32_t addr, uint32_t v) { return write(addr, &v, 4); }
    // A NUL-terminated string of at most max bytes.
    bool read_string(uint32_t addr, std::string &out, uint32_t max = 4096);

    // Each page's rights as the guest set them, for the TLB fill (see
    // fast_paths.h); with marking on, a read-write page that becomes
    // executable leaves every CPU's TLB as its rights change.
    PageRights page_rights() const { return {rights_.data(), guest_pages}; }
    void set_marking(bool on) { marking_ = on; }

    // A new CPU gets every current mapping; sync() gives a CPU the changes
    // made since it last ran. Both on the thread that runs the CPU.
    struct Cpu {
        uc_engine *uc;
        size_t applied = 0;
    };
    void attach(Cpu &cpu);
    void sync(Cpu &cpu)
    {
        if (cpu.applied != changes_.size()) [[unlikely]]
            apply_changes(cpu);
    }

  private:
    struct Region {
        uint32_t addr, size, perms;
        uint8_t *host;
    };
    enum class Op { map, unmap, protect, window, forget_code };
    struct Change {
        Op op;
        uint32_t addr, size, perms;
        uint8_t *host;
    };
    void apply(uc_engine *uc, const Change &c);
    void apply_changes(Cpu &cpu);
    const Region *region_of(uint32_t addr);
    uint8_t *span(uint32_t addr, uint32_t len, uint32_t &got);
    bool free_range(uint32_t addr, uint32_t size) const;
    void set_rights(uint32_t addr, uint32_t size, uint32_t perms);

    std::vector<Region> regions_;
    const Region *last_ = nullptr; // the region the last look-up found
    std::vector<uint8_t> rights_ = std::vector<uint8_t>(guest_pages);
    bool marking_ = false;
    std::vector<Change> changes_;
    bool window_mapped_ = false;
    Window window_{};
    uint32_t heap_start_ = 0, heap_end_ = 0, heap_mapped_ = 0;
};

} // namespace sim
