// The controller's states that are no command's work: power-on, the
// defaults a reset restores, the state the program's start-up leaves, and
// what of its state the scan-out follows.
#include <cstdio>

#include "core/report.h"
#include "panel/st7789_panel.h"
#include "panel/st7789_protocol.h"

namespace sim {

using namespace st7789;

namespace {
constexpr uint8_t madctl_ml = 0x10; // the scan's gate order, nothing else
} // namespace

Panel::Panel(Report &report) : report_(report)
{
    // Power-on frame memory is not black: diagonal magenta and green stripes,
    // so a picture proves the program cleared and drew it.
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c)
            memory_[r * width + c] = ((c + r) / 8) % 2 ? 0xF81F : 0x07E0;
    }
}

void Panel::serial_clock(uint64_t hz, uint64_t t)
{
    if (hz <= max_write_hz)
        return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "SPI clock %.3f MHz is above the 62.5 MHz the ST7789 takes (a 16 ns write "
                  "cycle): a real panel may sample wrong bits",
                  static_cast<double>(hz) / 1e6);
    report_.advisory(t, "panel.spi-clock", text);
}

void Panel::hardware_defaults()
{
    sleeping_ = true;
    slept_out_ = false;
    display_on_ = false;
    inverted_ = false;
    normal_mode_ = false;
    tearing_on_ = false;
    bpp_ = 18;
    madctl_ = 0;
    window_ = Window{};
    cmd_ = -1;
    nparams_ = 0;
    pix_n_ = 0;
    scan_.registers() = ScanTiming{};
}

void Panel::interface_format(uint8_t colmod, uint64_t t)
{
    const unsigned format = colmod & 0x0F;
    if (format == 5 || format == 6) {
        bpp_ = format == 5 ? 16 : 18;
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "COLMOD 0x%02X: interface format %u is not modelled", colmod,
                  format);
    report_.violation(t, "panel.colmod", text);
}

void Panel::fill_memory(uint16_t rgb565) { memory_.fill(rgb565); }

void Panel::preset_initialised(uint64_t t)
{
    hardware_defaults();
    in_reset_ = false;
    reset_release_ = 0;
    sleeping_ = false;
    slept_out_ = true;
    sleep_out_at_ = t > sleep_out_to_sleep_in ? t - sleep_out_to_sleep_in : 0;
    display_on_ = true;
    inverted_ = true;
    normal_mode_ = true;
    bpp_ = 16;
    madctl_ = madctl_my | madctl_mx;
    fill_memory(0x0000);
    sync_scan(-1, t);
}

void Panel::sync_scan(int cmd, uint64_t t)
{
    // A reset ends a memory write without a command.
    if (cmd_ != RAMWR && scan_.writing())
        scan_.end_write(t);
    ScanTiming &timing = scan_.registers();
    const std::vector<uint8_t> &p = regs_[cmd & 0xFF]; // a line change (-1) matches no case
    switch (cmd) {
    case RAMWR: scan_.begin_write(t); break;
    case PORCTRL:
        if (p.size() == 5) {
            timing.bp = p[0] & 0x7F;
            timing.fp = p[1] & 0x7F;
        }
        break;
    case FRCTRL2:
        if (p.size() == 1)
            timing.rtna = p[0] & 0x1F;
        break;
    case MADCTL:
        if (p.size() == 1)
            timing.ml = p[0] & madctl_ml;
        break;
    case TEON:
        if (p.size() == 1 && (p[0] & 1))
            report_.advisory(t, "panel.te-mode",
                             "TEON mode 1 (TE also pulses in every line's horizontal blanking) is "
                             "not modelled: TE shows the vertical blanking only");
        break;
    default: break;
    }
    scan_.sync(showing(), tearing_on_, t);
}

} // namespace sim
