#include "capture/vcd.h"

#include <algorithm>

#include "panel/st7789_panel.h"

namespace sim {

namespace {
constexpr uint8_t RAMWR = 0x2C;
// VCD identifiers and names, in Signal order.
constexpr char ids[] = "kdcrst";
constexpr const char *names[] = {"SCK", "MOSI", "DC", "RESET", "CS", "TE"};
// Events within this many bit times of the newest byte's last bit stay
// queued: a byte's bits reach the queue only when it has been sent.
constexpr uint64_t held_bits = 16;

// The largest power of ten (in ps, at most 1 ns) that keeps every clock edge
// exact.
uint64_t timescale_for(uint64_t bit_ps)
{
    for (uint64_t unit : {1000, 100, 10}) {
        if (bit_ps % unit == 0 && (bit_ps / 2) % unit == 0)
            return unit;
    }
    return 1;
}

} // namespace

VcdWriter::VcdWriter(std::FILE *out, uint64_t bit_ps, Levels levels, TimeWindow window)
    : out_(out), bit_ps_(bit_ps), unit_ps_(timescale_for(bit_ps)), window_(window),
      startup_(!window.bounded()), driven_dc_(levels.dc)
{
    if (startup_)
        window_.to_ps = startup_end_ps;
    const bool initial[signals] = {false, false, levels.dc, levels.reset, true, false};
    std::copy(initial, initial + signals, written_);
    header();
}

VcdWriter::~VcdWriter() = default;

void VcdWriter::header()
{
    std::fputs("$comment quarnel-sim: the panel's wires; CS is active low; SPI mode 0, most "
               "significant bit first $end\n",
               out_);
    std::fprintf(out_, "$timescale %llu %s $end\n",
                 static_cast<unsigned long long>(unit_ps_ == 1000 ? 1 : unit_ps_),
                 unit_ps_ == 1000 ? "ns" : "ps");
    std::fputs("$scope module panel $end\n", out_);
    for (int s = 0; s < signals; ++s)
        std::fprintf(out_, "$var wire 1 %c %s $end\n", ids[s], names[s]);
    std::fputs("$upscope $end\n$enddefinitions $end\n", out_);
}

void VcdWriter::byte(uint8_t value, bool, uint64_t first_bit_ps, uint64_t last_bit_ps)
{
    if (startup_ && ramwr_data_ < startup_data_bytes) {
        if (!driven_dc_ && value == RAMWR && ramwr_data_ < 0)
            ramwr_data_ = 0;
        else if (ramwr_data_ >= 0)
            watch_startup(first_bit_ps, last_bit_ps);
    }
    // A capture holds whole bytes only, so that a decoder stays in step.
    if (first_bit_ps < window_.from_ps || last_bit_ps > window_.to_ps)
        return;
    for (unsigned k = 0; k < 8; ++k) {
        const uint64_t t = first_bit_ps + k * bit_ps_;
        add(t, mosi, (value >> (7 - k)) & 1);
        add(t + bit_ps_ / 2, sck, true);
        add(t + bit_ps_, sck, false);
    }
    const uint64_t held_ps = held_bits * bit_ps_;
    drain(last_bit_ps > held_ps ? last_bit_ps - held_ps : 0);
}

void VcdWriter::pin(uint32_t p, bool level, uint64_t t_ps)
{
    if (p == pin_dc) {
        driven_dc_ = level;
        add(t_ps, dc, level);
    } else if (p == pin_reset)
        add(t_ps, reset, level);
}

void VcdWriter::chip_select(bool active, uint64_t t_ps) { add(t_ps, cs, !active); }

// A byte after the first RAMWR: its data ends the capture after a KiB, a
// command before that.
void VcdWriter::watch_startup(uint64_t first_bit_ps, uint64_t last_bit_ps)
{
    if (!driven_dc_) {
        window_.to_ps = std::min(window_.to_ps, first_bit_ps - 1);
        ramwr_data_ = startup_data_bytes;
    } else if (++ramwr_data_ == startup_data_bytes) {
        window_.to_ps = std::min(window_.to_ps, last_bit_ps);
    }
}

void VcdWriter::add(uint64_t t, Signal s, bool level)
{
    if (t > window_.to_ps)
        return;
    // Nearly in order already: only a byte's bits come late.
    auto at = queue_.end();
    while (at != queue_.begin() && std::prev(at)->t > t)
        --at;
    queue_.insert(at, {t, s, level});
}

void VcdWriter::drain(uint64_t up_to)
{
    while (!queue_.empty() && queue_.front().t <= up_to) {
        emit(queue_.front());
        queue_.pop_front();
    }
}

void VcdWriter::emit(const Event &e)
{
    if (e.t < window_.from_ps) {
        written_[e.signal] = e.level;
        return;
    }
    if (e.t > window_.to_ps)
        return;
    if (!started_) {
        started_ = true;
        std::fprintf(out_, "#%llu\n$dumpvars\n",
                     static_cast<unsigned long long>(window_.from_ps / unit_ps_));
        for (int s = 0; s < signals; ++s)
            std::fprintf(out_, "%d%c\n", written_[s] ? 1 : 0, ids[s]);
        std::fputs("$end\n", out_);
        last_t_ = window_.from_ps / unit_ps_;
    }
    if (written_[e.signal] == e.level)
        return;
    written_[e.signal] = e.level;
    const uint64_t t = e.t / unit_ps_;
    if (t != last_t_) {
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(t));
        last_t_ = t;
    }
    std::fprintf(out_, "%d%c\n", e.level ? 1 : 0, ids[e.signal]);
}

void VcdWriter::finish(uint64_t t_ps)
{
    if (finished_)
        return;
    finished_ = true;
    drain(UINT64_MAX);
    const uint64_t end = std::min(window_.to_ps, t_ps);
    if (end < window_.from_ps)
        return;
    if (!started_) // nothing changed inside the window: the levels at its start
        emit({window_.from_ps, sck, written_[sck]});
    if (end / unit_ps_ != last_t_)
        std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(end / unit_ps_));
}

} // namespace sim
