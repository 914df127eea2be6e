// A contact sheet: tiles of the glass side by side, each under a caption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/glass.h"

namespace sim {

// A fixed-pitch bitmap font: `height` row words per glyph for codes 32 to
// 126, bit 15 the leftmost pixel.
struct CaptionFont {
    int width;
    int height;
    const uint16_t *data;
};

class ContactSheet {
  public:
    explicit ContactSheet(CaptionFont font, int columns = 5) : font_(font), columns_(columns) {}

    void add(Image tile, std::string caption);
    size_t size() const { return tiles_.size(); }
    Image render() const;

  private:
    void text(Image &img, int x, int y, const std::string &s) const;

    CaptionFont font_;
    int columns_;
    std::vector<Image> tiles_;
    std::vector<std::string> captions_;
};

} // namespace sim
