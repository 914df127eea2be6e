// Reads the 32-bit SSI status register as two 16-bit halves, as a compiler
// may for a register declared with the wrong width.
#include "register_window.h"

int main()
{
    volatile uint8_t *w = map_register_window();
    auto *half = reinterpret_cast<volatile uint16_t *>(w + ssi_status);
    const uint32_t status = half[0] | uint32_t(half[1]) << 16;
    printf("status 0x%08X\n", status);
    return 0;
}
