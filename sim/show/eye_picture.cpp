#include "show/eye_picture.h"

#include "panel/st7789_panel.h"

namespace sim {

Image eye_image(const Panel &panel, const EyeFrame &frame, GlassProfile profile)
{
    Image img;
    img.resize(glass_width, glass_height);
    if (!frame.lit)
        return img;
    for (int y = 0; y < glass_height; ++y) {
        for (int x = 0; x < glass_width; ++x)
            rgb888(glass_colour(frame.memory[glass_memory_index(x, y)], panel.inverted(), profile),
                   img.at(x, y));
    }
    return img;
}

} // namespace sim
