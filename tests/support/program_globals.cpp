/*
 * Fills the HAL's register globals from one board's window; the fresh XhalSpiHandle clears what an
 * earlier call left.
 */
#include "program_globals.h"

#include "xhal.h"
#include "board/board.h"

namespace qtest {

void map_program_globals(sim::Board &board)
{
    xhmem = board.bus().window();
    xhgpiob = xhal_block<XhalGpioRegs>(XHAL_GPIOB_OFFSET);
    xhspi = XhalSpiHandle{};
    xhspi.regs = xhal_block<XhalSpiRegs>(XHAL_SPI_OFFSET);
}

} // namespace qtest
