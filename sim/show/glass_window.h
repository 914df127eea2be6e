// A live window onto the glass (SDL2 when the build found it).
#pragma once

#include <memory>
#include <string>

#include "show/glass.h"

namespace sim {

class GlassWindow {
  public:
    // A window showing the glass at `scale` times its size, or nullptr with
    // the reason in `error`.
    static std::unique_ptr<GlassWindow> open(int scale, std::string &error);
    virtual ~GlassWindow() = default;

    virtual void show(const Image &glass) = 0;
    // Handles pending window events; true once the user has closed it.
    virtual bool closed() = 0;
};

} // namespace sim
