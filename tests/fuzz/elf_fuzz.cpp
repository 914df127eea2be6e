// Fuzzes the emulated host's loader and the program's memory calls. An input
// that starts as an ELF file does (0x7F) is a board binary: checked as the
// loader checks it and, when it passes, loaded into guest memory as a run
// loads it. Any other input is a small program of memory calls (mmap,
// munmap, mprotect, brk, the register window, stores) made by the kernel's
// rules. After each step a guest CPU takes the changes, and the CPU and the
// host's view of every page touched must agree once the CPU has touched it:
// mapped or not, the same bytes. A change the CPU refuses, a crash or a sanitizer report is a
// finding.
//
// A memory-call program, byte by byte: ops, each a first byte (op = its low
// 3 bits, the page rights the next 3), an address (a byte choosing a base
// and a misalignment, then 16 bits of pages) and a length (a byte, then a
// page count, or 32 bits of any length).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "host/emulated/elf_image.h"
#include "host/emulated/guest_memory.h"

#include "fuzz_input.h"

namespace {

using Input = FuzzInput;

[[noreturn]] void finding(const std::string &what)
{
    std::fprintf(stderr, "elf_fuzz: %s\n", what.c_str());
    __builtin_trap();
}

uint64_t window_read(uc_engine *, uint64_t, unsigned, void *) { return 0; }
void window_write(uc_engine *, uint64_t, unsigned, uint64_t, void *) {}

uc_engine *new_engine()
{
    uc_engine *e = nullptr;
    if (uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &e) != UC_ERR_OK)
        finding("no CPU");
    return e;
}

// Two CPUs for every input, their maps emptied after each: one there from
// the start, one that comes last (a thread started late) and gets the map
// as it stands.
uc_engine *cpu_engine()
{
    static uc_engine *uc = new_engine();
    return uc;
}

uc_engine *late_engine()
{
    static uc_engine *uc = new_engine();
    return uc;
}

void empty_map(uc_engine *uc)
{
    uc_mem_region *regions = nullptr;
    uint32_t count = 0;
    if (uc_mem_regions(uc, &regions, &count) != UC_ERR_OK)
        finding("no region list");
    for (uint32_t i = 0; i < count; ++i)
        uc_mem_unmap(uc, regions[i].begin, regions[i].end - regions[i].begin + 1);
    uc_free(regions);
}

// The CPU and the host agree on the pages of [addr, addr + len), at most 16.
void check_pages(sim::GuestMemory &mem, sim::GuestMemory::Cpu &cpu, uint32_t addr, uint64_t len)
{
    uc_engine *uc = cpu.uc;
    const uint32_t first = addr & ~(sim::guest_page - 1);
    for (uint64_t p = first;
         p < uint64_t{addr} + len && p < first + 16ull * sim::guest_page && p < sim::guest_user_top;
         p += sim::guest_page) {
        const uint32_t page = uint32_t(p);
        if (mem.in_window(page))
            continue;
        uint8_t *host = mem.host(page, sim::guest_page);
        uint8_t seen = 0;
        // The CPU maps a region at its first touch, as a guest access does.
        bool on_cpu = uc_mem_read(uc, page + 7, &seen, 1) == UC_ERR_OK;
        if (!on_cpu && mem.touch(cpu, page))
            on_cpu = uc_mem_read(uc, page + 7, &seen, 1) == UC_ERR_OK;
        if (on_cpu != (host != nullptr))
            finding("page 0x" + std::to_string(page) +
                    (host ? " not on the CPU" : " left on the CPU"));
        if (host) {
            host[7] = uint8_t(host[7] + 1);
            if (uc_mem_read(uc, page + 7, &seen, 1) != UC_ERR_OK || seen != host[7])
                finding("page 0x" + std::to_string(page) + " holds other bytes on the CPU");
        }
    }
}

uint32_t address(Input &in)
{
    static const uint32_t bases[4] = {0x30000000, 0x5FF00000, 0x00400000, 0x7FF00000};
    const uint8_t b = in.byte();
    return bases[b & 3] + (uint32_t(in.u16()) << 12) + (b & 4 ? 1u + (b >> 3) : 0);
}

uint32_t length(Input &in)
{
    const uint8_t b = in.byte();
    if (b & 1)
        return in.u32();
    return uint32_t(in.byte()) * sim::guest_page + (b & 2 ? uint32_t(b >> 2) : 0);
}

void memory_calls(sim::GuestMemory &mem, sim::GuestMemory::Cpu &cpu, Input &in)
{
    std::vector<std::pair<uint32_t, uint32_t>> touched;
    mem.set_heap_start(0x00500000);
    for (int ops = 0; in.more() && ops < 64; ++ops) {
        const uint8_t op = in.byte();
        const uint32_t perms = (op >> 3) & 7;
        const uint32_t addr = address(in), len = length(in);
        uint32_t at = addr;
        switch (op & 7) {
        case 0: {
            const int64_t r = mem.mmap_anonymous(addr, len, perms, false);
            at = r > 0 ? uint32_t(r) : addr;
            break;
        }
        case 1: mem.mmap_anonymous(addr, len, perms, true); break;
        case 2: mem.munmap_call(addr, len); break;
        case 3: mem.mprotect_call(addr, len, perms); break;
        case 4: at = mem.brk(addr); break;
        case 5: at = mem.map_window({window_read, window_write, nullptr}); break;
        case 6: mem.write(addr, &op, 1); break;
        default: mem.forget_code(addr, len); break;
        }
        mem.sync(cpu);
        check_pages(mem, cpu, at, len);
        if (at != addr)
            check_pages(mem, cpu, addr, len);
        touched.push_back({at, len});
        touched.push_back({addr, len});
    }
    sim::GuestMemory::Cpu late{late_engine()};
    mem.attach(late);
    for (const auto &[a, n] : touched) {
        check_pages(mem, late, a, n);
        check_pages(mem, cpu, a, n);
    }
    mem.detach(late);
    empty_map(late.uc);
}

void load(sim::GuestMemory &mem, sim::GuestMemory::Cpu &cpu, const uint8_t *data, size_t size)
{
    sim::ElfImage image;
    std::string why;
    if (sim::parse_elf(std::vector<uint8_t>(data, data + size), image, why) != sim::ElfError::none)
        return;
    mem.load(image);
    mem.sync(cpu);
    for (const sim::ElfSegment &s : image.segments)
        check_pages(mem, cpu, s.vaddr, s.memsz);
    image.function_at(image.entry);
    image.function("disp_flush");
    image.object("xhspi");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uc_engine *uc = cpu_engine();
    {
        sim::GuestMemory mem;
        mem.on_failure([](const std::string &what) { finding(what); });
        sim::GuestMemory::Cpu cpu{uc};
        mem.attach(cpu);
        if (size && data[0] == 0x7F) {
            load(mem, cpu, data, size);
        } else {
            Input in(data, size);
            memory_calls(mem, cpu, in);
        }
        mem.detach(cpu);
        empty_map(uc);
    }
    return 0;
}
