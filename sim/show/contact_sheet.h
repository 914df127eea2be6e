// A contact sheet: tiles of the glass side by side, each under a caption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/caption.h"
#include "show/glass.h"

namespace sim {

class ContactSheet {
  public:
    explicit ContactSheet(CaptionFont font, int columns = 5) : font_(font), columns_(columns) {}

    void add(Image tile, std::string caption);
    size_t size() const { return tiles_.size(); }
    Image render() const;

  private:
    CaptionFont font_;
    int columns_;
    std::vector<Image> tiles_;
    std::vector<std::string> captions_;
};

} // namespace sim
