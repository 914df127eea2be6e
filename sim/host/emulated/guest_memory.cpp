#include "host/emulated/guest_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "core/bus.h"

namespace sim {

namespace {

constexpr uint32_t page_up(uint64_t v)
{
    return uint32_t((v + guest_page - 1) & ~uint64_t{guest_page - 1});
}

[[noreturn]] void fatal(const char *what, uc_err err)
{
    std::fprintf(stderr, "sim: guest memory: %s: %s\n", what, uc_strerror(err));
    std::abort();
}

} // namespace

GuestMemory::~GuestMemory()
{
    for (const Region &r : regions_)
        munmap(r.host, r.size);
}

bool GuestMemory::free_range(uint32_t addr, uint32_t size) const
{
    if (uint64_t{addr} + size > 0x80000000u)
        return false;
    if (window_mapped_ && addr < guest_window_base + window_size && guest_window_base < addr + size)
        return false;
    for (const Region &r : regions_) {
        if (addr < r.addr + r.size && r.addr < addr + size)
            return false;
    }
    return true;
}

bool GuestMemory::map(uint32_t addr, uint32_t size, uint32_t perms)
{
    if (addr % guest_page || size == 0 || size % guest_page || !free_range(addr, size))
        return false;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    auto *host = static_cast<uint8_t *>(p);
    regions_.push_back({addr, size, perms, host});
    last_ = nullptr;
    changes_.push_back({Op::map, addr, size, perms, host});
    set_rights(addr, size, perms);
    return true;
}

void GuestMemory::set_rights(uint32_t addr, uint32_t size, uint32_t perms)
{
    std::memset(rights_.data() + addr / guest_page, int(perms), size / guest_page);
}

void GuestMemory::unmap(uint32_t addr, uint32_t size)
{
    for (auto it = regions_.begin(); it != regions_.end();) {
        if (it->addr >= addr && uint64_t{it->addr} + it->size <= uint64_t{addr} + size) {
            changes_.push_back({Op::unmap, it->addr, it->size, 0, nullptr});
            set_rights(it->addr, it->size, 0);
            munmap(it->host, it->size);
            it = regions_.erase(it);
            last_ = nullptr;
        } else {
            ++it;
        }
    }
}

void GuestMemory::protect(uint32_t addr, uint32_t size, uint32_t perms)
{
    for (const Region &r : regions_) {
        const uint32_t from = std::max(addr, r.addr);
        const uint64_t to = std::min(uint64_t{addr} + size, uint64_t{r.addr} + r.size);
        if (from < to) {
            changes_.push_back({Op::protect, from, uint32_t(to - from), perms, nullptr});
            set_rights(from, uint32_t(to - from), perms);
        }
    }
}

uint32_t GuestMemory::map_anywhere(uint32_t size, uint32_t perms)
{
    size = page_up(size);
    for (uint64_t at = guest_mmap_base; at + size <= guest_window_base;) {
        const Region *hit = nullptr;
        for (const Region &r : regions_) {
            if (at < uint64_t{r.addr} + r.size && r.addr < at + size)
                hit = &r;
        }
        if (!hit)
            return map(uint32_t(at), size, perms) ? uint32_t(at) : 0;
        at = uint64_t{hit->addr} + hit->size;
    }
    return 0;
}

uint32_t GuestMemory::brk(uint32_t addr)
{
    if (addr < heap_start_ || addr >= guest_mmap_base)
        return heap_end_;
    const uint32_t want = page_up(addr);
    if (want > heap_mapped_) {
        if (!map(heap_mapped_, want - heap_mapped_, UC_PROT_READ | UC_PROT_WRITE))
            return heap_end_;
        heap_mapped_ = want;
    }
    heap_end_ = addr;
    return heap_end_;
}

void GuestMemory::map_window(const Window &w)
{
    if (window_mapped_)
        return;
    window_ = w;
    window_mapped_ = true;
    changes_.push_back({Op::window, guest_window_base, window_size, 0, nullptr});
}

void GuestMemory::forget_code(uint32_t addr, uint32_t size)
{
    if (size)
        changes_.push_back({Op::forget_code, addr, size, 0, nullptr});
}

// Look-ups mostly come back to the mapping of the last one (the SPI handle's
// word at every status poll, a flush's pixels).
const GuestMemory::Region *GuestMemory::region_of(uint32_t addr)
{
    if (last_ && addr - last_->addr < last_->size)
        return last_;
    for (const Region &r : regions_) {
        if (addr - r.addr < r.size)
            return last_ = &r;
    }
    return nullptr;
}

uint8_t *GuestMemory::host(uint32_t addr, uint32_t len)
{
    const Region *r = region_of(addr);
    if (!r || len > r->size - (addr - r->addr))
        return nullptr;
    return r->host + (addr - r->addr);
}

// The part of [addr, addr + len) that lies in the mapping holding addr.
uint8_t *GuestMemory::span(uint32_t addr, uint32_t len, uint32_t &got)
{
    const Region *r = region_of(addr);
    if (!r)
        return nullptr;
    got = std::min(len, r->size - (addr - r->addr));
    return r->host + (addr - r->addr);
}

bool GuestMemory::read(uint32_t addr, void *out, uint32_t len)
{
    auto *o = static_cast<uint8_t *>(out);
    for (uint32_t got = 0; len; addr += got, o += got, len -= got) {
        const uint8_t *p = span(addr, len, got);
        if (!p)
            return false;
        std::memcpy(o, p, got);
    }
    return true;
}

bool GuestMemory::write(uint32_t addr, const void *in, uint32_t len)
{
    auto *i = static_cast<const uint8_t *>(in);
    for (uint32_t got = 0; len; addr += got, i += got, len -= got) {
        uint8_t *p = span(addr, len, got);
        if (!p)
            return false;
        std::memcpy(p, i, got);
    }
    return true;
}

bool GuestMemory::read_string(uint32_t addr, std::string &out, uint32_t max)
{
    out.clear();
    for (uint32_t i = 0; i < max; ++i) {
        const uint8_t *p = host(addr + i, 1);
        if (!p)
            return false;
        if (*p == 0)
            return true;
        out.push_back(char(*p));
    }
    return false;
}

void GuestMemory::apply(uc_engine *uc, const Change &c)
{
    uc_err err = UC_ERR_OK;
    switch (c.op) {
    case Op::map: err = uc_mem_map_ptr(uc, c.addr, c.size, c.perms, c.host); break;
    case Op::unmap: err = uc_mem_unmap(uc, c.addr, c.size); break;
    case Op::protect:
        // The library drops a CPU's TLB when a range's writability changes,
        // not when it becomes executable: a marked entry of a read-write page
        // would keep stores to new code off the slow path, which invalidates
        // translated code. Passing through read-only drops it.
        if (marking_ && (c.perms & UC_PROT_EXEC) && (c.perms & UC_PROT_WRITE))
            err = uc_mem_protect(uc, c.addr, c.size, c.perms & ~UC_PROT_WRITE);
        if (err == UC_ERR_OK)
            err = uc_mem_protect(uc, c.addr, c.size, c.perms);
        break;
    case Op::window:
        err = uc_mmio_map(uc, c.addr, c.size, window_.read, window_.user, window_.write,
                          window_.user);
        // A CPU is synced on its own thread, whose accesses now reach the
        // window's callbacks directly (fast_paths.h).
        set_thread_window({c.addr, c.size, window_.read, window_.write, window_.user});
        break;
    case Op::forget_code: err = uc_ctl_remove_cache(uc, c.addr, uint64_t{c.addr} + c.size); break;
    }
    if (err != UC_ERR_OK)
        fatal("cannot change a guest CPU's map", err);
}

void GuestMemory::attach(Cpu &cpu)
{
    cpu.applied = 0;
    sync(cpu);
}

void GuestMemory::apply_changes(Cpu &cpu)
{
    for (; cpu.applied < changes_.size(); ++cpu.applied)
        apply(cpu.uc, changes_[cpu.applied]);
}

} // namespace sim
