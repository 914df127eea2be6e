#include "panel/st7789_panel.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/virtual_clock.h"
#include "core/report.h"

namespace sim {

namespace {

// What the controller accepts: command byte, name and parameter count.
// RAMWR takes a pixel stream instead of parameters.
struct Command {
    uint8_t code;
    const char *name;
    uint8_t min_params;
    uint8_t max_params;
};

enum : uint8_t {
    NOP = 0x00,
    SWRESET = 0x01,
    SLPIN = 0x10,
    SLPOUT = 0x11,
    PTLON = 0x12,
    NORON = 0x13,
    INVOFF = 0x20,
    INVON = 0x21,
    DISPOFF = 0x28,
    DISPON = 0x29,
    CASET = 0x2A,
    RASET = 0x2B,
    RAMWR = 0x2C,
    TEOFF = 0x34,
    TEON = 0x35,
    MADCTL = 0x36,
    IDMOFF = 0x38,
    IDMON = 0x39,
    COLMOD = 0x3A,
};

constexpr Command command_table[] = {
    {NOP, "NOP", 0, 0},       {SWRESET, "SWRESET", 0, 0},  {SLPIN, "SLPIN", 0, 0},
    {SLPOUT, "SLPOUT", 0, 0}, {PTLON, "PTLON", 0, 0},      {NORON, "NORON", 0, 0},
    {INVOFF, "INVOFF", 0, 0}, {INVON, "INVON", 0, 0},      {DISPOFF, "DISPOFF", 0, 0},
    {DISPON, "DISPON", 0, 0}, {CASET, "CASET", 4, 4},      {RASET, "RASET", 4, 4},
    {RAMWR, "RAMWR", 0, 0},   {TEOFF, "TEOFF", 0, 0},      {TEON, "TEON", 0, 1},
    {MADCTL, "MADCTL", 1, 1}, {IDMOFF, "IDMOFF", 0, 0},    {IDMON, "IDMON", 0, 0},
    {COLMOD, "COLMOD", 1, 1}, {0xB2, "PORCTRL", 5, 5},     {0xB7, "GCTRL", 1, 1},
    {0xBB, "VCOMS", 1, 1},    {0xC0, "LCMCTRL", 1, 1},     {0xC2, "VDVVRHEN", 1, 2},
    {0xC3, "VRHS", 1, 1},     {0xC4, "VDVS", 1, 1},        {0xC6, "FRCTRL2", 1, 1},
    {0xD0, "PWCTRL1", 2, 2},  {0xE0, "PVGAMCTRL", 14, 14}, {0xE1, "NVGAMCTRL", 14, 14},
};

const Command *find_command(int code)
{
    for (const Command &c : command_table) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

std::string name_of(int code)
{
    char buf[32];
    const Command *c = find_command(code);
    std::snprintf(buf, sizeof buf, "0x%02X (%s)", code & 0xFF, c ? c->name : "unknown");
    return buf;
}

constexpr uint8_t madctl_bgr = 0x08;

constexpr uint64_t reset_min_pulse = 10 * ps_per_us;
constexpr uint64_t reset_to_command = 120 * ps_per_ms;
constexpr uint64_t sleep_out_to_command = 5 * ps_per_ms;
constexpr uint64_t sleep_out_to_sleep_in = 120 * ps_per_ms;

// A duration as text: microseconds below a millisecond, milliseconds from there.
std::string duration_text(uint64_t d)
{
    char buf[32];
    if (d < ps_per_ms)
        std::snprintf(buf, sizeof buf, "%.3f us", static_cast<double>(d) / ps_per_us);
    else
        std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(d) / ps_per_ms);
    return buf;
}

} // namespace

const char *command_name(uint8_t code)
{
    const Command *c = find_command(code);
    return c ? c->name : nullptr;
}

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
}

void Panel::reset_line(bool high, uint64_t t)
{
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

namespace {
// Pixel i of the wire's bytes (high byte first) to out[i], or backwards to
// out[n - 1 - i].
template <bool Backwards> void pixels_from_wire(const uint8_t *bytes, size_t n, uint16_t *out)
{
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (Backwards) {
            // Reversing eight bytes both swaps each pixel's two and puts
            // four pixels in reverse order; sixteen pixels a round.
            uint16_t *o = out + n;
            for (; i + 16 <= n; i += 16, bytes += 32) {
                uint64_t a, b, c, d;
                std::memcpy(&a, bytes, 8);
                std::memcpy(&b, bytes + 8, 8);
                std::memcpy(&c, bytes + 16, 8);
                std::memcpy(&d, bytes + 24, 8);
                a = __builtin_bswap64(a), b = __builtin_bswap64(b);
                c = __builtin_bswap64(c), d = __builtin_bswap64(d);
                o -= 16;
                std::memcpy(o + 12, &a, 8);
                std::memcpy(o + 8, &b, 8);
                std::memcpy(o + 4, &c, 8);
                std::memcpy(o, &d, 8);
            }
            for (; i + 4 <= n; i += 4, bytes += 8) {
                uint64_t v;
                std::memcpy(&v, bytes, 8);
                v = __builtin_bswap64(v);
                std::memcpy(o -= 4, &v, 8);
            }
        } else {
            // Eight at a time, each pixel's two bytes trading places.
            using Pixels = uint16_t __attribute__((vector_size(16)));
            for (; i + 8 <= n; i += 8, bytes += 16) {
                Pixels v;
                std::memcpy(&v, bytes, 16);
                v = v << 8 | v >> 8;
                std::memcpy(out + i, &v, 16);
            }
        }
    }
    for (; i < n; ++i, bytes += 2)
        out[Backwards ? n - 1 - i : i] = uint16_t(bytes[0] << 8 | bytes[1]);
}
} // namespace

void rgb565_from_wire(const uint8_t *bytes, size_t n, uint16_t *out, bool backwards)
{
    if (backwards)
        pixels_from_wire<true>(bytes, n, out);
    else
        pixels_from_wire<false>(bytes, n, out);
}

void Panel::byte(uint8_t value, bool dc, uint64_t t)
{
    if (in_reset_) {
        char text[96];
        std::snprintf(text, sizeof text, "%s byte 0x%02X sent while the panel is held in reset",
                      dc ? "data" : "command", value);
        report_.violation(t, "panel.byte-in-reset", text);
        return;
    }
    if (dc)
        parameter(value, t);
    else
        command(value, t);
}

void Panel::bytes(const uint8_t *values, size_t n, bool dc, uint64_t first_t, uint64_t byte_ps)
{
    size_t i = 0;
    // Within a memory write of 16-bit pixels, straight to the pixels.
    if (dc && !in_reset_ && cmd_ == RAMWR && bpp_ == 16) {
        if (pix_n_ && n) {
            pixel_byte(values[0], first_t);
            i = 1;
        }
        const size_t pixels = (n - i) / 2;
        store_pixels(values + i, pixels, first_t + (i + 1) * byte_ps, 2 * byte_ps);
        i += 2 * pixels;
    }
    for (; i < n; ++i)
        byte(values[i], dc, first_t + i * byte_ps);
}

void Panel::end_command(uint64_t t)
{
    if (cmd_ == RAMWR) {
        if (pix_n_) {
            report_.violation(t, "panel.partial-pixel",
                              "memory write ended in the middle of a pixel; its bytes are lost");
            pix_n_ = 0;
        }
        const bool backwards = window_.xe < window_.xs || window_.ye < window_.ys;
        const bool off = window_.xe >= columns() || window_.ye >= rows();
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
        const Command *c = find_command(cmd_);
        if (c->code == TEON && nparams_ == 0)
            report_.advisory(t, "panel.cut-short",
                             "TEON ended by the next command without its mode parameter");
        else if (nparams_ < c->min_params)
            report_.advisory(t, "panel.cut-short",
                             name_of(cmd_) + " ended by the next command after " +
                                 std::to_string(nparams_) + " of its " +
                                 std::to_string(c->min_params) + " parameter bytes");
    }
    cmd_ = -1;
    nparams_ = 0;
}

void Panel::command(uint8_t cmd, uint64_t t)
{
    end_command(t);
    if (t - reset_release_ < reset_to_command)
        report_.violation(t, "panel.command-after-reset",
                          "command " + name_of(cmd) + " " + duration_text(t - reset_release_) +
                              " after reset release; the controller accepts commands after "
                              "120 ms");
    if (slept_out_ && t - sleep_out_at_ < sleep_out_to_command)
        report_.advisory(t, "panel.command-after-sleep-out",
                         "command " + name_of(cmd) + " " + duration_text(t - sleep_out_at_) +
                             " after SLPOUT; the datasheet asks for 5 ms");

    const Command *c = find_command(cmd);
    if (!c) {
        report_.violation(t, "panel.unknown-command", "unknown command " + name_of(cmd));
        cmd_ = -2;
        return;
    }
    cmd_ = cmd;
    regs_[cmd].clear();
    apply(cmd, t);
}

void Panel::apply(uint8_t cmd, uint64_t t)
{
    const std::vector<uint8_t> &p = regs_[cmd];
    switch (cmd) {
    case SWRESET:
        hardware_defaults();
        reset_release_ = t;
        break;
    case SLPIN:
        if (slept_out_ && t - sleep_out_at_ < sleep_out_to_sleep_in)
            report_.advisory(t, "panel.sleep-in-early",
                             "SLPIN " + duration_text(t - sleep_out_at_) +
                                 " after SLPOUT; the datasheet asks for 120 ms");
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
        cur_x_ = window_.xs;
        cur_y_ = window_.ys;
        pix_n_ = 0;
        ramwr_pixels_ = 0;
        ramwr_reported_ = false;
        break;
    case CASET:
        if (p.size() == 4) {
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
        if (p.size() == 1) {
            const unsigned format = p[0] & 0x0F;
            if (format == 5 || format == 6) {
                bpp_ = format == 5 ? 16 : 18;
            } else {
                char text[96];
                std::snprintf(text, sizeof text,
                              "COLMOD 0x%02X: interface format %u is not modelled", p[0], format);
                report_.violation(t, "panel.colmod", text);
            }
        }
        break;
    default: break; // porch, gamma and power registers are kept but change no pixel
    }
}

void Panel::parameter(uint8_t value, uint64_t t)
{
    if (cmd_ == -2)
        return; // parameters of an unknown command, already reported
    if (cmd_ == -1) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "data byte 0x%02X without a command (pixel data needs RAMWR)", value);
        report_.violation(t, "panel.data-without-command", text);
        return;
    }
    if (cmd_ == RAMWR) {
        pixel_byte(value, t);
        return;
    }
    const Command *c = find_command(cmd_);
    if (nparams_ >= c->max_params) {
        char text[128];
        std::snprintf(text, sizeof text, "%s takes %u parameter bytes; extra byte 0x%02X",
                      name_of(cmd_).c_str(), c->max_params, value);
        report_.violation(t, "panel.extra-parameter", text);
        return;
    }
    regs_[cmd_].push_back(value);
    ++nparams_;
    if (nparams_ >= c->min_params)
        apply(static_cast<uint8_t>(cmd_), t);
}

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

void Panel::store_pixels(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t pixel_ps)
{
    const Window w = window_;
    if (watcher_ || w.xe < w.xs || w.ye < w.ys || (madctl_ & madctl_bgr)) {
        for (size_t i = 0; i < n; ++i)
            store_pixel(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]), first_t + i * pixel_ps);
        return;
    }
    // index_of as index0 + column * column_step + row * row_step.
    const int column_count = columns(), row_count = rows();
    const bool mv = madctl_ & madctl_mv;
    const int column_step = (madctl_ & madctl_mx) ? -(mv ? width : 1) : (mv ? width : 1);
    const int row_step = (madctl_ & madctl_my) ? -(mv ? 1 : width) : (mv ? 1 : width);
    const int index0 = index_of(0, 0);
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
        uint16_t *p = &memory_[index0 + cur_x_ * column_step + cur_y_ * row_step];
        const uint8_t *b = bytes + 2 * i;
        if (column_step == 1) { // along a memory row
            pixels_from_wire<false>(b, span, p);
        } else if (column_step == -1) { // along a memory row, backwards (MX)
            pixels_from_wire<true>(b, span, p - (span - 1));
        } else {
            for (size_t k = 0; k < span; ++k, p += column_step)
                *p = uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
        }
        i += span;
        written += span;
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
    ++ramwr_pixels_;
    const Window &w = window_;
    if (w.xe < w.xs || w.ye < w.ys) {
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
        if (madctl_ & madctl_bgr) // colour filter order: red and blue trade places
            rgb565 = uint16_t((rgb565 & 0x1F) << 11 | (rgb565 & 0x07E0) | rgb565 >> 11);
        const int index = index_of(cur_x_, cur_y_);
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
}

} // namespace sim
