// Flushes counted from the wire, for a program whose flush callback the
// board cannot see (a stripped board binary): each RAMWR into a window
// within the graphics window is one flush, its pixel bytes the flush's.
#pragma once

#include <cstdint>

#include "board/records.h"

namespace sim {

class FlushCheck;

class WireFlushes final : public WireProbe {
  public:
    explicit WireFlushes(FlushCheck &check) : check_(check) {}

    void byte(uint8_t value, bool dc, uint64_t first_bit_ps, uint64_t last_bit_ps) override;
    void pin(uint32_t, bool, uint64_t) override {}
    void chip_select(bool, uint64_t) override {}

  private:
    FlushCheck &check_;
    uint8_t command_ = 0;
    unsigned params_ = 0;
    uint16_t caset_[2] = {0, 0}, raset_[2] = {0, 0}; // start and end, as last sent
    uint8_t high_ = 0;                               // a coordinate's first byte
    bool flushing_ = false;                          // pixels of a flush follow
};

} // namespace sim
