/*
 * Provides GlassWindow::open() without SDL2: it always fails, with the reason.
 */
#include "show/glass_window.h"

namespace sim {

std::unique_ptr<GlassWindow> GlassWindow::open(int, std::string &error)
{
    error = "quarnel-sim was built without SDL2 (install libsdl2-dev and rebuild)";
    return nullptr;
}

} // namespace sim
