/*
 * Works out which colour each glass pixel shows for what the panel's frame memory holds. A
 * position goes through Mounting::memory_index() to an index, the value stored there through
 * glass_colour() for inversion and filter, and the result through rgb888() to bytes; glass_image()
 * repeats this for the whole picture. The two parsers make the profile and mounting that steer the
 * path, and leave their output untouched when they return false.
 */
#include "show/glass.h"

#include <cstdio>

#include "panel/st7789_panel.h"

namespace sim {

bool parse_glass_profile(const std::string &name, GlassProfile &out)
{
    if (name == "ips")
        out = GlassProfile::ips;
    else if (name == "tn")
        out = GlassProfile::tn;
    else if (name == "ips-bgr")
        out = GlassProfile::ips_bgr;
    else
        return false;
    return true;
}

int Mounting::memory_index(int gx, int gy) const
{
    // Mirrored before the turn, while gx is still a glass column, so left and right change places
    // as the viewer sees them at any turn.
    if (mirrored)
        gx = width() - 1 - gx;
    // Unturned: the glass shows the memory as it lies.
    int col = gx, row = gy;
    switch (quarter_turns % 4) {
    case 1: col = gy, row = glass_height - 1 - gx; break;
    // Glass column 0, row 0 gives column 239, row 319, so index 319 * 240 + 239 = 76799 when there
    // is no offset.
    case 2: col = glass_width - 1 - gx, row = glass_height - 1 - gy; break;
    case 3: col = glass_width - 1 - gy, row = gx; break;
    default: break;
    }
    // Added after the turn, so dx and dy count memory columns and rows. A position past an edge
    // gives -1 and does not wrap into the next row.
    col += dx, row += dy;
    if (col < 0 || row < 0 || col >= glass_width || row >= glass_height)
        return -1;
    return row * glass_width + col;
}

bool parse_mounting(const std::string &text, Mounting &out)
{
    static const char *const turns[] = {"none", "quarter", "half", "three-quarter"};
    Mounting m;
    const auto colon = text.find(':');
    std::string turn = text.substr(0, colon);
    const std::string mirror = "-mirrored";
    // "half-mirrored:0,80" has its offset cut off above, loses the suffix here and is looked up as
    // "half". A bare "-mirrored" is not longer than the suffix, stays whole and matches no turn.
    if (turn.size() > mirror.size() &&
        turn.compare(turn.size() - mirror.size(), mirror.size(), mirror) == 0) {
        m.mirrored = true;
        turn.resize(turn.size() - mirror.size());
    }
    m.quarter_turns = -1;
    for (int i = 0; i < 4; ++i) {
        if (turn == turns[i])
            m.quarter_turns = i;
    }
    if (m.quarter_turns < 0)
        return false;
    if (colon != std::string::npos) {
        unsigned dx = 0, dy = 0;
        char end = 0;
        const std::string offset = text.substr(colon + 1);
        // The character check keeps out the blanks and signs that %u would accept. The trailing %c
        // catches leftovers: "0,1000" reads 0, 100 and then a '0', which makes three conversions
        // and is refused.
        if (offset.empty() || offset.find_first_not_of("0123456789,") != std::string::npos ||
            std::sscanf(offset.c_str(), "%3u,%3u%c", &dx, &dy, &end) != 2 ||
            dx >= unsigned(glass_width) || dy >= unsigned(glass_height))
            return false;
        m.dx = int(dx), m.dy = int(dy);
    }
    out = m;
    return true;
}

uint16_t glass_pixel(const Panel &panel, int gx, int gy, GlassProfile profile,
                     const Mounting &mounting)
{
    if (!panel.showing())
        return 0;
    const int index = mounting.memory_index(gx, gy);
    if (index < 0)
        return 0;
    return glass_colour(panel.memory(index % Panel::width, index / Panel::width), panel.inverted(),
                        profile);
}

uint16_t glass_colour(uint16_t v, bool inverted, GlassProfile profile)
{
    // IPS glass needs inversion on for true colours, TN glass off.
    const bool true_colours = profile == GlassProfile::tn ? !inverted : inverted;
    if (!true_colours)
        v = uint16_t(~v);
    // Red and blue are both 5 bits wide and trade places while green stays: 0xF800 becomes 0x001F.
    if (profile == GlassProfile::ips_bgr)
        v = uint16_t((v & 0x1F) << 11 | (v & 0x07E0) | v >> 11);
    return v;
}

void rgb888(uint16_t v, uint8_t out[3])
{
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    // The top bits are repeated in the low ones so the range is filled: 31 gives 248 | 7 = 255,
    // where a shift alone would stop at 248.
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(g << 2 | g >> 4);
    out[2] = uint8_t(b << 3 | b >> 2);
}

Image glass_image(const Panel &panel, GlassProfile profile, const Mounting &mounting)
{
    Image img;
    img.resize(mounting.width(), mounting.height());
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x)
            rgb888(glass_pixel(panel, x, y, profile, mounting), img.at(x, y));
    }
    return img;
}

} // namespace sim
