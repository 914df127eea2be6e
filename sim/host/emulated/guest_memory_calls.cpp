// The program's mmap, munmap and mprotect by the kernel's rules (mm/mmap.c,
// mm/mprotect.c): lengths rounded up to pages, misaligned addresses EINVAL,
// missing pages or no room ENOMEM; the emulator's map then only ever gets
// what it accepts.
#include <cerrno>

#include "core/bus.h"
#include "host/emulated/guest_memory.h"

namespace sim {

namespace {

uint64_t page_up(uint64_t v) { return (v + guest_page - 1) & ~uint64_t{guest_page - 1}; }

// len rounded up to whole pages; false when that passes the top of memory.
bool page_length(uint32_t len, uint32_t &out)
{
    const uint64_t up = page_up(len);
    if (up > guest_user_top)
        return false;
    out = uint32_t(up);
    return true;
}

} // namespace

void GuestMemory::load(const ElfImage &image)
{
    for (const ElfSegment &s : image.segments) {
        const uint32_t from = s.vaddr & ~(guest_page - 1);
        const uint32_t to = uint32_t(page_up(uint64_t{s.vaddr} + s.memsz));
        uint32_t perms = 0;
        perms |= (s.flags & 4) ? UC_PROT_READ : 0;
        perms |= (s.flags & 2) ? UC_PROT_WRITE : 0;
        perms |= (s.flags & 1) ? UC_PROT_EXEC : 0;
        // Segments may share a page at their ends: it takes both's rights.
        for (uint32_t p = from; p < to;) {
            if (host(p, 1)) {
                protect(p, guest_page, UC_PROT_ALL);
                p += guest_page;
                continue;
            }
            uint32_t run = p;
            while (run < to && !host(run, 1))
                run += guest_page;
            map(p, run - p, perms);
            p = run;
        }
        write(s.vaddr, s.bytes.data(), uint32_t(s.bytes.size()));
    }
    set_heap_start(uint32_t(page_up(image.end)));
}

bool GuestMemory::mapped_range(uint32_t addr, uint32_t size) const
{
    for (uint64_t at = addr, end = uint64_t{addr} + size; at < end;) {
        if (window_mapped_ && at - window_at_ < window_size) {
            at = uint64_t{window_at_} + window_size;
            continue;
        }
        const Region *in = nullptr;
        for (const Region &r : regions_) {
            if (at - r.addr < r.size)
                in = &r;
        }
        if (!in)
            return false;
        at = uint64_t{in->addr} + in->size;
    }
    return true;
}

int64_t GuestMemory::mmap_anonymous(uint32_t addr, uint32_t len, uint32_t perms, bool fixed)
{
    uint32_t size = 0;
    if (len == 0)
        return -EINVAL;
    if (!page_length(len, size))
        return -ENOMEM;
    if (!fixed) {
        const uint32_t at = map_anywhere(size, perms);
        return at ? int64_t{at} : -ENOMEM;
    }
    if (addr % guest_page)
        return -EINVAL;
    // The window is the board's; a fixed mapping over it is refused.
    if (uint64_t{addr} + size > guest_user_top || window_overlaps(addr, size))
        return -ENOMEM;
    unmap(addr, size);
    return map(addr, size, perms) ? int64_t{addr} : -ENOMEM;
}

int64_t GuestMemory::munmap_call(uint32_t addr, uint32_t len)
{
    uint32_t size = 0;
    if (addr % guest_page || len == 0 || !page_length(len, size) ||
        uint64_t{addr} + size > guest_user_top)
        return -EINVAL;
    unmap(addr, size);
    return 0;
}

int64_t GuestMemory::mprotect_call(uint32_t addr, uint32_t len, uint32_t perms)
{
    uint32_t size = 0;
    if (addr % guest_page)
        return -EINVAL;
    if (!page_length(len, size) || uint64_t{addr} + size > guest_user_top)
        return -ENOMEM;
    if (size == 0)
        return 0;
    if (!mapped_range(addr, size))
        return -ENOMEM;
    protect(addr, size, perms);
    return 0;
}

} // namespace sim
