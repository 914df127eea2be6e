#include "host/emulated/fast_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#include <unicorn/unicorn.h>

namespace {

// The library's own, behind the wrappers below (x86-64: narrow values come in
// whole registers, so they are taken as 32 bits and passed on as they came).
using SetPage = void (*)(void *cpu, uint32_t vaddr, uint64_t paddr, int prot, int mmu_idx,
                         uint32_t size);
using SetDirty = void (*)(void *cpu, uint32_t vaddr);
using Load = uint64_t (*)(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr);
using Store = void (*)(void *env, uint32_t addr, uint32_t value, uint32_t oi, uintptr_t retaddr);

template <typename F> F library_function(const char *name)
{
    // The next definition after the executable's: the library's.
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "sim: guest CPU: %s is not in the Unicorn library\n", name);
        std::_Exit(70); // EX_SOFTWARE: before any run

    }
    return reinterpret_cast<F>(f);
}

struct Library {
    SetPage set_page = library_function<SetPage>("tlb_set_page_mipsel");
    SetDirty set_dirty = library_function<SetDirty>("tlb_set_dirty_mipsel");
    Load load8 = library_function<Load>("helper_ret_ldub_mmu_mipsel");
    Load load16 = library_function<Load>("helper_le_lduw_mmu_mipsel");
    Load load32 = library_function<Load>("helper_le_ldul_mmu_mipsel");
    Store store8 = library_function<Store>("helper_ret_stb_mmu_mipsel");
    Store store16 = library_function<Store>("helper_le_stw_mmu_mipsel");
    Store store32 = library_function<Store>("helper_le_stl_mmu_mipsel");
};
const Library &library()
{
    static const Library l;
    return l;
}

thread_local sim::PageRights page_rights;
thread_local sim::DirectWindow cpu_window;

// What the probe counts, on its own thread only.
struct ProbeCount {
    bool on = false;
    uint32_t page = 0, window = 0; // page addresses
    bool window_store = false, wrapped = false;
    uint32_t slow = 0;
};
thread_local ProbeCount probe;

constexpr uint32_t page_bits = 12;
constexpr uint8_t read_write = UC_PROT_READ | UC_PROT_WRITE;

// An aligned access inside this CPU's register window: its offset there.
inline bool in_window(uint32_t addr, unsigned bytes, uint32_t &offset)
{
    offset = addr - cpu_window.base;
    return offset < cpu_window.size && (addr & (bytes - 1)) == 0;
}

// The library is looked up only on the way to it, in a call of its own, so
// the window's accesses go straight through without a frame.
template <Load Library::*helper>
[[gnu::noinline]] uint64_t library_load(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr)
{
    return (library().*helper)(env, addr, oi, retaddr);
}

template <Store Library::*helper>
[[gnu::noinline]] void library_store(void *env, uint32_t addr, uint32_t value, uint32_t oi,
                                     uintptr_t retaddr)
{
    (library().*helper)(env, addr, value, oi, retaddr);
}

template <unsigned bytes, Load Library::*which>
uint64_t load(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr)
{
    uint32_t offset;
    if (in_window(addr, bytes, offset)) [[likely]] {
        sim::window_site = retaddr;
        return cpu_window.read(nullptr, offset, bytes, cpu_window.user) &
               (~0ull >> (64 - 8 * bytes));
    }
    return library_load<which>(env, addr, oi, retaddr);
}

template <unsigned bytes, Store Library::*which>
void store(void *env, uint32_t addr, uint32_t value, uint32_t oi, uintptr_t retaddr)
{
    uint32_t offset;
    if (in_window(addr, bytes, offset)) [[likely]] {
        sim::window_site = retaddr;
        cpu_window.write(nullptr, offset, bytes, value & (~0ull >> (64 - 8 * bytes)),
                         cpu_window.user);
        return;
    }
    library_store<which>(env, addr, value, oi, retaddr);
}

[[gnu::cold, gnu::noinline]] void count_probe_store(uint32_t addr)
{
    const uint32_t page = addr & ~((1u << page_bits) - 1);
    probe.slow += page == probe.page;
    probe.window_store |= page == probe.window;
}

} // namespace

// The TLB fill of the library's MIPS32 little-endian CPU, through its PLT:
// the library's own, then the "not dirty" flag cleared on a plain data page.
// tlb_set_dirty only clears an entry that is exactly "page, not dirty" (no
// I/O, watchpoint or discard flag).
extern "C" __attribute__((visibility("default"))) void
tlb_set_page_mipsel(void *cpu, uint32_t vaddr, uint64_t paddr, int prot, int mmu_idx, uint32_t size)
{
    const Library &l = library();
    l.set_page(cpu, vaddr, paddr, prot, mmu_idx, size);
    if (probe.on) [[unlikely]]
        probe.wrapped = true;
    const uint32_t page = vaddr >> page_bits;
    // User space maps one to one in kernel mode; the rights are by address.
    if (page < page_rights.count && paddr == vaddr && page_rights.pages[page] == read_write)
        l.set_dirty(cpu, vaddr);
}

// The library's slow paths of loads and stores of 1, 2 and 4 bytes, reached
// from translated code through the library's table of helpers.
extern "C" __attribute__((visibility("default"))) uint64_t
helper_ret_ldub_mmu_mipsel(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr)
{
    return load<1, &Library::load8>(env, addr, oi, retaddr);
}

extern "C" __attribute__((visibility("default"))) uint64_t
helper_le_lduw_mmu_mipsel(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr)
{
    return load<2, &Library::load16>(env, addr, oi, retaddr);
}

extern "C" __attribute__((visibility("default"))) uint64_t
helper_le_ldul_mmu_mipsel(void *env, uint32_t addr, uint32_t oi, uintptr_t retaddr)
{
    return load<4, &Library::load32>(env, addr, oi, retaddr);
}

extern "C" __attribute__((visibility("default"))) void
helper_ret_stb_mmu_mipsel(void *env, uint32_t addr, uint32_t value, uint32_t oi, uintptr_t retaddr)
{
    store<1, &Library::store8>(env, addr, value, oi, retaddr);
}

extern "C" __attribute__((visibility("default"))) void
helper_le_stw_mmu_mipsel(void *env, uint32_t addr, uint32_t value, uint32_t oi, uintptr_t retaddr)
{
    store<2, &Library::store16>(env, addr, value, oi, retaddr);
}

// The probe counts this one's calls.
extern "C" __attribute__((visibility("default"))) void
helper_le_stl_mmu_mipsel(void *env, uint32_t addr, uint32_t value, uint32_t oi, uintptr_t retaddr)
{
    if (probe.on) [[unlikely]]
        count_probe_store(addr);
    store<4, &Library::store32>(env, addr, value, oi, retaddr);
}

namespace sim {

bool unicorn_stores_slow(unsigned version)
{
    const unsigned major = version >> 24, minor = (version >> 16) & 0xFF,
                   patch = (version >> 8) & 0xFF;
    if (major != 2)
        return true; // not one we know: the wrapper does no harm where it is not needed
    if (minor == 0)
        return true; // 2.0.x: "clean" always
    // 2.1.0 and 2.1.1 clear the flag at the first store; 2.1.2 and later keep
    // it for fetchable pages, and no release yet has the fix.
    return !(minor == 1 && patch <= 1);
}

std::string unicorn_version_text(unsigned version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", version >> 24, (version >> 16) & 0xFF,
                  (version >> 8) & 0xFF);
    return text;
}

void set_thread_page_rights(PageRights rights) { page_rights = rights; }

void set_thread_window(const DirectWindow &w) { cpu_window = w; }


namespace {

uint64_t window_read(uc_engine *, uint64_t, unsigned, void *) { return 0; }
void window_write(uc_engine *, uint64_t, unsigned, uint64_t, void *) {}
void no_interrupt(uc_engine *, uint32_t, void *) {}
void no_block(uc_engine *, uint64_t, uint32_t, void *) {}
bool no_fix(uc_engine *, uc_mem_type, uint64_t, int, int64_t, void *) { return false; }

} // namespace

StoreProbe probe_stores(bool mark)
{
    constexpr uint32_t code = 0x1000, page = 0x100000, window = 0x200000;
    // lui t0, 0x10; lui t1, 0x20; sw zero, 0(t1); addiu t2, zero, 64
    // 1: sw t2, 0(t0); addiu t2, t2, -1; bnez t2, 1b; nop
    static_assert(StoreProbe::stores == 64);
    const uint32_t program[] = {0x3C080010, 0x3C090020, 0xAD200000, 0x240A0040,
                                0xAD0A0000, 0x254AFFFF, 0x1540FFFD, 0x00000000};
    const uint32_t end = code + sizeof program;

    StoreProbe result;
    uc_engine *uc = nullptr;
    if (uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc) != UC_ERR_OK)
        return result;
    uc_hook h;
    bool ok =
        uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KF) == UC_ERR_OK &&
        uc_mem_map(uc, code, 0x1000, UC_PROT_READ | UC_PROT_EXEC) == UC_ERR_OK &&
        uc_mem_map(uc, page, 0x1000, UC_PROT_READ | UC_PROT_WRITE) == UC_ERR_OK &&
        uc_mmio_map(uc, window, 0x1000, window_read, nullptr, window_write, nullptr) == UC_ERR_OK &&
        uc_mem_write(uc, code, program, sizeof program) == UC_ERR_OK &&
        uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(no_interrupt), nullptr, 1, 0) ==
            UC_ERR_OK &&
        uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(no_block), nullptr, 1, 0) ==
            UC_ERR_OK &&
        uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(no_fix), nullptr, 1, 0) ==
            UC_ERR_OK;
    if (ok) {
        uint8_t rights[(window >> page_bits) + 1] = {};
        rights[code >> page_bits] = UC_PROT_READ | UC_PROT_EXEC;
        rights[page >> page_bits] = read_write;
        const PageRights saved = page_rights;
        const DirectWindow saved_window = cpu_window;
        page_rights = mark ? PageRights{rights, sizeof rights} : PageRights{};
        set_thread_window({});
        probe = ProbeCount{true, page, window};
        ok = uc_emu_start(uc, code, end, 0, 0) == UC_ERR_OK;
        result.counted = ok && probe.window_store;
        result.wrapped = probe.wrapped;
        result.slow = probe.slow;
        probe = ProbeCount{};
        page_rights = saved;
        set_thread_window(saved_window);
    }
    uc_close(uc);
    return result;
}

bool choose_page_marking(StoreFix fix, std::string &note)
{
    note.clear();
    if (fix == StoreFix::off)
        return false;
    const unsigned version = uc_version(nullptr, nullptr);
    const std::string unicorn = "Unicorn " + unicorn_version_text(version);
    if (fix == StoreFix::on) {
        const StoreProbe p = probe_stores(true);
        if (!p.wrapped)
            note = unicorn + "'s TLB fill cannot be wrapped here: guest stores stay on its slow "
                             "path";
        else if (p.counted && !p.fast())
            note = "guest stores still take " + unicorn + "'s slow path";
        return true;
    }
    const bool slow = unicorn_stores_slow(version);
    const StoreProbe guess = probe_stores(slow);
    if (!guess.counted || guess.fast())
        return slow;
    const StoreProbe other = probe_stores(!slow);
    return other.fast() ? !slow : slow;
}

} // namespace sim
