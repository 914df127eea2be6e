// The registers' names as the SoC's manual has them, by window offset, for
// the lines of the trace: the block and the name its register map gives
// the offset ("ssi.status", "gpiob.pat0_clear", "cpm.gate").
#pragma once

#include <cstdint>

namespace sim {

// nullptr for an offset no modelled register lies at.
const char *register_name(uint32_t offset);

} // namespace sim
