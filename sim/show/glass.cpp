#include "show/glass.h"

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

uint16_t glass_pixel(const Panel &panel, int gx, int gy, GlassProfile profile)
{
    if (!panel.showing())
        return 0;
    const int index = glass_memory_index(gx, gy);
    return glass_colour(panel.memory(index % Panel::width, index / Panel::width), panel.inverted(),
                        profile);
}

uint16_t glass_colour(uint16_t v, bool inverted, GlassProfile profile)
{
    // IPS glass needs inversion on for true colours, TN glass off.
    const bool true_colours = profile == GlassProfile::tn ? !inverted : inverted;
    if (!true_colours)
        v = uint16_t(~v);
    if (profile == GlassProfile::ips_bgr)
        v = uint16_t((v & 0x1F) << 11 | (v & 0x07E0) | v >> 11);
    return v;
}

void rgb888(uint16_t v, uint8_t out[3])
{
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    out[0] = uint8_t(r << 3 | r >> 2);
    out[1] = uint8_t(g << 2 | g >> 4);
    out[2] = uint8_t(b << 3 | b >> 2);
}

Image glass_image(const Panel &panel, GlassProfile profile)
{
    Image img;
    img.resize(glass_width, glass_height);
    for (int y = 0; y < glass_height; ++y) {
        for (int x = 0; x < glass_width; ++x)
            rgb888(glass_pixel(panel, x, y, profile), img.at(x, y));
    }
    return img;
}

} // namespace sim
