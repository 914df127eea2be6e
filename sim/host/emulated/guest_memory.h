// The guest's address space: host memory shared by every guest thread's CPU,
// laid out as the board's kernel would give it (segments at their link
// addresses, a heap behind them, anonymous mappings, the stack near the top of
// user space), plus the register window once the program has mapped it.
//
// Every guest thread has its own CPU; a mapping made by one reaches the
// others' CPUs when they next run (they are stopped meanwhile), so each CPU
// only ever changes its own map. A CPU maps a region the first time it
// touches it (its unmapped-access hook), so a thread's CPU holds the few
// regions it uses rather than every thread's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "host/emulated/elf_image.h"
#include "host/emulated/fast_paths.h"

namespace sim {

// Where things lie in the guest; everything stays below 0x80000000, where
// the CPU's kernel segments begin. The register window goes to
// guest_window_base when nothing of the program's lies there, elsewhere when
// something does, as the kernel places a mapping that names no address.
inline constexpr uint32_t guest_mmap_base = 0x30000000;
inline constexpr uint32_t guest_window_base = 0x60000000;
inline constexpr uint32_t guest_user_top = 0x80000000;
inline constexpr uint32_t guest_stack_top = 0x7FFF0000; // or a little below

inline constexpr uint32_t guest_stack_size = 8 << 20;
// The stack's lowest address: its top moves up to 1 MiB down (stack_top_for
// in guest_machine.cpp); a program's segments must end below it.
inline constexpr uint32_t guest_stack_lowest = guest_stack_top - (1u << 20) - guest_stack_size;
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
    // Removes the pages of [addr, addr + size), page-aligned, splitting the
    // mappings it cuts; the register window stays.
    void unmap(uint32_t addr, uint32_t size);
    // The rights of the mapped pages of [addr, addr + size), page-aligned.
    void protect(uint32_t addr, uint32_t size, uint32_t perms);

    // The program's memory calls by the kernel's rules: 0 (or the address)
    // on success, else -errno (EINVAL for a bad address or length, ENOMEM
    // for pages that are not there or no room).
    int64_t mmap_anonymous(uint32_t addr, uint32_t len, uint32_t perms, bool fixed);
    int64_t munmap_call(uint32_t addr, uint32_t len);
    int64_t mprotect_call(uint32_t addr, uint32_t len, uint32_t perms);

    // Told when the emulator refuses a change to a CPU's map, which the
    // checks above leave only for host failures; must not return.
    void on_failure(std::function<void(const std::string &)> failed)
    {
        failed_ = std::move(failed);
    }
    // The program's loadable segments at their addresses, the heap behind
    // them.
    void load(const ElfImage &image);
    // Anonymous memory anywhere free; 0 when there is no room.
    uint32_t map_anywhere(uint32_t size, uint32_t perms);
    // The heap's end (brk); moves it and returns the new end, or the old
    // one when it cannot.
    void set_heap_start(uint32_t addr) { heap_start_ = heap_end_ = heap_mapped_ = addr; }
    uint32_t brk(uint32_t addr);
    // The register window, from now on, at guest_window_base or, when the
    // program has something there, the lowest free place above the mmap
    // area; its address, or 0 when there is no room.
    uint32_t map_window(const Window &w);
    // Where the window lies (guest_window_base until it is mapped).
    uint32_t window_base() const { return window_at_; }
    bool in_window(uint32_t addr) const;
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

    // A new CPU gets the register window and a hook that maps a region at
    // its first touch (attach before the CPU's own unmapped-access hooks);
    // sync() gives a CPU the changes made since it last ran, for the regions
    // it holds. Both on the thread that runs the CPU. A CPU that will not run
    // again is detached, so the changes it would have taken need not be kept.
    struct Cpu {
        explicit Cpu(uc_engine *engine = nullptr) : uc(engine) {}
        uc_engine *uc;
        size_t applied = 0;
        // The regions this CPU has mapped, whole, as they were when it
        // touched them.
        struct Held {
            uint32_t addr, size;
        };
        std::vector<Held> held;
        std::pair<GuestMemory *, Cpu *> self{}; // the unmapped-access hook's
        uc_hook hook = 0;
    };
    void attach(Cpu &cpu);
    void detach(Cpu &cpu);
    // What the hook does for an access at addr: the region holding it goes
    // into the CPU, with its pages' current rights; false when no region
    // holds it (the program's own fault) or the CPU holds it already.
    bool touch(Cpu &cpu, uint32_t addr);
    // The most regions a CPU holds; past it the one touched longest ago goes
    // (and comes back at its next touch).
    static constexpr size_t held_most = 32;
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
    enum class Op { unmap, protect, window, forget_code };
    struct Change {
        Op op;
        uint32_t addr, size, perms;
        uint8_t *host;
    };
    void apply(Cpu &cpu, const Change &c);
    void check(uc_err err);
    void let_go(Cpu &cpu);
    static bool on_unmapped(uc_engine *uc, uc_mem_type type, uint64_t addr, int size,
                            int64_t value, void *user);
    void apply_changes(Cpu &cpu);
    void compact();
    const Region *region_of(uint32_t addr);
    uint8_t *span(uint32_t addr, uint32_t len, uint32_t &got);
    bool free_range(uint32_t addr, uint32_t size) const;
    bool mapped_range(uint32_t addr, uint32_t size) const;
    void set_rights(uint32_t addr, uint32_t size, uint32_t perms);
    bool window_overlaps(uint32_t addr, uint32_t size) const;
    uint32_t free_place(uint32_t from, uint32_t to, uint32_t size) const;

    std::vector<Region> regions_;
    const Region *last_ = nullptr; // the region the last look-up found
    std::vector<uint8_t> rights_ = std::vector<uint8_t>(guest_pages);
    bool marking_ = false;
    std::vector<Change> changes_;
    std::vector<Cpu *> cpus_; // attached
    bool window_mapped_ = false;
    uint32_t window_at_ = guest_window_base;
    Window window_{};
    std::function<void(const std::string &)> failed_;
    uint32_t heap_start_ = 0, heap_end_ = 0, heap_mapped_ = 0;
};

} // namespace sim
