// The SoC's SSI (SPI) controller, transmit side.
//
// Entries queue in a 128-entry FIFO of the current frame width and leave
// through the shift register in virtual time: a byte reaches the panel when
// its last bit has been clocked out, not when the program stores it. Its
// register offsets and bits are its own, not the driver's: a checker that
// shared the driver's constants would share its mistakes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/faults.h"

namespace sim {

class ClockGate;

class Ssi final : public BusDevice, public StoreLane {
  public:
    static constexpr uint32_t block_size = 0x100;
    static constexpr uint32_t data_offset = 0x00;

    // What the controller's outputs reach.
    class Wiring {
      public:
        // Bytes sent back to back: the last bit of bytes[i] left the shift
        // register at first_t + i * byte_ps. Nothing else on the wires
        // changed meanwhile.
        virtual void wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t,
                                uint64_t byte_ps) = 0;
        // The chip-select output: active from the first bit of a busy period
        // to the last bit of its last entry.
        virtual void chip_select(bool active, uint64_t t) = 0;

      protected:
        ~Wiring() = default;
    };

    static constexpr uint32_t fifo_depth = 128;

    // One busy period: from the first bit of its first entry to the last bit
    // of its last.
    struct Period {
        uint64_t first_bit_ps;
        uint64_t last_bit_ps;
        uint64_t bytes;
    };

    Ssi(Bus &bus, const ClockGate &gate, const FaultSet &faults, Wiring &wiring, uint64_t spi_hz);

    uint32_t load(uint32_t offset, unsigned bytes) override;
    void store(uint32_t offset, unsigned bytes, uint32_t value) override;
    // Data-register stores in bulk: while the controller runs, the frame
    // width matches and no fault holds the FIFO, a store that fits only
    // queues its entry.
    Room lane_room() const override;
    void take(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step) override;
    // Clocks out everything due by now.
    void advance(uint64_t now)
    {
        if (now >= next_due_)
            clock_out(now);
    }

    // The first moment after `now` at which the status register reads
    // differently from how it reads at `now`, if the program does nothing
    // to the controller meanwhile (no store, no change of its clock gate);
    // `never` when nothing is on the wire and nothing can start. Call it
    // with the controller brought up to `now` (advance). A status loop can
    // skip straight to this moment; the hang diagnosis calls a poll that
    // gets `never` endless.
    static constexpr uint64_t never = UINT64_MAX;
    uint64_t next_status_change(uint64_t now) const;

    bool busy() const { return shifting_ || !fifo_.empty(); }
    size_t queued() const { return fifo_.size(); }
    bool running() const;
    uint64_t bit_ps() const { return bit_ps_; }
    uint32_t control0() const { return control0_; }
    uint32_t control1() const { return control1_; }
    uint32_t divider() const { return divider_; }
    unsigned frame_bits() const { return ((control1_ >> 3) & 0x1F) + 2; }

    // Busy periods so far, always counted.
    uint64_t transfers() const { return transfers_; }
    // Busy periods, kept only while recording.
    void set_recording(bool on) { recording_ = on; }
    const std::vector<Period> &periods() const { return periods_; }
    void clear_periods() { periods_.clear(); }

    // Straight to the state XHAL_SPI_Init leaves, for the fixture.
    void preset_initialised();

  private:
    struct Entry {
        uint32_t value;
        uint8_t bits;
        bool msb_first;
        uint64_t queued_at;
        uint64_t bits_before; // of every entry queued before it
    };
    // The FIFO's entries, oldest first, in a ring of the FIFO's depth.
    class Fifo {
      public:
        bool empty() const { return n_ == 0; }
        size_t size() const { return n_; }
        const Entry &front() const { return e_[head_]; }
        const Entry &operator[](size_t k) const { return e_[(head_ + k) % fifo_depth]; }
        void pop_front() { drop_front(1); }
        void drop_front(size_t k)
        {
            head_ = (head_ + k) % fifo_depth;
            n_ -= k;
        }
        void push_back(Entry e)
        {
            e.bits_before = bits_;
            bits_ += e.bits;
            e_[(head_ + n_++) % fifo_depth] = e;
        }
        // n entries of one format, queued step apart from first_t on.
        void push_run(const uint32_t *values, size_t n, uint8_t bits, bool msb_first,
                      uint64_t first_t, uint64_t step)
        {
            for (size_t i = 0; i < n;) {
                const size_t at = (head_ + n_) % fifo_depth;
                const size_t len = std::min(n - i, fifo_depth - at);
                Entry *e = &e_[at];
                for (size_t j = 0; j < len; ++j, ++i) {
                    e[j] = {values[i], bits, msb_first, first_t + i * step, bits_};
                    bits_ += bits;
                }
                n_ += len;
            }
        }
        // Entries k onwards as far as the ring's end: len of them.
        const Entry *span(size_t k, size_t &len) const
        {
            const size_t at = (head_ + k) % fifo_depth;
            len = std::min(n_ - k, fifo_depth - at);
            return &e_[at];
        }
        // Bits of the entries ahead of entry k; k may be size().
        uint64_t bits_ahead_of(size_t k) const
        {
            return (k < n_ ? (*this)[k].bits_before : bits_) - (n_ ? front().bits_before : bits_);
        }

      private:
        std::array<Entry, fifo_depth> e_;
        size_t head_ = 0, n_ = 0;
        uint64_t bits_ = 0; // every entry ever queued
    };
    static uint8_t byte_of(const Entry &e, unsigned k);
    // Bytes collected while clocking out, handed over as one burst.
    struct Burst {
        uint8_t bytes[2048];
        size_t n = 0;
        uint64_t first_t = 0;
    };
    void clock_out(uint64_t now);
    void advance_to(uint64_t now, Burst &burst);
    void clock_out_whole(uint64_t now, Burst &burst);
    template <unsigned N, bool MsbFirst>
    size_t put_run(uint8_t *out, size_t max, uint64_t free, uint64_t entry_ps) const;
    void queue(uint32_t value, unsigned bits, bool msb_first, uint64_t now);
    void send(Burst &b, uint8_t value, uint64_t t);
    void hand_over(Burst &b);
    void write_control(uint32_t &reg, uint32_t value, bool is_cr0);
    bool gated(uint32_t offset);
    [[gnu::noinline]] void report_gated(uint32_t offset);
    uint32_t status() const;
    // Control register 0's byte-order field: 0 MSB first, 3 LSB first.
    uint32_t byte_order() const;
    uint32_t threshold() const { return ((control1_ >> 16) & 0xF) * 8; }
    uint64_t shift_ps(const Entry &e) const { return uint64_t{e.bits} * bit_ps_; }

    Bus &bus_;
    const ClockGate &gate_;
    const FaultSet &faults_;
    Wiring &wiring_;
    bool recording_ = false;
    uint64_t bit_ps_;
    uint32_t control0_ = 0;
    uint32_t control1_ = 0;
    uint32_t divider_ = 0;

    Fifo fifo_;
    bool shifting_ = false;
    Entry cur_{};
    uint64_t cur_start_ = 0;
    unsigned cur_sent_ = 0;
    uint64_t line_free_ = 0;  // the shift register finished its last frame
    bool selecting_ = false;  // chip select active
    uint64_t resumed_at_ = 0; // the controller last started running

    // Before this nothing can leave or start: advance has nothing to do.
    uint64_t next_due_ = 0;

    uint64_t transfers_ = 0;
    uint64_t gated_accesses_ = 0;
    std::vector<Period> periods_;
};

} // namespace sim
