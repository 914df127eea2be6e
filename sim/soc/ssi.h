// The SoC's SSI (SPI) controller, transmit side (register map: ssi_regs.h).
//
// Entries queue in a 128-entry FIFO of the current frame width and leave
// through the shift register in virtual time: a byte reaches the panel when
// its last bit has been clocked out, not when the program stores it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/faults.h"
#include "core/register_map.h"
#include "soc/clock_gate.h"
#include "soc/ssi_fifo.h"
#include "soc/ssi_regs.h"

namespace sim {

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
        // The chip-select output: active a CS setup (cs_setup_ps) before the
        // first SCK rise of a busy period, inactive a CS hold (cs_hold_ps)
        // after the last SCK fall of its last entry.
        virtual void chip_select(bool active, uint64_t t) = 0;
        // Busy periods of n bytes each, `count` of them period_ps apart, their
        // bytes one after the other in `bytes`: period k's byte i left at
        // first_t + k * period_ps + i * byte_ps; chip select fell at
        // select_t and rose at release_t, each + k * period_ps. By default
        // each in turn through chip_select and wire_bytes.
        struct Periods {
            const uint8_t *bytes;
            size_t n, count;
            uint64_t first_t, byte_ps, period_ps, select_t, release_t;
        };
        virtual void wire_periods(const Periods &p);

      protected:
        ~Wiring() = default;
    };

    // One busy period: from the first bit of its first entry to the last bit
    // of its last (CS is low from a setup before to a hold after).
    struct Period {
        uint64_t first_bit_ps;
        uint64_t last_bit_ps;
        uint64_t bytes;
    };

    Ssi(Bus &bus, const ClockGate &gate, const FaultSet &faults, Wiring &wiring, uint64_t spi_hz);

    uint32_t load(uint32_t offset, unsigned bytes) override;
    void store(uint32_t offset, unsigned bytes, uint32_t value) override;
    // Its registers touch only the controller; the bytes it sends wait until
    // they are asked for (deliver).
    bool self_contained(uint32_t offset) const override
    {
        (void)offset;
        return true;
    }
    // Its load and store bring it up to the bus's time first.
    bool self_timed(uint32_t offset) const override
    {
        (void)offset;
        return true;
    }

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

    // Brings the controller up to `now`: the entries due start shifting.
    // Their bytes wait for deliver().
    void advance(uint64_t now)
    {
        if (now < advanced_to_)
            return;
        advanced_to_ = now;
        if (now >= next_due_)
            start_due(now);
    }
    // Hands the wiring every byte out by the time the controller was last
    // brought up to, with the chip-select edges between them.
    void deliver()
    {
        if (advanced_to_ != delivered_at_ || started_ != delivered_started_)
            deliver_sent();
    }
    // The last byte out by then left at this time; 0: none yet.
    uint64_t last_byte_ps() const
    {
        if (line_free_ <= advanced_to_)
            return line_free_;
        // The last started entry is still shifting: its bytes out so far.
        const uint64_t byte_ps = 8 * bit_ps_;
        const uint64_t out = (advanced_to_ - last_start_) / byte_ps;
        return out ? last_start_ + out * byte_ps : before_last_;
    }

    // Busy until CS rises, a hold after the last bit.
    bool busy() const { return queued() > 0 || cs_rise() > advanced_to_; }
    // CS low before the first SCK rise of a transfer, and after its last SCK
    // fall: max(15 ns, half a bit) each, as the panel asks.
    uint64_t cs_setup_ps() const { return cs_lead_ps_ + bit_ps_ / 2; }
    uint64_t cs_hold_ps() const { return cs_hold_ps_; }
    // When the next byte's last bit leaves, brought up to now; never while
    // nothing is shifting.
    uint64_t next_byte_ps() const
    {
        if (line_free_ <= advanced_to_)
            return never;
        const uint64_t byte_ps = 8 * bit_ps_;
        return last_start_ + ((advanced_to_ - last_start_) / byte_ps + 1) * byte_ps;
    }
    size_t queued() const { return size_t(fifo_.entries_stored() - started_); }
    bool running() const { return ssi_reg::cr0::enable.get(control0_) && !gate_.ssi_gated(); }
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
    void clear_periods()
    {
        periods_dropped_ += periods_.size();
        periods_.clear();
    }

    // Straight to the state XHAL_SPI_Init leaves, for the fixture.
    void preset_initialised();

  private:
    // Bytes back to back, contiguous in the FIFO's ring, not yet handed over.
    struct Span {
        const uint8_t *bytes = nullptr;
        size_t n = 0;
        uint64_t first_t = 0;
    };
    // ssi_shift.cpp: the shift register in virtual time.
    void start_due(uint64_t now);
    bool start_run(uint64_t now);
    uint64_t bits_ahead_of(uint64_t k) const;
    // An entry starts when it is stored, the line is free and the controller
    // runs; the store time counts only for a run's first. A transfer's first
    // bit waits for the CS setup: CS falls at the store, SCK first rises a
    // setup later.
    uint64_t entry_start(const SsiRun &r, uint64_t i) const
    {
        const uint64_t free = std::max({i ? 0 : r.first_queued, line_free_, resumed_at_});
        return i == 0 && r.opens_period ? free + cs_lead_ps_ : free;
    }
    uint64_t start_and_bits(uint64_t k, uint64_t &start) const;
    uint64_t cs_rise() const { return line_free_ ? line_free_ + cs_hold_ps_ : 0; }
    // ssi_delivery.cpp: the bytes out, to the wiring.
    void deliver_sent();
    bool deliver_run(SsiRun &r, uint64_t t, Span &span);
    bool deliver_periods(uint64_t t, Span &span);
    void add_bytes(Span &span, uint64_t pos, uint64_t n, uint64_t first_t);
    void open_period(const SsiRun &r, Span &span);
    void end_period(uint64_t t, Span &span);
    void hand_over(Span &span);
    Period *delivered_period();

    void queue(const uint32_t *values, uint32_t n, uint64_t first_t);
    bool take_starting(const uint32_t *values, uint32_t n, uint64_t first_t, uint64_t step);
    void store_data(unsigned bytes, uint32_t value);
    void write_control(uint32_t &reg, uint32_t value, bool is_cr0);
    bool gated(uint32_t offset);
    [[gnu::noinline]] void report_gated(uint32_t offset);
    uint32_t status() const;
    uint32_t byte_order() const { return ssi_reg::cr0::byte_order.get(control0_); }
    uint32_t threshold() const { return ssi_reg::cr1::threshold_entries(control1_); }
    std::string stuck_cause(uint32_t value, bool never_changes) const;

    Bus &bus_;
    const ClockGate &gate_;
    const FaultSet &faults_;
    Wiring &wiring_;
    bool recording_ = false;
    uint64_t bit_ps_;
    uint64_t cs_lead_ps_; // CS falls this long before a transfer's first bit
    uint64_t cs_hold_ps_;
    uint32_t control0_ = ssi_reg::control0_reset;
    uint32_t control1_ = ssi_reg::control1_reset;
    uint32_t divider_ = ssi_reg::divider_reset;
    FieldNotes control0_notes_{ssi_reg::control0_layout};
    FieldNotes control1_notes_{ssi_reg::control1_layout};

    SsiFifo fifo_;
    uint64_t advanced_to_ = 0; // brought up to this time
    uint64_t next_due_ = 0;    // before this no entry can start
    uint64_t started_ = 0;     // entries that have started shifting
    uint64_t start_run_ = 0;   // the run holding the next entry to start
    uint64_t last_start_ = 0;  // the last started entry started
    uint64_t line_free_ = 0;   // and ends
    uint64_t before_last_ = 0; // the entry before it ended
    uint64_t resumed_at_ = 0;  // the controller last started running

    // What the wiring has: bytes before ring position delivered_, as of the
    // controller brought up to delivered_at_ with delivered_started_ entries
    // started; chip select as delivered.
    uint64_t delivered_ = 0;
    uint64_t delivered_at_ = 0;
    uint64_t delivered_started_ = 0;
    bool selecting_ = false;
    bool delivering_ = false;
    uint64_t period_ = 0; // the recorded busy period being delivered (1-based)
    uint64_t periods_dropped_ = 0;

    uint64_t transfers_ = 0;
    uint64_t gated_accesses_ = 0;
    std::vector<Period> periods_;
};

} // namespace sim
