// What the board reads of the program's graphics path: the flush callback's
// entries and returns, hooked by its symbol, for the flush check; and the SPI
// handle's wait callback, for the poll watch.
#include <vector>

#include "board/board.h"
#include "host/emulated/guest_machine.h"
#include "host/emulated/guest_thread.h"

namespace sim {

namespace {
// Where the SPI handle keeps its wait callback on a 32-bit board: after the
// register pointer and two bytes, at the next pointer-aligned place.
constexpr uint32_t spi_wait_cb_offset = 8;
} // namespace

bool GuestMachine::spi_wait_cb_set()
{
    uint32_t cb = 1;
    if (spi_handle_)
        memory_.read_u32(spi_handle_ + spi_wait_cb_offset, cb);
    return cb != 0;
}

void GuestMachine::on_flush_entry(uc_engine *uc, uint64_t, uint32_t, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    FlushCheck &check = t.m.board_.flush_check();
    if (!check.started())
        return;
    // disp_flush(drv, area, color_p): the area is four 16-bit coordinates.
    int16_t area[4];
    if (!t.m.memory_.read(t.get(UC_MIPS_REG_A1), area, sizeof area))
        return;
    const int w = area[2] - area[0] + 1, h = area[3] - area[1] + 1;
    if (w <= 0 || h <= 0 || w > 320 || h > 320)
        return;
    std::vector<uint8_t> &pixels = t.m.flush_pixels_;
    pixels.resize(size_t(w) * size_t(h) * 2);
    if (!t.m.memory_.read(t.get(UC_MIPS_REG_A2), pixels.data(), uint32_t(pixels.size())))
        return;
    check.begin(area[0], area[1], area[2], area[3], pixels.data());
    t.in_flush = true;
    t.flush_sp = t.get(UC_MIPS_REG_SP);
    // Its return lands after the caller's delay slot, at the return address.
    const uint32_t ra = t.get(UC_MIPS_REG_RA);
    for (uint32_t hooked : t.return_hooks) {
        if (hooked == ra)
            return;
    }
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_flush_return), &t, ra, ra);
    uc_ctl_remove_cache(uc, ra, ra + 4);
    t.return_hooks.push_back(ra);
}

void GuestMachine::on_flush_return(uc_engine *, uint64_t, uint32_t, void *user)
{
    Thread &t = *static_cast<Thread *>(user);
    if (!t.in_flush || t.get(UC_MIPS_REG_SP) != t.flush_sp)
        return;
    t.in_flush = false;
    t.m.board_.flush_check().end();
}

} // namespace sim
