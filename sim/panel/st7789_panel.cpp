/*
 * Models the serial side of the display controller: bytes arrive with a D/C level and a time in
 * picoseconds, and turn into register state, frame-memory words and reports. A command byte closes
 * the command before it and opens its own; data bytes are then its parameters or, after RAMWR, its
 * pixels. The pixel-by-pixel path and the bulk path move the same cursor through the same window,
 * so a write can switch between them at any pixel. Times must not run backwards, because durations
 * are unsigned differences from stored moments.
 */
#include "panel/st7789_panel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/virtual_clock.h"
#include "core/report.h"
#include "panel/rgb565.h"
#include "panel/st7789_protocol.h"

namespace sim {

using namespace st7789;

namespace {

// Handled when a pixel is stored, not in index_of(): it changes the word, not where it lands.
constexpr uint8_t madctl_bgr = 0x08;

// A duration as text: microseconds below a millisecond, milliseconds from there.
std::string duration_text(uint64_t d)
{
    // The longest uint64_t duration prints as 18446744073.710 ms, 18 characters, so 32 bytes hold
    // any result.
    char buf[32];
    if (d < ps_per_ms)
        std::snprintf(buf, sizeof buf, "%.3f us", static_cast<double>(d) / ps_per_us);
    else
        std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(d) / ps_per_ms);
    return buf;
}

} // namespace

// Works on edges: the fall is timed, the rise measures the pulse, and a repeated level changes
// nothing. Registers keep their values while the line is low; the defaults are loaded at the rise,
// and only after a long enough pulse.
void Panel::reset_line(bool high, uint64_t t)
{
    // Its destructor tells the scan-out, so whichever return is taken, the scan-out sees the state
    // as this call leaves it.
    const ScanSync sync{*this, -1, t};
    if (!high) {
        if (!in_reset_) {
            in_reset_ = true;
            reset_fall_ = t;
        }
        return;
    }
    if (!in_reset_)
        return;
    in_reset_ = false;
    if (t - reset_fall_ < reset_min_pulse) {
        report_.violation(t, "panel.reset-glitch",
                          "reset pulse of " + duration_text(t - reset_fall_) +
                              " is shorter than 10 us: the controller filters it as a glitch "
                              "and does not reset");
        return;
    }
    hardware_defaults();
    reset_release_ = t;
}

void Panel::byte(uint8_t value, bool dc, uint64_t t)
{
    if (in_reset_) {
        report_.violation(t, "panel.byte-in-reset", [&] {
            char text[96];
            std::snprintf(text, sizeof text, "%s byte 0x%02X sent while the panel is held in reset",
                          dc ? "data" : "command", value);
            return std::string(text);
        });
        return;
    }
    if (dc)
        parameter(value, t);
    else
        command(value, t);
}

// Gives the same result as calling byte() for each value, but hands whole 16-bit pixels over in
// bulk. Bytes sent in reset, commands and 18-bit pixels take the plain loop at the end.
void Panel::bytes(const uint8_t *values, size_t n, bool dc, uint64_t first_t, uint64_t byte_ps)
{
    size_t i = 0;
    // Within a memory write of 16-bit pixels, straight to the pixels.
    if (dc && !in_reset_ && cmd_ == RAMWR && bpp_ == 16) {
        // An earlier call may have left half a pixel in pix_; its second byte has to go in first,
        // or all later pixels would be split at the wrong byte.
        if (pix_n_ && n) {
            pixel_byte(values[0], first_t);
            i = 1;
        }
        const size_t pixels = (n - i) / 2;
        // A pixel is complete at its second byte, hence i + 1. With half a pixel pending and n =
        // 6, byte 0 completes it, bytes 1-4 make two pixels timed at bytes 2 and 4, and byte 5
        // goes through the loop below to wait in pix_.
        store_pixels(values + i, pixels, first_t + (i + 1) * byte_ps, 2 * byte_ps);
        i += 2 * pixels;
    }
    for (; i < n; ++i)
        byte(values[i], dc, first_t + i * byte_ps);
}

void Panel::bursts(const uint8_t *values, size_t n, size_t count, bool dc, uint64_t first_t,
                   uint64_t byte_ps, uint64_t burst_ps)
{
    // A pixel a burst: each completes at its second byte.
    if (n == 2 && dc && !in_reset_ && cmd_ == RAMWR && bpp_ == 16 && !pix_n_) {
        // The pixels lie back to back in values, but are timed a whole burst apart. With half a
        // pixel pending this would pair the wrong bytes, hence the test on pix_n_.
        store_pixels(values, count, first_t + byte_ps, burst_ps);
        return;
    }
    for (size_t k = 0; k < count; ++k)
        bytes(values + k * n, n, dc, first_t + k * burst_ps, byte_ps);
}

// Settles the command that the next one cuts off. It has to run while cmd_, nparams_ and the
// write's counters still describe that command. The bytes of an unknown command (-2) match neither
// branch, as they were reported on arrival.
void Panel::end_command(uint64_t t)
{
    if (cmd_ == RAMWR) {
        scan_.end_write(t);
        if (pix_n_) {
            report_.violation(t, "panel.partial-pixel",
                              "memory write ended in the middle of a pixel; its bytes are lost");
            pix_n_ = 0;
        }
        const bool backwards = window_.xe < window_.xs || window_.ye < window_.ys;
        const bool off = window_.xe >= columns() || window_.ye >= rows();
        // Asked only when no pixel came: pixels sent into such a window are reported by
        // store_pixel(), and count in ramwr_pixels_ even when lost.
        if (ramwr_pixels_ == 0 && (backwards || off)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "memory write into columns %u-%u, rows %u-%u sent no pixel; the window "
                          "%s",
                          window_.xs, window_.xe, window_.ys, window_.ye,
                          backwards ? "ends before its start" : "lies partly off the panel");
            report_.advisory(t, "panel.empty-window", text);
        }
    } else if (cmd_ >= 0) {
        // Not null here: command() puts a code in cmd_ only after find_command() has found it.
        const Command *c = find_command(cmd_);
        if (c->code == TEON && nparams_ == 0)
            report_.advisory(t, "panel.cut-short",
                             "TEON ended by the next command without its mode parameter");
        else if (nparams_ < c->min_params)
            report_.advisory(t, "panel.cut-short", [&] {
                return name_of(cmd_) + " ended by the next command after " +
                       std::to_string(nparams_) + " of its " + std::to_string(c->min_params) +
                       " parameter bytes";
            });
    }
    cmd_ = -1;
    nparams_ = 0;
}

void Panel::command(uint8_t cmd, uint64_t t)
{
    end_command(t);
    // Both timing checks only report; the command is still carried out.
    if (t - reset_release_ < reset_to_command)
        report_.violation(t, "panel.command-after-reset", [&] {
            return "command " + name_of(cmd) + " " + duration_text(t - reset_release_) +
                   " after reset release; the controller accepts commands after 120 ms";
        });
    if (slept_out_ && t - sleep_out_at_ < sleep_out_to_command)
        report_.advisory(t, "panel.command-after-sleep-out", [&] {
            return "command " + name_of(cmd) + " " + duration_text(t - sleep_out_at_) +
                   " after SLPOUT; the datasheet asks for 5 ms";
        });

    const Command *c = find_command(cmd);
    if (!c) {
        report_.violation(t, "panel.unknown-command",
                          [&] { return "unknown command " + name_of(cmd); });
        cmd_ = -2;
        return;
    }
    cmd_ = cmd;
    // Emptied before apply(), so that the parameters of an earlier use are not taken for this
    // one's.
    regs_[cmd].clear();
    apply(cmd, t);
}

// Runs at the command byte, with p still empty, and again at each parameter accepted once
// min_params is reached. Cases that need parameters therefore test p.size() first, and a case that
// may run twice must stand repetition.
void Panel::apply(uint8_t cmd, uint64_t t)
{
    const std::vector<uint8_t> &p = regs_[cmd];
    const ScanSync sync{*this, cmd, t};
    switch (cmd) {
    case SWRESET:
        hardware_defaults();
        // A software reset restarts the same wait before the next command as a release of the
        // reset line.
        reset_release_ = t;
        break;
    case SLPIN:
        if (slept_out_ && t - sleep_out_at_ < sleep_out_to_sleep_in)
            report_.advisory(t, "panel.sleep-in-early", [&] {
                return "SLPIN " + duration_text(t - sleep_out_at_) +
                       " after SLPOUT; the datasheet asks for 120 ms";
            });
        sleeping_ = true;
        break;
    case SLPOUT:
        sleeping_ = false;
        slept_out_ = true;
        sleep_out_at_ = t;
        break;
    case PTLON: normal_mode_ = false; break;
    case NORON: normal_mode_ = true; break;
    case INVOFF: inverted_ = false; break;
    case INVON: inverted_ = true; break;
    case DISPOFF: display_on_ = false; break;
    case DISPON: display_on_ = true; break;
    case TEOFF: tearing_on_ = false; break;
    case TEON: tearing_on_ = true; break;
    case RAMWR:
        // Each RAMWR starts again at the window's first corner. Its data bytes go to pixel_byte()
        // and never come back here, so the cursor is not reset in mid-write.
        cur_x_ = window_.xs;
        cur_y_ = window_.ys;
        pix_n_ = 0;
        ramwr_pixels_ = 0;
        ramwr_reported_ = false;
        break;
    case CASET:
        if (p.size() == 4) {
            // High byte first, both ends inclusive: 00 28 01 17 gives columns 40 to 279. A
            // reversed or oversized window is accepted here and reported once a write uses it.
            window_.xs = uint16_t(p[0] << 8 | p[1]);
            window_.xe = uint16_t(p[2] << 8 | p[3]);
        }
        break;
    case RASET:
        if (p.size() == 4) {
            window_.ys = uint16_t(p[0] << 8 | p[1]);
            window_.ye = uint16_t(p[2] << 8 | p[3]);
        }
        break;
    case MADCTL:
        if (p.size() == 1)
            madctl_ = p[0];
        break;
    case COLMOD:
        if (p.size() == 1)
            interface_format(p[0], t);
        break;
    default: break; // porch, gamma and power registers are kept but change no pixel
    }
}

void Panel::parameter(uint8_t value, uint64_t t)
{
    if (cmd_ == -2)
        return; // parameters of an unknown command, already reported
    if (cmd_ == -1) {
        report_.violation(t, "panel.data-without-command", [&] {
            char text[96];
            std::snprintf(text, sizeof text,
                          "data byte 0x%02X without a command (pixel data needs RAMWR)", value);
            return std::string(text);
        });
        return;
    }
    if (cmd_ == RAMWR) {
        pixel_byte(value, t);
        return;
    }
    const Command *c = find_command(cmd_);
    // The extra byte is dropped before it reaches regs_, so it neither changes the kept parameters
    // nor runs apply() again.
    if (nparams_ >= c->max_params) {
        report_.violation(t, "panel.extra-parameter", [&] {
            char text[128];
            std::snprintf(text, sizeof text, "%s takes %u parameter bytes; extra byte 0x%02X",
                          name_of(cmd_).c_str(), c->max_params, value);
            return std::string(text);
        });
        return;
    }
    regs_[cmd_].push_back(value);
    ++nparams_;
    if (nparams_ >= c->min_params)
        apply(static_cast<uint8_t>(cmd_), t);
}

// Collects bytes until a pixel is whole; a part of one stays in pix_ between calls. An 18-bit
// pixel is cut to RGB565, red and blue losing their lowest bit: FC 80 04 gives 31, 32, 0, stored
// as 0xFC00.
void Panel::pixel_byte(uint8_t value, uint64_t t)
{
    pix_[pix_n_++] = value;
    if (bpp_ == 16 && pix_n_ == 2) {
        store_pixel(uint16_t(pix_[0] << 8 | pix_[1]), t);
        pix_n_ = 0;
    } else if (bpp_ == 18 && pix_n_ == 3) {
        // 6 bits per component in the high bits of each byte.
        store_pixel(uint16_t((pix_[0] >> 3) << 11 | (pix_[1] >> 2) << 5 | (pix_[2] >> 3)), t);
        pix_n_ = 0;
    }
}

// Stores 16-bit pixels a span at a time, with the same memory, cursor and counters as
// store_pixel() would leave.
void Panel::store_pixels(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t pixel_ps)
{
    const Window w = window_;
    // These cases need each pixel on its own: a watcher and the eye are told of single stores, BGR
    // changes the word, and a reversed window loses the pixels with a report.
    if (watcher_ || w.xe < w.xs || w.ye < w.ys || (madctl_ & madctl_bgr) || scan_.eye().on()) {
        for (size_t i = 0; i < n; ++i)
            store_pixel(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]), first_t + i * pixel_ps);
        return;
    }
    // index_of as index0 + column * column_step + row * row_step.
    const int column_count = columns(), row_count = rows();
    const bool mv = madctl_ & madctl_mv;
    // With MX alone, index0 is 239 and the steps are -1 and 240, so column 5, row 2 is 239 - 5 +
    // 480 = 714, as index_of() gives.
    const int column_step = (madctl_ & madctl_mx) ? -(mv ? width : 1) : (mv ? width : 1);
    const int row_step = (madctl_ & madctl_my) ? -(mv ? 1 : width) : (mv ? 1 : width);
    const int index0 = index_of(0, 0);
    // Counts span pixels only; those passed to store_pixel() are counted there, and adding them
    // here would count them twice.
    uint64_t written = 0;
    for (size_t i = 0; i < n;) {
        if (cur_x_ >= column_count || cur_y_ >= row_count) {
            // Off the frame memory: reported, and the cursor moves on.
            store_pixel(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]), first_t + i * pixel_ps);
            ++i;
            continue;
        }
        // Along the row to the window's end or the memory's edge.
        const size_t span =
            std::min({n - i, size_t(w.xe - cur_x_ + 1), size_t(column_count - cur_x_)});
        // The cursor lies inside both window and memory here, so span is at least 1 and the loop
        // advances.
        uint16_t *p = &memory_[index0 + cur_x_ * column_step + cur_y_ * row_step];
        const uint8_t *b = bytes + 2 * i;
        if (column_step == 1) { // along a memory row
            rgb565::from_wire<false>(b, span, p);
        } else if (column_step == -1) { // along a memory row, backwards (MX)
            // from_wire<true> puts pixel 0 at the highest address, so it gets the lowest: for a
            // span of 4 from index 100 it is given 97, and pixel 0 lands at 100.
            rgb565::from_wire<true>(b, span, p - (span - 1));
        } else {
            // Under MV a window row runs down a memory column, so neighbouring pixels are 240
            // words apart and cannot be copied as a block.
            for (size_t k = 0; k < span; ++k, p += column_step)
                *p = uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
        }
        // Must come before the cursor moves, since it names the span's first pixel.
        scan_.wrote(index_of(cur_x_, cur_y_), span, first_t + i * pixel_ps, pixel_ps, madctl_);
        i += span;
        written += span;
        // A span cut short by the memory's edge does not wrap. In a window 0-300 on 240 columns
        // the cursor stops at 240, and store_pixel() takes it through 240-300 before the next row.
        if (cur_x_ + span > w.xe) {
            cur_x_ = w.xs;
            cur_y_ = cur_y_ == w.ye ? w.ys : uint16_t(cur_y_ + 1);
        } else {
            cur_x_ = uint16_t(cur_x_ + span);
        }
    }
    ramwr_pixels_ += written;
    pixels_written_ += written;
}

void Panel::store_pixel(uint16_t rgb565, uint64_t t)
{
    // Counts lost pixels too, unlike pixels_written_, which counts stored ones.
    ++ramwr_pixels_;
    const Window &w = window_;
    if (w.xe < w.xs || w.ye < w.ys) {
        // One report per RAMWR, however many pixels are lost; the flag is cleared when the next
        // one begins.
        if (!ramwr_reported_) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "pixel data into a window whose end lies before its start (columns "
                          "%u-%u, rows %u-%u); pixels lost",
                          w.xs, w.xe, w.ys, w.ye);
            report_.violation(t, "panel.pixel-outside", text);
            ramwr_reported_ = true;
        }
        return;
    }
    if (cur_x_ >= columns() || cur_y_ >= rows()) {
        if (!ramwr_reported_) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "pixel at column %u, row %u lands outside the %d x %d frame memory "
                          "(MADCTL 0x%02X); pixels lost",
                          cur_x_, cur_y_, columns(), rows(), madctl_);
            report_.violation(t, "panel.pixel-outside", text);
            ramwr_reported_ = true;
        }
    } else {
        // Green stays in place: 0xF800 becomes 0x001F.
        if (madctl_ & madctl_bgr) // colour filter order: red and blue trade places
            rgb565 = uint16_t((rgb565 & 0x1F) << 11 | (rgb565 & 0x07E0) | rgb565 >> 11);
        const int index = index_of(cur_x_, cur_y_);
        // Has to precede the store: the eye reads frame memory itself and needs the row as it was
        // until t.
        scan_.store(index, t);
        memory_[index] = rgb565;
        ++pixels_written_;
        if (watcher_)
            watcher_->stored(index, t);
    }
    // Row by row through the window; past its end the address wraps to its start.
    if (cur_x_ == w.xe) {
        cur_x_ = w.xs;
        cur_y_ = cur_y_ == w.ye ? w.ys : uint16_t(cur_y_ + 1);
    } else {
        ++cur_x_;
    }
}

} // namespace sim
