// The eye as a picture: what one refresh put on the glass, each row as the
// scan found it, through the same mounting, colour filter and inversion as
// the glass.
#pragma once

#include "show/glass.h"

namespace sim {

class Panel;
struct EyeFrame;

// Dark when no refresh had been shown whole; the inversion is the panel's
// present one.
Image eye_image(const Panel &panel, const EyeFrame &frame, GlassProfile profile = GlassProfile::ips,
                const Mounting &mounting = {});

} // namespace sim
