/*
 * Turns the memory a refresh found into a picture: mounting first, then glass colour, then 8-bit
 * components.
 */
#include "show/eye_picture.h"

#include "panel/st7789_panel.h"

namespace sim {

Image eye_image(const Panel &panel, const EyeFrame &frame, GlassProfile profile,
                const Mounting &mounting)
{
    Image img;
    img.resize(mounting.width(), mounting.height());
    if (!frame.lit)
        return img;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const int index = mounting.memory_index(x, y);
            // Glass pixels off the memory keep the black that resize() filled in.
            if (index >= 0)
                rgb888(glass_colour(frame.memory[index], panel.inverted(), profile), img.at(x, y));
        }
    }
    return img;
}

} // namespace sim
