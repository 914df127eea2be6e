// The SSI's transmit FIFO, kept as runs: entries of one format that follow
// one another on the wire, their bytes in wire order in a byte ring. An
// entry stays here from its store until its last byte has reached the
// wires, so the FIFO proper (the entries not yet started) is the tail of
// what is held and the bytes already sent but not yet delivered its head.
//
// Entries are queued only while the controller runs (a store to a stopped
// one is lost). A store that finds the controller busy therefore starts
// when the entry before it ends, or when the controller runs again after a
// stop: within a run only the first entry's store time counts.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "soc/ssi_regs.h"

namespace sim {

struct SsiRun {
    uint64_t first_queued; // when its first entry was stored
    uint64_t first_start;  // when its first entry started shifting, once it has
    uint64_t first_entry;  // its first entry's place in the stream of entries
    uint64_t first_byte;   // its first byte's place in the byte ring's stream
    uint64_t period;       // the busy period it opens, as recorded (1-based); 0: none
    uint32_t entries;
    uint8_t entry_bytes;
    bool msb_first;
    bool opens_period; // its first entry found the controller idle

    uint64_t end_entry() const { return first_entry + entries; }
    uint64_t end_byte() const { return first_byte + uint64_t{entries} * entry_bytes; }
};

class SsiFifo {
  public:
    static constexpr size_t max_runs = 1024;
    static constexpr size_t ring_bytes = 32768; // a multiple of every entry size

    // Runs held, oldest first; entries stored so far.
    size_t runs() const { return size_t(run_end_ - run_head_); }
    SsiRun &run(uint64_t k) { return runs_[k % max_runs]; }
    const SsiRun &run(uint64_t k) const { return runs_[k % max_runs]; }
    uint64_t head() const { return run_head_; }
    uint64_t end() const { return run_end_; }
    uint64_t entries_stored() const { return entry_end_; }

    // Room for n entries of entry_bytes each, given that bytes before
    // `delivered` are free again.
    bool has_room(uint64_t delivered, uint32_t n, unsigned entry_bytes) const
    {
        const uint64_t at = aligned(byte_end_, entry_bytes);
        return runs() < max_runs - 1 && at + uint64_t{n} * entry_bytes - delivered <= ring_bytes;
    }
    // Stores n entries, the first at first_t. They join the last run when
    // they have its format and the first follows it back to back.
    void store(const uint32_t *values, uint32_t n, unsigned entry_bytes, bool msb_first,
               uint64_t first_t, bool opens_period, bool follows, uint64_t period);
    // Run k from entry `at` on becomes a run of its own, placed after it.
    void split(uint64_t k, uint32_t at);
    void pop_front(uint64_t k = 1) { run_head_ += k; }

    // The bytes from stream position pos on, as far as the ring's end.
    const uint8_t *bytes_at(uint64_t pos, size_t &contiguous) const
    {
        const size_t at = size_t(pos % ring_bytes);
        contiguous = ring_bytes - at;
        return &ring_[at];
    }

  private:
    // Entry sizes are powers of two.
    static uint64_t aligned(uint64_t pos, unsigned n) { return (pos + n - 1) & ~uint64_t{n - 1}; }
    void put(uint64_t pos, const uint32_t *values, uint32_t n, unsigned entry_bytes,
             bool msb_first);

    std::array<SsiRun, max_runs> runs_{};
    uint64_t run_head_ = 0, run_end_ = 0;
    uint64_t entry_end_ = 0;
    uint64_t byte_end_ = 0;
    std::array<uint8_t, ring_bytes> ring_{};
};

namespace ssi_detail {
// One entry's bytes in wire order: LSB first is the value's memory order on
// a little-endian host, MSB first the reverse.
template <unsigned N, bool MsbFirst> inline void put_entry(uint8_t *out, uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little && N > 1) {
        if constexpr (MsbFirst)
            value = N == 4 ? __builtin_bswap32(value) : __builtin_bswap16(uint16_t(value));
        std::memcpy(out, &value, N);
    } else {
        for (unsigned k = 0; k < N; ++k)
            out[k] = uint8_t(value >> (MsbFirst ? 8 * (N - 1 - k) : 8 * k));
    }
}

template <unsigned N, bool MsbFirst>
inline void put_entries(uint8_t *out, const uint32_t *values, size_t n)
{
    if constexpr (N == 4 && !MsbFirst && std::endian::native == std::endian::little) {
        std::memcpy(out, values, n * 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            put_entry<N, MsbFirst>(out + i * N, values[i]);
    }
}
} // namespace ssi_detail

inline void SsiFifo::put(uint64_t pos, const uint32_t *values, uint32_t n, unsigned entry_bytes,
                         bool msb_first)
{
    using namespace ssi_detail;
    // Entries never straddle the ring's end: runs start at a multiple of
    // their entry size, and the ring's size is one.
    while (n) {
        const size_t at = size_t(pos % ring_bytes);
        const uint32_t k = std::min<uint32_t>(n, uint32_t((ring_bytes - at) / entry_bytes));
        uint8_t *out = &ring_[at];
        switch (entry_bytes * 2 + msb_first) {
        case 2:
        case 3: put_entries<1, false>(out, values, k); break;
        case 4: put_entries<2, false>(out, values, k); break;
        case 5: put_entries<2, true>(out, values, k); break;
        case 8: put_entries<4, false>(out, values, k); break;
        default: put_entries<4, true>(out, values, k); break;
        }
        values += k;
        n -= k;
        pos += uint64_t{k} * entry_bytes;
    }
}

inline void SsiFifo::store(const uint32_t *values, uint32_t n, unsigned entry_bytes, bool msb_first,
                           uint64_t first_t, bool opens_period, bool follows,
                           uint64_t period)
{
    if (runs() && follows && !opens_period) {
        SsiRun &last = run(run_end_ - 1);
        if (last.entry_bytes == entry_bytes && last.msb_first == msb_first) {
            put(byte_end_, values, n, entry_bytes, msb_first);
            last.entries += n;
            entry_end_ += n;
            byte_end_ += uint64_t{n} * entry_bytes;
            return;
        }
    }
    const uint64_t at = aligned(byte_end_, entry_bytes);
    put(at, values, n, entry_bytes, msb_first);
    SsiRun &r = runs_[run_end_++ % max_runs];
    r.first_queued = first_t;
    r.first_start = 0;
    r.first_entry = entry_end_;
    r.first_byte = at;
    r.period = period;
    r.entries = n;
    r.entry_bytes = uint8_t(entry_bytes);
    r.msb_first = msb_first;
    r.opens_period = opens_period;
    entry_end_ += n;
    byte_end_ = at + uint64_t{n} * entry_bytes;
}

inline void SsiFifo::split(uint64_t k, uint32_t at)
{
    for (uint64_t i = run_end_; i > k + 1; --i)
        run(i) = run(i - 1);
    ++run_end_;
    SsiRun &a = run(k);
    SsiRun &b = run(k + 1);
    b = a;
    // Its first entry was stored while the one before it was queued: its
    // start is that entry's end or the controller's restart, whichever is
    // later, and the store time kept only bounds it from below.
    b.first_entry += at;
    b.first_byte += uint64_t{at} * a.entry_bytes;
    b.entries -= at;
    b.period = 0;
    b.opens_period = false;
    a.entries = at;
}

} // namespace sim
