// The heat map: how many times each pixel was written, as the glass shows
// the frame memory (a half turn round), on a logarithmic colour scale from
// dark red through orange and yellow to white; black where nothing was
// written. A legend below gives the scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/caption.h"
#include "show/glass.h"

namespace sim {

// `counts` per frame-memory pixel (row * 240 + column); `span` is printed
// with the legend.
Image heat_image(const std::vector<uint32_t> &counts, const std::string &span,
                 const CaptionFont &font);

// The scale's colour for a count, given the largest count.
void heat_colour(uint32_t count, uint32_t most, uint8_t out[3]);

} // namespace sim
