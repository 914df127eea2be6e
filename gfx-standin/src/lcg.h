// A fixed-seed linear congruential generator: the demos' only source of
// variety, so two runs draw the same frames.
#pragma once

#include <cstdint>

namespace standin {

class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8; // the low bits of an LCG repeat quickly
    }
    // Uniform enough in [lo, hi].
    int32_t range(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }

  private:
    uint32_t state_;
};

} // namespace standin
