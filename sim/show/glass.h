// The glass: what a person sees of the panel.
//
// The module is mounted a half turn round, so frame memory column 239, row
// 319 is the glass's top-left corner; with the start-up's MADCTL (MY and MX)
// the program's column 0, row 0 lands there. The board's glass is IPS with an
// RGB colour filter: with inversion on it shows the frame memory's true
// colours, with inversion off their negatives. It is dark while the panel
// sleeps, is off or is held in reset.
//
// Other glass profiles show what a driver written for one module does on
// another: TN glass (true colours with inversion off) and a BGR colour filter
// (red and blue trade places unless MADCTL's BGR bit is set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Panel;

inline constexpr int glass_width = 240;
inline constexpr int glass_height = 320;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows from the top

    void resize(int w, int h) { width = w, height = h, rgb.assign(size_t(w) * h * 3, 0); }
    uint8_t *at(int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The frame-memory index (row * 240 + column) behind glass column gx, row gy:
// the module is mounted a half turn round.
inline int glass_memory_index(int gx, int gy)
{
    return (glass_height - 1 - gy) * glass_width + (glass_width - 1 - gx);
}

// How a module sits behind the glass, to show what a driver written for one
// mounting does on another: turned clockwise by quarter turns as a person
// looks at it (the board's: a half turn), mirrored left to right, and the
// frame-memory column and row the glass's memory corner lies at (a module
// whose glass shows another part of the memory). A quarter turn makes the
// glass 320 x 240.
struct Mounting {
    int quarter_turns = 2;
    bool mirrored = false;
    int dx = 0, dy = 0;

    int width() const { return quarter_turns % 2 ? glass_height : glass_width; }
    int height() const { return quarter_turns % 2 ? glass_width : glass_height; }
    // The frame-memory index behind glass column gx, row gy; -1 off the memory.
    int memory_index(int gx, int gy) const;
};
// "TURN[-mirrored][:DX,DY]", TURN one of none, quarter, half, three-quarter;
// false for anything else.
bool parse_mounting(const std::string &text, Mounting &out);

enum class GlassProfile { ips, tn, ips_bgr };
// "ips", "tn", "ips-bgr"; false for anything else.
bool parse_glass_profile(const std::string &name, GlassProfile &out);

// RGB565 as the glass shows it at glass column gx, row gy (0 when dark).
uint16_t glass_pixel(const Panel &panel, int gx, int gy, GlassProfile profile = GlassProfile::ips,
                     const Mounting &mounting = {});
// A stored RGB565 value as the lit glass shows it.
uint16_t glass_colour(uint16_t stored, bool inverted, GlassProfile profile);
// RGB565 expanded to 8 bits a component.
void rgb888(uint16_t rgb565, uint8_t out[3]);
Image glass_image(const Panel &panel, GlassProfile profile = GlassProfile::ips,
                  const Mounting &mounting = {});

} // namespace sim
