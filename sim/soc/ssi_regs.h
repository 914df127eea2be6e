// The SSI (SPI) controller's register map, as the model implements it: its
// offsets, its fields with their names, and its reset values. Everything in
// the virtual board that needs an SSI register or bit takes it from here.
//
// The model keeps its own copy instead of sharing the driver's header: a
// checker that shared the driver's constants would share its mistakes. The
// values the start-up must leave are written here from the SoC's manual,
// field by field, and a test holds the driver to them.
#pragma once

#include <cstdint>

#include "core/register_map.h"

namespace sim::ssi_reg {

inline constexpr uint32_t block_size = 0x100;

enum Offset : uint32_t {
    data = 0x00,     // transmit FIFO: one entry per store of the frame width
    control0 = 0x04, // CR0
    control1 = 0x08, // CR1
    status = 0x0C,   // SR: read-only flags; a write clears error flags
    divider = 0x18,  // clock divider
};

// Control register 0.
namespace cr0 {
inline constexpr RegField byte_order{"transmit byte order", 18, 2};
inline constexpr RegField enable{"controller enable", 15, 1};
inline constexpr RegField fixed7{"fixed setting", 7, 1};
inline constexpr RegField rx_disable{"receive disable", 0, 1};
// Byte orders: each entry's bytes in ascending memory order (least
// significant first), or most significant first. 1 and 2 swap halves in
// ways the model does not implement.
inline constexpr uint32_t lsb_first = 3;
inline constexpr uint32_t msb_first = 0;
} // namespace cr0

// Control register 1.
namespace cr1 {
inline constexpr RegField tx_threshold{"transmit FIFO threshold", 16, 4}; // in 8 entries
inline constexpr RegField fixed15_12{"fixed setting", 12, 4};
inline constexpr RegField fixed11_8{"fixed setting", 8, 4};
inline constexpr RegField frame{"frame length", 3, 5}; // bits per frame minus 2
inline constexpr uint32_t entries_per_threshold_step = 8;
inline constexpr unsigned frame_bits(uint32_t cr1) { return frame.get(cr1) + 2; }
inline constexpr uint32_t threshold_entries(uint32_t cr1)
{
    return tx_threshold.get(cr1) * entries_per_threshold_step;
}
} // namespace cr1

// Status register.
namespace sr {
inline constexpr RegField tx_room{"transmit FIFO at or below its threshold", 3, 1};
inline constexpr RegField busy{"busy", 6, 1};
} // namespace sr

inline constexpr uint32_t fifo_depth = 128;

// After reset every register reads zero: disabled, 2-bit frames, threshold 0.
inline constexpr uint32_t control0_reset = 0;
inline constexpr uint32_t control1_reset = 0;
inline constexpr uint32_t divider_reset = 0;

// The fields as the model decodes them; a fixed field works only with the
// setting given, which is the one the program must write.
inline constexpr FieldSpec control0_fields[] = {
    {cr0::byte_order},
    {cr0::enable},
    {cr0::fixed7, true, 1},
    {cr0::rx_disable}, // there is no receive side to disable
};
inline constexpr FieldSpec control1_fields[] = {
    {cr1::tx_threshold},
    {cr1::fixed15_12, true, 7},
    {cr1::fixed11_8, true, 8},
    {cr1::frame},
};
inline constexpr RegLayout control0_layout{"SSI control register 0", control0_fields};
inline constexpr RegLayout control1_layout{"SSI control register 1", control1_fields};

// What the start-up leaves: enabled with the fixed setting; threshold 8
// (64 entries free when the room flag rises), fixed 7 and 8, 8-bit frames.
inline constexpr uint32_t control0_initialised = cr0::enable.put(1) | cr0::fixed7.put(1);
inline constexpr uint32_t control1_initialised =
    cr1::tx_threshold.put(8) | cr1::fixed15_12.put(7) | cr1::fixed11_8.put(8) | cr1::frame.put(6);

} // namespace sim::ssi_reg
