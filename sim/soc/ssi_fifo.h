// The SSI's transmit FIFO: entries of the frame width they were queued
// with, oldest first, in a ring of the FIFO's depth.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "soc/ssi_regs.h"

namespace sim {

struct SsiEntry {
    uint32_t value;
    uint8_t bits;
    bool msb_first;
    uint64_t queued_at;
    uint64_t bits_before; // of every entry queued before it
};

class SsiFifo {
  public:
    static constexpr size_t depth = ssi_reg::fifo_depth;

    bool empty() const { return n_ == 0; }
    size_t size() const { return n_; }
    const SsiEntry &front() const { return e_[head_]; }
    const SsiEntry &operator[](size_t k) const { return e_[(head_ + k) % depth]; }
    void pop_front() { drop_front(1); }
    void drop_front(size_t k)
    {
        head_ = (head_ + k) % depth;
        n_ -= k;
    }
    void push_back(SsiEntry e)
    {
        e.bits_before = bits_;
        bits_ += e.bits;
        e_[(head_ + n_++) % depth] = e;
    }
    // n entries of one format, queued step apart from first_t on.
    void push_run(const uint32_t *values, size_t n, uint8_t bits, bool msb_first, uint64_t first_t,
                  uint64_t step)
    {
        for (size_t i = 0; i < n;) {
            const size_t at = (head_ + n_) % depth;
            const size_t len = std::min(n - i, depth - at);
            SsiEntry *e = &e_[at];
            for (size_t j = 0; j < len; ++j, ++i) {
                e[j] = {values[i], bits, msb_first, first_t + i * step, bits_};
                bits_ += bits;
            }
            n_ += len;
        }
    }
    // Entries k onwards as far as the ring's end: len of them.
    const SsiEntry *span(size_t k, size_t &len) const
    {
        const size_t at = (head_ + k) % depth;
        len = std::min(n_ - k, depth - at);
        return &e_[at];
    }
    // Bits of the entries ahead of entry k; k may be size().
    uint64_t bits_ahead_of(size_t k) const
    {
        return (k < n_ ? (*this)[k].bits_before : bits_) - (n_ ? front().bits_before : bits_);
    }

  private:
    std::array<SsiEntry, depth> e_;
    size_t head_ = 0, n_ = 0;
    uint64_t bits_ = 0; // every entry ever queued
};

} // namespace sim
