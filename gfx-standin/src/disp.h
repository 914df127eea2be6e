// The display: the registered driver, its three layers and its list of
// areas waiting to be redrawn.
#pragma once

#include "obj.h"

namespace standin {

struct Display {
    lv_disp_t disp{};
    bool registered = false;
    Layer screen{lv_color_hex(0xFFFFFF), 255}; // the active screen, always opaque
    Layer top{lv_color_hex(0x000000), 0};
    Layer sys{lv_color_hex(0x000000), 0}; // above everything: the performance label
};

Display &display();
// Forgets the driver and every object.
void display_reset();

// The whole display; empty before a driver is registered.
lv_area_t screen_area();

} // namespace standin
