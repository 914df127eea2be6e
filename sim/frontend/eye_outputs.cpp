/*
 * Drives the panel's eye model for the picture options: start_eye switches it on and sets the
 * refresh to hold, eye_sleep settles it as the run goes on, and the rest turn its frames into
 * images. At the end the held frame is preferred, with the latest one as the fallback.
 */
#include "eye_outputs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/virtual_clock.h"
#include "panel/st7789_panel.h"
#include "show/eye_picture.h"
#include "show/png.h"

namespace frontend {

namespace {
uint64_t to_ps(double seconds)
{
    // Rounds to whole microseconds first: 0.0015 s becomes 1500 us, then 1,500,000,000 ps. Callers
    // pass no negative time, which would wrap in the unsigned result.
    return static_cast<uint64_t>(std::llround(seconds * 1e6)) * sim::ps_per_us;
}
} // namespace

void start_eye(sim::Panel &panel, const Options &o)
{
    if (o.png_eye.empty() && !o.png_every_eye)
        return;
    sim::Eye &eye = panel.scan_out().eye();
    eye.enable();
    // A negative eye_at means that no moment was asked for.
    if (o.eye_at >= 0)
        eye.hold(to_ps(o.eye_at));
}

void eye_sleep(sim::Panel &panel, uint64_t now)
{
    if (panel.scan_out().eye().on())
        panel.scan_out().eye().settle(now);
}

sim::Image eye_picture(const sim::Panel &panel, uint64_t now, sim::GlassProfile profile,
                       const sim::Mounting &mounting)
{
    sim::EyeFrame frame;
    panel.scan_out().eye().frame(now, frame);
    return sim::eye_image(panel, frame, profile, mounting);
}

sim::Image final_eye_picture(sim::Panel &panel, const Options &o, uint64_t now,
                             std::string &warning)
{
    sim::Eye &eye = panel.scan_out().eye();
    // Settled up to the end before held() is asked, so that the answer covers the whole run.
    eye.settle(now);
    if (o.eye_at >= 0 && eye.held())
        return sim::eye_image(panel, eye.held_frame(), o.glass, o.mounting);
    if (o.eye_at >= 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the run ended at t=%s, before --eye-at %s: --png-eye shows the last "
                      "refresh shown whole by the end",
                      sim::format_seconds(now).c_str(),
                      sim::format_seconds(to_ps(o.eye_at)).c_str());
        warning = text;
    }
    return eye_picture(panel, now, o.glass, o.mounting);
}

bool write_final_eye(sim::Panel &panel, const Options &o, uint64_t now)
{
    // No picture asked for counts as success, and so does an early end, which only prints its
    // warning.
    if (o.png_eye.empty())
        return true;
    std::string early;
    const sim::Image eye = final_eye_picture(panel, o, now, early);
    if (!early.empty())
        std::fprintf(stderr, "sim: %s\n", early.c_str());
    if (sim::write_png(o.png_eye, eye))
        return true;
    std::fprintf(stderr, "sim: cannot write %s: %s\n", o.png_eye.c_str(), std::strerror(errno));
    return false;
}

} // namespace frontend
