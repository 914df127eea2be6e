// What a board binary writes to a terminal, made plain text: the terminal
// shows every control code instead of obeying it, so the program cannot move
// the cursor, clear the screen, set the title or change any other state of
// the simulator's terminal. Newline and tab pass; any other C0 control and
// DEL show in caret form (ESC as ^[, so "\033[2J" shows as ^[[2J); a byte
// that is not part of printable UTF-8 (a C1 control among them) shows as
// \xNN. A character cut between two writes is held for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class TerminalText {
  public:
    // The text to write for these bytes of the program's.
    std::string show(const uint8_t *p, size_t n);
    // Whatever is held at the end, shown byte by byte.
    std::string flush();

  private:
    void take(uint8_t b, std::string &out);
    void shown_held(std::string &out);
    uint8_t held_[4] = {};
    unsigned held_n_ = 0, need_ = 0; // bytes held, bytes the character needs
};

} // namespace sim
