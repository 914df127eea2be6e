// The display refresh: joins the waiting areas, renders each into the free
// draw buffer and hands it to flush_cb, one buffer in flight at a time.
#pragma once

#include "lvgl.h"

namespace standin {

// Marks an area (display coordinates) for the next refresh pass; areas off
// the display are dropped, too many pieces become the whole display.
void invalidate_area(const lv_area_t &area);

// The refresh timer's pass.
void refresh_pass();

} // namespace standin
