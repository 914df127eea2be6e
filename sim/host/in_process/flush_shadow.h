// Watches the graphics path from outside the program: wraps the registered
// display's flush callback and reports every area it is handed, and its
// return, to the board's flush check.
#pragma once

namespace sim {

class Board;

// Wraps the default display's flush callback and starts the board's flush
// check; a missing display is a finding (flush.no-display).
void flush_shadow_attach(Board &board);
bool flush_shadow_attached();

} // namespace sim
