// Loads a word from the middle of the SSI status register: an unaligned
// load, which the CPU cannot make as one access.
#include "register_window.h"

int main()
{
    volatile uint8_t *w = map_register_window();
    auto *word = reinterpret_cast<volatile uint32_t *>(w + ssi_status + 2);
    printf("status 0x%08X\n", *word);
    return 0;
}
