// A program with data linked at 0x60000000, inside the range the virtual
// board maps its register window at when it is free: Linux runs it, and so
// must the board, with the window elsewhere.
//   data    prints the word there (no /dev/mem: also runs under qemu-user)
//   window  then maps the register window and prints the word again
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "register_window.h"

// Linked at 0x60000000 (--section-start in CMakeLists.txt).
[[gnu::section(".at_window"), gnu::used]] volatile uint32_t at_window = 0xC0FFEE;

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "";
    std::printf("0x%08X holds 0x%X\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&at_window)),
                unsigned(at_window));
    if (!std::strcmp(what, "window")) {
        volatile uint8_t *window = map_register_window();
        at_window = at_window + 1;
        std::printf("window %s, 0x%X\n",
                    reinterpret_cast<uintptr_t>(window) == 0x60000000 ? "over the data"
                                                                      : "elsewhere",
                    unsigned(at_window));
    } else if (std::strcmp(what, "data") != 0) {
        std::fprintf(stderr, "usage: board_window_segment data|window\n");
        return 64;
    }
    return 0;
}
