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

} // namespace

GuestMemory::~GuestMemory()
{
    for (const Region &r : regions_)
        munmap(r.host, r.size);
}

bool GuestMemory::window_overlaps(uint32_t addr, uint32_t size) const
{
    return window_mapped_ && addr < uint64_t{window_at_} + window_size &&
           window_at_ < uint64_t{addr} + size;
}

bool GuestMemory::in_window(uint32_t addr) const
{
    return window_mapped_ && addr - window_at_ < window_size;
}

bool GuestMemory::free_range(uint32_t addr, uint32_t size) const
{
    if (uint64_t{addr} + size > guest_user_top || window_overlaps(addr, size))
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
    set_rights(addr, size, perms);
    return true;
}

void GuestMemory::set_rights(uint32_t addr, uint32_t size, uint32_t perms)
{
    std::memset(rights_.data() + addr / guest_page, int(perms), size / guest_page);
}

void GuestMemory::unmap(uint32_t addr, uint32_t size)
{
    const uint64_t end = uint64_t{addr} + size;
    std::vector<Region> kept;
    for (const Region &r : regions_) {
        const uint64_t r_end = uint64_t{r.addr} + r.size;
        if (r_end <= addr || r.addr >= end) {
            kept.push_back(r);
            continue;
        }
        const uint32_t from = std::max<uint64_t>(addr, r.addr);
        const uint32_t to = uint32_t(std::min(end, r_end));
        changes_.push_back({Op::unmap, r.addr, r.size, 0, nullptr});
        set_rights(from, to - from, 0);
        munmap(r.host + (from - r.addr), to - from);
        if (from > r.addr) {
            kept.push_back({r.addr, from - r.addr, r.perms, r.host});
        }
        if (to < r_end) {
            kept.push_back({to, uint32_t(r_end - to), r.perms, r.host + (to - r.addr)});
        }
    }
    regions_ = std::move(kept);
    last_ = nullptr;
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
    const uint32_t want = page_up(size);
    uint32_t at = free_place(guest_mmap_base, guest_window_base, want);
    // Then between the window's place and the stack, the place kept free.
    if (!at)
        at = free_place(guest_window_base + window_size, guest_stack_lowest, want);
    return at && map(at, want, perms) ? at : 0;
}

// The lowest free range of size bytes in [from, to); 0 when there is none.
uint32_t GuestMemory::free_place(uint32_t from, uint32_t to, uint32_t size) const
{
    if (size == 0)
        return 0;
    for (uint64_t at = from; at + size <= to;) {
        uint64_t next = 0;
        for (const Region &r : regions_) {
            if (at < uint64_t{r.addr} + r.size && r.addr < at + size)
                next = std::max(next, uint64_t{r.addr} + r.size);
        }
        if (window_overlaps(uint32_t(at), size))
            next = std::max(next, uint64_t{window_at_} + window_size);
        if (!next)
            return uint32_t(at);
        at = next;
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

uint32_t GuestMemory::map_window(const Window &w)
{
    if (window_mapped_)
        return window_at_;
    uint32_t at = guest_window_base;
    if (!free_range(at, window_size)) {
        at = free_place(guest_mmap_base, guest_user_top, window_size);
        if (!at)
            return 0;
    }
    window_ = w;
    window_at_ = at;
    window_mapped_ = true;
    changes_.push_back({Op::window, at, window_size, 0, nullptr});
    return at;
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

void GuestMemory::check(uc_err err)
{
    if (err == UC_ERR_OK)
        return;
    const std::string what =
        std::string("guest memory: cannot change a guest CPU's map: ") + uc_strerror(err);
    if (failed_)
        failed_(what);
    std::fprintf(stderr, "sim: %s\n", what.c_str());
    std::exit(70);
}

namespace {

// The library drops a CPU's TLB when a range's writability changes, not when
// it becomes executable: a marked entry of a read-write page would keep
// stores to new code off the slow path, which invalidates translated code.
// Passing through read-only drops it.
uc_err protect_range(uc_engine *uc, uint32_t addr, uint32_t size, uint32_t perms, bool marking)
{
    uc_err err = UC_ERR_OK;
    if (marking && (perms & UC_PROT_EXEC) && (perms & UC_PROT_WRITE))
        err = uc_mem_protect(uc, addr, size, perms & ~UC_PROT_WRITE);
    return err == UC_ERR_OK ? uc_mem_protect(uc, addr, size, perms) : err;
}

} // namespace

// A change reaches only the regions the CPU holds (a new mapping waits for
// its first touch, so it is no change here).
void GuestMemory::apply(Cpu &cpu, const Change &c)
{
    const uint64_t end = uint64_t{c.addr} + c.size;
    switch (c.op) {
    case Op::unmap:
        // A held region the change cuts goes whole, with its translated
        // code; what is left of it comes back at its next touch.
        for (auto h = cpu.held.begin(); h != cpu.held.end();) {
            if (h->addr < end && c.addr < uint64_t{h->addr} + h->size) {
                check(uc_ctl_remove_cache(cpu.uc, h->addr, uint64_t{h->addr} + h->size));
                check(uc_mem_unmap(cpu.uc, h->addr, h->size));
                h = cpu.held.erase(h);
            } else {
                ++h;
            }
        }
        break;
    case Op::protect:
        for (const Cpu::Held &h : cpu.held) {
            const uint32_t from = std::max(c.addr, h.addr);
            const uint64_t to = std::min(end, uint64_t{h.addr} + h.size);
            if (from < to)
                check(protect_range(cpu.uc, from, uint32_t(to - from), c.perms, marking_));
        }
        break;
    case Op::window:
        check(uc_mmio_map(cpu.uc, c.addr, c.size, window_.read, window_.user, window_.write,
                          window_.user));
        // A CPU is synced on its own thread, whose accesses now reach the
        // window's callbacks directly (fast_paths.h).
        set_thread_window({c.addr, c.size, window_.read, window_.write, window_.user});
        break;
    case Op::forget_code: check(uc_ctl_remove_cache(cpu.uc, c.addr, end)); break;
    }
}

bool GuestMemory::touch(Cpu &cpu, uint32_t addr)
{
    sync(cpu);
    const Region *r = region_of(addr);
    if (!r)
        return false;
    for (const Cpu::Held &h : cpu.held) {
        if (r->addr < uint64_t{h.addr} + h.size && h.addr < uint64_t{r->addr} + r->size)
            return false;
    }
    for (uint32_t p = 0; p < r->size;) {
        const uint8_t perms = rights_[(r->addr + p) / guest_page];
        uint32_t q = p + guest_page;
        while (q < r->size && rights_[(r->addr + q) / guest_page] == perms)
            q += guest_page;
        check(uc_mem_map_ptr(cpu.uc, r->addr + p, q - p, perms, r->host + p));
        p = q;
    }
    cpu.held.push_back({r->addr, r->size});
    if (cpu.held.size() > held_most)
        let_go(cpu);
    return true;
}

// The region the CPU touched longest ago, unless its code runs now (the
// block's start), leaves the CPU with its translated code: each map costs
// the library a walk of all the CPU's regions, and the thread that starts
// and joins the others touches every one's stack.
void GuestMemory::let_go(Cpu &cpu)
{
    uint32_t pc = 0;
    uc_reg_read(cpu.uc, UC_MIPS_REG_PC, &pc);
    for (auto h = cpu.held.begin(); h + 1 != cpu.held.end(); ++h) {
        if (pc - h->addr >= h->size) {
            check(uc_ctl_remove_cache(cpu.uc, h->addr, uint64_t{h->addr} + h->size));
            check(uc_mem_unmap(cpu.uc, h->addr, h->size));
            cpu.held.erase(h);
            return;
        }
    }
}

bool GuestMemory::on_unmapped(uc_engine *, uc_mem_type, uint64_t addr, int, int64_t, void *user)
{
    auto *c = static_cast<std::pair<GuestMemory *, Cpu *> *>(user);
    return addr < guest_user_top && c->first->touch(*c->second, uint32_t(addr));
}

void GuestMemory::attach(Cpu &cpu)
{
    cpu.self = {this, &cpu};
    check(uc_hook_add(cpu.uc, &cpu.hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(on_unmapped),
                      &cpu.self, 1, 0));
    if (window_mapped_)
        apply(cpu, {Op::window, window_at_, window_size, 0, nullptr});
    cpu.applied = changes_.size();
    cpus_.push_back(&cpu);
}

void GuestMemory::detach(Cpu &cpu)
{
    uc_hook_del(cpu.uc, cpu.hook);
    cpus_.erase(std::remove(cpus_.begin(), cpus_.end(), &cpu), cpus_.end());
    compact();
}

// Once every CPU has taken every change, the log starts afresh: a program
// that maps and unmaps for ever costs no more memory.
void GuestMemory::compact()
{
    for (const Cpu *c : cpus_) {
        if (c->applied != changes_.size())
            return;
    }
    changes_.clear();
    for (Cpu *c : cpus_)
        c->applied = 0;
}

void GuestMemory::apply_changes(Cpu &cpu)
{
    for (; cpu.applied < changes_.size(); ++cpu.applied)
        apply(cpu, changes_[cpu.applied]);
    compact();
}

} // namespace sim
