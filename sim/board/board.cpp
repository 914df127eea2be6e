#include "board/board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/trace.h"

namespace sim {

namespace {
Board *current_board = nullptr;

[[noreturn]] void fatal(const char *what)
{
    std::fprintf(stderr, "sim: %s\n", what);
    std::abort();
}
} // namespace

Board::Board(const BoardConfig &config)
    : config_(config), pending_faults_(config.faults), bus_(clock_, report_, config.access_ps),
      clock_gate_(bus_, faults_), gpio_(bus_, *this),
      ssi_(bus_, clock_gate_, faults_, *this, config.spi_hz), panel_(report_)
{
    if (current_board)
        fatal("a second virtual board while one is current");
    current_board = this;
    bus_.attach(window_cpm, ClockGate::block_size, clock_gate_);
    bus_.attach(window_gpiob, GpioPort::block_size, gpio_);
    bus_.attach(window_ssi, Ssi::block_size, ssi_);
    bus_.set_observer(this);
    // FIFO stores go in bulk; simulating every access means one by one.
    if (!config.exact_polls)
        bus_.set_lane(window_ssi + Ssi::data_offset, ssi_);
    panel_.serial_clock(config.spi_hz, 0);
    std::stable_sort(
        pending_faults_.begin(), pending_faults_.end(),
        [](const ScheduledFault &a, const ScheduledFault &b) { return a.from_ps < b.from_ps; });
    turn_on_due_faults();
    set_recording(config.record);
    clock_.set_realtime(config.realtime);
}

Board::~Board()
{
    clock_.tear_down();
    current_board = nullptr;
}

Board *Board::find() { return current_board; }

Board &Board::current()
{
    if (!current_board)
        fatal("register or OS access with no virtual board");
    return *current_board;
}

void Board::set_recording(bool on)
{
    recording_ = on;
    bus_.set_recording(on);
    ssi_.set_recording(on);
}

void Board::clear_records()
{
    bus_.clear_records();
    wire_.clear();
    ssi_.clear_periods();
}

// --- bus ---------------------------------------------------------------------

void Board::before_access() { sync(); }

void Board::after_access(const Access &a)
{
    // Any access other than a status read ends a run of polls.
    if (a.store || a.offset != window_ssi + 0x0C) {
        poll_run_ = 0;
        return;
    }
    status_read(a);
}

void Board::status_read(const Access &a)
{
    const int thread = clock_.self();
    if (thread == 0)
        ++main_status_reads_;
    if (poll_run_ == 0 || a.value != poll_value_ || thread != poll_thread_) {
        poll_run_ = 1;
        poll_value_ = a.value;
        poll_thread_ = thread;
        poll_since_ = a.t_ps;
        check_hang(a);
        return;
    }
    // The program read this value before and read again, so it reads on
    // while the value stays.
    ++poll_run_;
    check_hang(a);
    if (!config_.exact_polls && poll_loop_silent())
        skip_polls(a);
}

void Board::skip_polls(const Access &a)
{
    const uint64_t now = a.t_ps, step = config_.access_ps;
    // Reads that would still come strictly before t.
    auto reads_before = [&](uint64_t t) { return t > now ? (t - now - 1) / step : 0; };
    uint64_t n = std::min({reads_before(ssi_.next_status_change(now)),
                           reads_before(clock_.next_other_wake()), reads_before(next_fault_ps()),
                           reads_before(hang_span_ends()), uint64_t{1} << 32});
    if (n == 0)
        return;
    clock_.skip(n * step);
    bus_.repeat_load(a, n, step);
    poll_run_ += n;
    skipped_polls_ += n;
    if (poll_thread_ == 0)
        main_status_reads_ += n;
}

// --- faults ------------------------------------------------------------------

void Board::turn_on_due_faults()
{
    // Bytes before a fault's time see the board as it was.
    while (next_fault_ < pending_faults_.size() && pending_faults_[next_fault_].from_ps <= now()) {
        const ScheduledFault f = pending_faults_[next_fault_++];
        ssi_.advance(f.from_ps);
        turn_on(f.fault, f.from_ps);
    }
    next_fault_ps_ =
        next_fault_ < pending_faults_.size() ? pending_faults_[next_fault_].from_ps : UINT64_MAX;
}

void Board::turn_on(Fault fault, uint64_t t)
{
    if (faults_.on(fault))
        return;
    faults_.turn_on(fault);
    // The panel's reset input falls with its wire, whatever PB10 drives.
    if (fault == Fault::reset_stuck_low && !faults_.on(Fault::panel_absent))
        panel_.reset_line(false, t);
}

bool Board::dc_line(bool driven) const
{
    if (faults_.on(Fault::dc_stuck_low))
        return false;
    if (faults_.on(Fault::dc_stuck_high))
        return true;
    return driven;
}

void Board::wiring_fault(Fault fault, uint64_t t, const char *code, const std::string &text)
{
    if (faults_seen_.on(fault))
        return;
    faults_seen_.turn_on(fault);
    report_.violation(t, code, text);
}

// --- wiring ------------------------------------------------------------------

void Board::wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t byte_ps)
{
    // D/C is sampled per byte, but nothing can change it within a burst.
    const bool dc = gpio_.level(pin_dc);
    if (!probes_.empty() || bus_.trace().on() || !gpio_.is_output(pin_dc) ||
        faults_.on(Fault::panel_absent) || faults_.on(Fault::dc_stuck_low) ||
        faults_.on(Fault::dc_stuck_high)) {
        for (size_t i = 0; i < n; ++i)
            wire_byte(bytes[i], dc, first_t + i * byte_ps);
        return;
    }
    wire_bytes_ += n;
    if (n)
        last_wire_ps_ = first_t + (n - 1) * byte_ps;
    if (recording_) {
        for (size_t i = 0; i < n; ++i)
            wire_.push_back({first_t + i * byte_ps, bytes[i], dc});
    }
    panel_.bytes(bytes, n, dc, first_t, byte_ps);
}

// One byte, with everything that watches the wires told in turn; `driven`
// is the D/C level PB07 drives.
void Board::wire_byte(uint8_t value, bool driven, uint64_t t)
{
    const bool dc = dc_line(driven);
    if (!gpio_.is_output(pin_dc))
        report_.violation(t, "gpio.dc-not-output",
                          "byte sent while the D/C pin (PB07) is not a GPIO output");
    if (faults_.on(Fault::panel_absent)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "byte 0x%02X left the SSI but no panel takes it: nothing answers on the "
                      "bus; check the panel's power and its chip-select wiring",
                      value);
        wiring_fault(Fault::panel_absent, t, "board.panel-absent", text);
    } else if (dc != driven) {
        wiring_fault(dc ? Fault::dc_stuck_high : Fault::dc_stuck_low, t, "board.dc-stuck",
                     dc ? "PB07 drives D/C low but the panel's D/C line stays high: command "
                          "bytes decoded as parameters or pixels; check the D/C wire on PB07"
                        : "PB07 drives D/C high but the panel's D/C line stays low: parameter "
                          "and pixel bytes decoded as commands; check the D/C wire on PB07");
    }
    ++wire_bytes_;
    last_wire_ps_ = t;
    if (recording_)
        wire_.push_back({t, value, dc});
    if (Trace &trace = bus_.trace(); trace.on(t))
        trace.line("%s wire %s 0x%02X", format_seconds(t).c_str(), dc ? "data" : "cmd", value);
    for (WireProbe *p : probes_)
        p->byte(value, dc, t - 8 * ssi_.bit_ps(), t);
    if (!faults_.on(Fault::panel_absent))
        panel_.byte(value, dc, t);
}

void Board::chip_select(bool active, uint64_t t)
{
    for (WireProbe *p : probes_)
        p->chip_select(active, t);
}

void Board::pin_changed(uint32_t pin, bool level)
{
    if (pin == pin_dc && ssi_.busy()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "D/C (PB07) went %s while the SSI was still sending (%zu entries queued); "
                      "those bytes reach the panel with the wrong D/C level",
                      level ? "high" : "low", ssi_.queued());
        report_.violation(now(), "gpio.dc-while-busy", text);
    }
    for (WireProbe *p : probes_)
        p->pin(pin, level, now());
    if (pin != pin_reset || faults_.on(Fault::panel_absent))
        return;
    if (faults_.on(Fault::reset_stuck_low)) {
        if (level)
            wiring_fault(Fault::reset_stuck_low, now(), "board.reset-stuck",
                         "PB10 drives the panel's reset high but the line stays low: the panel "
                         "stays in reset and ignores every byte; check the reset wire on PB10");
        return;
    }
    panel_.reset_line(level, now());
}

// --- runs --------------------------------------------------------------------

void Board::end_run(EndReason reason)
{
    sync();
    if (end_handler_) {
        end_handler_(reason);
        fatal("end handler returned");
    }
    throw RunEnded{reason};
}

void Board::preset_initialised(uint64_t t_ps)
{
    bus_.settle();
    if (t_ps > now())
        clock_.sleep(t_ps - now());
    clock_gate_.set_gate(ClockGate::power_on_gate & ~ClockGate::ssi_gate);
    gpio_.preset_output(pin_dc, true);
    gpio_.preset_output(pin_reset, true);
    ssi_.preset_initialised();
    panel_.preset_initialised(now());
}

} // namespace sim
