// Points the program's register globals at a virtual board, as start-up does.
#pragma once

namespace sim {
class Board;
}

namespace qtest {

// xhmem at the board's window, xhgpiob at port B, xhspi with regs at the SSI
// and every other member zero.
void map_program_globals(sim::Board &board);

} // namespace qtest
