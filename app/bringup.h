// Hardware bring-up shared by quarnel and quarnel-selftest.
#pragma once

// Exit statuses: the usage text was printed; /dev/mem cannot be opened or mapped.
inline constexpr int QUARNEL_EXIT_USAGE = 1;
inline constexpr int QUARNEL_EXIT_NO_WINDOW = 2;

// Maps the register window, ungates the SPI clock, makes the panel's D/C and
// reset pins outputs, programs the SPI controller and initialises the panel,
// announcing each step on stdout. Returns 0, or QUARNEL_EXIT_NO_WINDOW after
// an error line on stderr when /dev/mem cannot be opened or mapped (no
// register is touched).
int quarnel_bringup();
