// Register window and register blocks of the SoC, as the program uses them.
#pragma once

#include <cstddef>
#include <cstdint>

// One shared mapping of the peripheral space through /dev/mem.
inline constexpr uint64_t XHAL_WINDOW_PHYS = 0x10000000;
inline constexpr size_t XHAL_WINDOW_SIZE = 0x8000000; // 128 MiB

// Window offsets of the blocks the program touches.
inline constexpr uint32_t XHAL_CLKGATE_OFFSET = 0x20;  // clock controller: gate word
inline constexpr uint32_t XHAL_GPIOA_OFFSET = 0x10000; // ports follow each other, 0x100 each
inline constexpr uint32_t XHAL_GPIO_PORT_SIZE = 0x100;
inline constexpr uint32_t XHAL_GPIOB_OFFSET = XHAL_GPIOA_OFFSET + XHAL_GPIO_PORT_SIZE;
inline constexpr uint32_t XHAL_SPI_OFFSET = 0x43000;

// Clock-gate word: a set bit stops that peripheral's clock.
inline constexpr uint32_t XHAL_CLKGATE_SSI = 1u << 19;

// One GPIO port. The named registers are write-one: a store changes exactly
// the pins whose bit is 1, so one pin changes with one store and no read.
struct XhalGpioRegs {
    uint32_t reserved_00[6];
    volatile uint32_t int_clear; // 0x18 take pin out of interrupt mode
    uint32_t reserved_1c[2];
    volatile uint32_t mask_set;   // 0x24 plain GPIO
    volatile uint32_t mask_clear; // 0x28 device function
    uint32_t reserved_2c[2];
    volatile uint32_t pat1_set;   // 0x34 GPIO: input;  function: bit 1 set
    volatile uint32_t pat1_clear; // 0x38 GPIO: output; function: bit 1 clear
    uint32_t reserved_3c[2];
    volatile uint32_t pat0_set;   // 0x44 output high; function: bit 0 set
    volatile uint32_t pat0_clear; // 0x48 output low;  function: bit 0 clear
    uint32_t reserved_4c[45];
};
static_assert(offsetof(XhalGpioRegs, int_clear) == 0x18);
static_assert(offsetof(XhalGpioRegs, mask_set) == 0x24);
static_assert(offsetof(XhalGpioRegs, mask_clear) == 0x28);
static_assert(offsetof(XhalGpioRegs, pat1_set) == 0x34);
static_assert(offsetof(XhalGpioRegs, pat1_clear) == 0x38);
static_assert(offsetof(XhalGpioRegs, pat0_set) == 0x44);
static_assert(offsetof(XhalGpioRegs, pat0_clear) == 0x48);
static_assert(sizeof(XhalGpioRegs) == XHAL_GPIO_PORT_SIZE);
// A device function's number: bit 0 goes to pat0, bit 1 to pat1.
inline constexpr uint32_t XHAL_GPIO_FUNCTION_PAT0 = 1u << 0;
inline constexpr uint32_t XHAL_GPIO_FUNCTION_PAT1 = 1u << 1;

// The SSI data register takes one FIFO entry per store of the entry's width;
// on this little-endian bus the narrow stores hit the word's low lanes.
union XhalSpiFifo {
    volatile uint32_t w32;
    volatile uint16_t w16;
    volatile uint8_t w8;
};

struct XhalSpiRegs {
    XhalSpiFifo fifo;           // 0x00 transmit FIFO, never read
    volatile uint32_t control0; // 0x04
    volatile uint32_t control1; // 0x08
    volatile uint32_t status;   // 0x0C
    uint32_t reserved_10[2];    // 0x10, 0x14 never accessed
    volatile uint32_t divider;  // 0x18 clock divider
};
static_assert(offsetof(XhalSpiRegs, fifo) == 0x00);
static_assert(offsetof(XhalSpiRegs, control0) == 0x04);
static_assert(offsetof(XhalSpiRegs, control1) == 0x08);
static_assert(offsetof(XhalSpiRegs, status) == 0x0C);
static_assert(offsetof(XhalSpiRegs, divider) == 0x18);
static_assert(sizeof(XhalSpiRegs) == 0x1C);

// Control register 0.
inline constexpr uint32_t XHAL_SPI_CR0_ENDIAN_SHIFT = 18; // 19:18 transmit byte order
inline constexpr uint32_t XHAL_SPI_CR0_ENDIAN = 3u << XHAL_SPI_CR0_ENDIAN_SHIFT;
inline constexpr uint32_t XHAL_SPI_CR0_ENABLE = 1u << 15;
inline constexpr uint32_t XHAL_SPI_CR0_FIXED = 1u << 7;
inline constexpr uint32_t XHAL_SPI_CR0_RX_DISABLE = 1u << 0;
// Byte orders: ascending memory order (LSB of the entry first), or MSB first.
inline constexpr uint32_t XHAL_SPI_ENDIAN_LSB_FIRST = 3;
inline constexpr uint32_t XHAL_SPI_ENDIAN_MSB_FIRST = 0;

// Control register 1.
inline constexpr uint32_t XHAL_SPI_CR1_TX_THRESHOLD_SHIFT = 16; // 19:16, in units of 8 entries
inline constexpr uint32_t XHAL_SPI_CR1_TX_THRESHOLD = 0xFu << XHAL_SPI_CR1_TX_THRESHOLD_SHIFT;
inline constexpr uint32_t XHAL_SPI_CR1_FRAME_SHIFT = 3; // 7:3, bits per frame minus 2
inline constexpr uint32_t XHAL_SPI_CR1_FRAME = 0x1Fu << XHAL_SPI_CR1_FRAME_SHIFT;
inline constexpr uint32_t XHAL_SPI_CR1_FRAME_OFFSET = 2; // the field holds bits - 2
inline constexpr uint32_t XHAL_SPI_CR1_INIT = 0x87830;   // threshold 8, fixed 7 and 8, 8-bit frames

// Status register.
inline constexpr uint32_t XHAL_SPI_SR_TX_ROOM = 1u << 3; // FIFO drained to the threshold
inline constexpr uint32_t XHAL_SPI_SR_BUSY = 1u << 6;    // entries queued or a frame shifting

inline constexpr uint32_t XHAL_SPI_FIFO_DEPTH = 128;
inline constexpr uint32_t XHAL_SPI_TX_THRESHOLD = 8;      // in units of 8 entries
inline constexpr uint32_t XHAL_SPI_TX_THRESHOLD_UNIT = 8; // entries per unit
// Entries that fit once the room bit is set: the FIFO holds at most the
// threshold's entries then.
inline constexpr uint32_t XHAL_SPI_REFILL =
    XHAL_SPI_FIFO_DEPTH - XHAL_SPI_TX_THRESHOLD * XHAL_SPI_TX_THRESHOLD_UNIT;
static_assert(XHAL_SPI_REFILL == 64);
static_assert(XHAL_SPI_CR1_INIT ==
                  ((XHAL_SPI_TX_THRESHOLD << XHAL_SPI_CR1_TX_THRESHOLD_SHIFT) | (7u << 12) |
                   (8u << 8) | ((8 - XHAL_SPI_CR1_FRAME_OFFSET) << XHAL_SPI_CR1_FRAME_SHIFT)),
              "threshold 8, the fixed fields 15:12 = 7 and 11:8 = 8, 8-bit frames");

// Transfers shorter than this always go in 8-bit frames, without the
// alignment test: single command bytes, parameters and pixels. From this
// length on, 32-bit or 16-bit frames when start and length allow.
inline constexpr uint32_t XHAL_SPI_WIDE_FRAMES_MIN_BYTES = 64;
