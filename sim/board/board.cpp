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
    : config_(config), bus_(clock_, report_, config.access_ps), clock_gate_(bus_),
      gpio_(bus_, *this), ssi_(bus_, clock_gate_, *this, config.spi_hz), panel_(report_)
{
    if (current_board)
        fatal("a second virtual board while one is current");
    current_board = this;
    bus_.attach(window_cpm, ClockGate::block_size, clock_gate_);
    bus_.attach(window_gpiob, GpioPort::block_size, gpio_);
    bus_.attach(window_ssi, Ssi::block_size, ssi_);
    bus_.set_observer(this);
    panel_.serial_clock(config.spi_hz, 0);
    set_recording(config.record);
    clock_.set_realtime(config.realtime);
}

Board::~Board()
{
    clock_.tear_down();
    current_board = nullptr;
}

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

void Board::before_access()
{
    if (now() - main_awake_since_ > watchdog_ps && clock_.on_main()) {
        report_.violation(now(), "board.watchdog",
                          "the main thread has run for " + format_seconds(watchdog_ps) +
                              " s of simulated time without sleeping; it never gets out of "
                              "this loop");
        end_run(EndReason::watchdog);
    }
    sync();
}

void Board::after_access(const Access &a)
{
    // Any access other than a status read ends a run of polls.
    if (a.store || a.offset != window_ssi + 0x0C) {
        ssi_.not_a_poll();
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
        return;
    }
    // The program read this value before and read again, so it reads on
    // while the value stays.
    ++poll_run_;
    if (!config_.exact_polls && view_ && view_->status_loop_is_silent())
        skip_polls(a);
}

void Board::skip_polls(const Access &a)
{
    const uint64_t now = a.t_ps, step = config_.access_ps;
    // Reads that would still come strictly before t.
    auto reads_before = [&](uint64_t t) { return t > now ? (t - now - 1) / step : 0; };
    uint64_t n = std::min({reads_before(ssi_.next_status_change(now)),
                           reads_before(clock_.next_other_wake()), ssi_.polls_before_frozen(),
                           uint64_t{1} << 32});
    // The watchdog fires at the main thread's first access past its limit.
    if (poll_thread_ == 0)
        n = std::min(n, (main_awake_since_ + watchdog_ps - now) / step);
    if (n == 0)
        return;
    clock_.skip(n * step);
    ssi_.skip_polls(n);
    bus_.repeat_load(a, n, step);
    poll_run_ += n;
    skipped_polls_ += n;
    if (poll_thread_ == 0)
        main_status_reads_ += n;
}

// --- wiring ------------------------------------------------------------------

void Board::wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t byte_ps)
{
    // D/C is sampled per byte, but nothing can change it within a burst.
    const bool dc = gpio_.level(pin_dc);
    if (!probes_.empty() || bus_.trace().on() || !gpio_.is_output(pin_dc)) {
        for (size_t i = 0; i < n; ++i)
            wire_byte(bytes[i], dc, first_t + i * byte_ps);
        return;
    }
    wire_bytes_ += n;
    if (recording_) {
        for (size_t i = 0; i < n; ++i)
            wire_.push_back({first_t + i * byte_ps, bytes[i], dc});
    }
    panel_.bytes(bytes, n, dc, first_t, byte_ps);
}

// One byte, with everything that watches the wires told in turn.
void Board::wire_byte(uint8_t value, bool dc, uint64_t t)
{
    if (!gpio_.is_output(pin_dc))
        report_.violation(t, "gpio.dc-not-output",
                          "byte sent while the D/C pin (PB07) is not a GPIO output");
    ++wire_bytes_;
    if (recording_)
        wire_.push_back({t, value, dc});
    if (Trace &trace = bus_.trace(); trace.on(t))
        trace.line("%s wire %s 0x%02X", format_seconds(t).c_str(), dc ? "data" : "cmd", value);
    for (WireProbe *p : probes_)
        p->byte(value, dc, t - 8 * ssi_.bit_ps(), t);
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
    if (pin == pin_reset)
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

void Board::stall(const std::string &code, const std::string &why)
{
    report_.violation(now(), code, why);
    end_run(EndReason::stall);
}

void Board::poll_cannot_end(const std::string &code, const std::string &why) { stall(code, why); }

void Board::preset_initialised(uint64_t t_ps)
{
    if (t_ps > now())
        clock_.sleep(t_ps - now());
    clock_gate_.set_gate(ClockGate::power_on_gate & ~ClockGate::ssi_gate);
    gpio_.preset_output(pin_dc, true);
    gpio_.preset_output(pin_reset, true);
    ssi_.preset_initialised();
    panel_.preset_initialised(now());
    main_awake_since_ = now();
}

} // namespace sim
