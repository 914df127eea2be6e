// The panel's whole frame memory as stored, 240 x 320 in the controller's
// own column and row order: before the glass's turn, colour filter and
// inversion.
#pragma once

#include "show/glass.h"

namespace sim {

class Panel;

// Program columns x..x+w-1, rows y..y+h-1 (a window the program draws in)
// are outlined, one pixel outside, where the current MADCTL puts them.
struct Outline {
    int x, y, w, h;
};

Image memory_image(const Panel &panel, Outline window);

} // namespace sim
