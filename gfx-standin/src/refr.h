// The display refresh: joins the waiting areas, renders each into the free
// draw buffer and hands it to flush_cb, one buffer in flight at a time.
#pragma once

namespace standin
{

// The refresh timer's pass.
void refresh_pass();

} // namespace standin
