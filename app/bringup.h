// Hardware bring-up shared by quarnel and quarnel-selftest.
#pragma once

// Maps the register window, ungates the SPI clock, makes the panel's D/C and
// reset pins outputs, programs the SPI controller and initialises the panel,
// announcing each step on stdout. Returns 0, or 2 after an error line on
// stderr when /dev/mem cannot be opened or mapped (no register is touched).
int quarnel_bringup();
