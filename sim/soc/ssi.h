// The SoC's SSI (SPI) controller, transmit side (register map: ssi_regs.h).
//
// Entries queue in a 128-entry FIFO of the current frame width and leave
// through the shift register in virtual time: a byte reaches the panel when
// its last bit has been clocked out, not when the program stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/faults.h"
#include "core/register_map.h"
#include "soc/ssi_fifo.h"
#include "soc/ssi_regs.h"

namespace sim {

class ClockGate;

class Ssi final : public BusDevice, public StoreLane {
  public:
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

    // The status register is what the SPI driver polls: it changes as
    // entries leave. next_change is the first moment after `now` at which it
    // reads differently, if the program does nothing to the controller
    // meanwhile (no store, no change of its clock gate); `never` when
    // nothing is on the wire and nothing can start.
    bool is_status(uint32_t offset) const override { return offset == ssi_reg::status; }
    uint64_t next_change(uint32_t offset, uint64_t now) const override;
    StuckPoll stuck_poll(uint32_t offset, uint32_t value, bool never_changes) const override;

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

    bool busy() const { return shifting_ || !fifo_.empty(); }
    // When the next byte's last bit leaves, brought up to now; never while
    // nothing is shifting.
    uint64_t next_byte_ps() const
    {
        return shifting_ ? cur_start_ + uint64_t{cur_sent_ + 1} * 8 * bit_ps_ : never;
    }
    size_t queued() const { return fifo_.size(); }
    bool running() const;
    uint64_t bit_ps() const { return bit_ps_; }
    uint32_t control0() const { return control0_; }
    uint32_t control1() const { return control1_; }
    uint32_t divider() const { return divider_; }
    unsigned frame_bits() const { return ssi_reg::cr1::frame_bits(control1_); }

    // Busy periods so far, always counted.
    uint64_t transfers() const { return transfers_; }
    // Busy periods, kept only while recording.
    void set_recording(bool on) { recording_ = on; }
    const std::vector<Period> &periods() const { return periods_; }
    void clear_periods() { periods_.clear(); }

    // Straight to the state XHAL_SPI_Init leaves, for the fixture.
    void preset_initialised();

  private:
    // Bytes collected while clocking out, handed over as one burst.
    struct Burst {
        uint8_t bytes[2048];
        size_t n = 0;
        uint64_t first_t = 0;
    };
    // ssi_shift.cpp: the shift register in virtual time.
    static uint8_t byte_of(const SsiEntry &e, unsigned k);
    void clock_out(uint64_t now);
    void advance_to(uint64_t now, Burst &burst);
    bool start_next(uint64_t now, Burst &burst);
    bool shift_current(uint64_t now, Burst &burst);
    void clock_out_whole(uint64_t now, Burst &burst);
    template <unsigned N, bool MsbFirst>
    size_t put_run(uint8_t *out, size_t max, uint64_t free, uint64_t entry_ps) const;
    void send(Burst &b, uint8_t value, uint64_t t);
    void hand_over(Burst &b);

    void queue(uint32_t value, unsigned bits, bool msb_first, uint64_t now);
    void store_data(unsigned bytes, uint32_t value);
    void write_control(uint32_t &reg, uint32_t value, bool is_cr0);
    bool gated(uint32_t offset);
    [[gnu::noinline]] void report_gated(uint32_t offset);
    uint32_t status() const;
    uint32_t byte_order() const { return ssi_reg::cr0::byte_order.get(control0_); }
    uint32_t threshold() const { return ssi_reg::cr1::threshold_entries(control1_); }
    uint64_t shift_ps(const SsiEntry &e) const { return uint64_t{e.bits} * bit_ps_; }
    std::string stuck_cause(uint32_t value, bool never_changes) const;

    Bus &bus_;
    const ClockGate &gate_;
    const FaultSet &faults_;
    Wiring &wiring_;
    bool recording_ = false;
    uint64_t bit_ps_;
    uint32_t control0_ = ssi_reg::control0_reset;
    uint32_t control1_ = ssi_reg::control1_reset;
    uint32_t divider_ = ssi_reg::divider_reset;
    FieldNotes control0_notes_{ssi_reg::control0_layout};
    FieldNotes control1_notes_{ssi_reg::control1_layout};

    SsiFifo fifo_;
    bool shifting_ = false;
    SsiEntry cur_{};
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
