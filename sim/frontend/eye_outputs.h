// The eye's pictures the options ask for: --png-eye, at the end of the run
// or at --eye-at, and the picture series with --png-every-eye.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"
#include "show/glass.h"

namespace sim {
class Panel;
}

namespace frontend {

// Before the program runs: the panel's eye on when an option wants it,
// holding the refresh --eye-at names.
void start_eye(sim::Panel &panel, const Options &o);
// At a main-thread sleep at now, every model brought up to now.
void eye_sleep(sim::Panel &panel, uint64_t now);
// What the last refresh shown whole by now put on the glass.
sim::Image eye_picture(const sim::Panel &panel, uint64_t now, sim::GlassProfile profile,
                       const sim::Mounting &mounting);
// --png-eye's picture at the end of the run at now; a line to warn with in
// `warning` when the run ended before --eye-at.
sim::Image final_eye_picture(sim::Panel &panel, const Options &o, uint64_t now,
                             std::string &warning);
// Writes it, saying on stderr when the run ended early or the file cannot
// be written; false then.
bool write_final_eye(sim::Panel &panel, const Options &o, uint64_t now);

} // namespace frontend
