// Where the emulator's own paths are slow for the board binary, and what the
// simulator puts in their place. Both rely on the library calling its own
// exported functions through its PLT and its table of memory helpers, so an
// executable's definitions take their place (the probe below checks).
//
// Guest stores to RAM. The translated code stores straight into host memory
// when the TLB entry of the page is plain; an entry flagged "not dirty" sends
// every store to the library's slow path (a memory-map search, a look for
// translated code on the page), 40 to 250 ns against about 2. Unicorn 2.0.x
// never clears the flag (its dirty-memory tracking always answers "clean");
// 2.1.0 and 2.1.1 clear it at a page's first store; 2.1.2 to 2.1.4 keep it
// whenever the entry also allows instruction fetch, which the MIPS kernel-mode
// mapping always does, or any memory hook is installed, as ours is for
// faults. So the TLB fill for MIPS (tlb_set_page_mipsel) is wrapped: after the
// library's own fill it clears the flag (the library's tlb_set_dirty) of pages
// the guest holds read-write and not executable. A page that may hold code, or
// that is read-only, keeps the slow path, where the library invalidates
// translated code and checks the page's rights: self-modifying code and write
// protection behave as before.
//
// Register-window accesses. A load or store the TLB sends to I/O passes the
// library's memory-map search, rights check, I/O dispatch and size adjustment
// before it reaches the window's callback: about 500 instructions of the
// host's for each register access. The library's load and store helpers are
// wrapped: an aligned access of 1, 2 or 4 bytes inside the window this
// thread's CPU has mapped goes to the window's callbacks at once; everything
// else (an unaligned access raises the CPU's address error) goes on to the
// library's own helper.
#pragma once

#include <cstdint>
#include <string>

#include <unicorn/unicorn.h>

#include "host/emulated/board_binary.h"

namespace sim {

// Whether guest stores to RAM take the slow path in this Unicorn (uc_version's
// number: major << 24 | minor << 16 | patch << 8 | extra) without the wrapper.
bool unicorn_stores_slow(unsigned version);
// "2.0.1" of uc_version's number.
std::string unicorn_version_text(unsigned version);

// The rights (UC_PROT_*) of each guest page below 0x80000000, one byte a
// page: the TLB fill marks a page on the calling thread's CPU only while
// `pages` says read-write, not executable. Null: the fill marks nothing.
struct PageRights {
    const uint8_t *pages = nullptr;
    uint32_t count = 0;
};
void set_thread_page_rights(PageRights rights);

// The register window of the calling thread's CPU, from when it is mapped
// there: its accesses go to these callbacks (uc is null then).
struct DirectWindow {
    uint32_t base = 0, size = 0; // size 0: none
    uc_cb_mmio_read_t read = nullptr;
    uc_cb_mmio_write_t write = nullptr;
    void *user = nullptr;
};
void set_thread_window(const DirectWindow &window);
// Where in the translated code the window access under way was made (the
// helper's return address), taken once; 0 when it came another way.
inline thread_local uintptr_t window_site = 0;
inline uintptr_t take_window_site()
{
    const uintptr_t site = window_site;
    window_site = 0;
    return site;
}

// A scratch CPU with the guest CPUs' kinds of hooks runs one store to a
// register window and a loop of stores to one read-write page, the TLB fill
// marking pages or not; the library's 32-bit store helper counts the stores
// that took the slow path.
struct StoreProbe {
    static constexpr uint32_t stores = 64;             // to the page
    bool counted = false;                              // the window's store reached the counter
    bool wrapped = false;                              // the TLB fill went through the wrapper
    uint32_t slow = 0;                                 // stores to the page on the slow path
    bool fast() const { return counted && slow <= 1; } // the first one fills the TLB
};
StoreProbe probe_stores(bool mark);

// Whether guest CPUs mark their read-write pages: for `automatic` the
// version's answer, unless the probe finds stores fast only the other way;
// `on` and `off` as asked. `note` is a line to tell the user, or empty.
bool choose_page_marking(StoreFix fix, std::string &note);

} // namespace sim
