#include "board/records.h"

#include "panel/st7789_panel.h"
#include "soc/ssi.h"

namespace sim {

void BoardRecords::set_recording(bool on)
{
    // What was sent before goes out as it was.
    bus_.settle();
    ssi_.deliver();
    recording_ = on;
    bus_.set_recording(on);
    ssi_.set_recording(on);
}

const std::vector<WireByte> &BoardRecords::wire()
{
    bus_.settle();
    ssi_.deliver();
    return wire_;
}

void BoardRecords::clear()
{
    // What was sent before is cleared with the rest.
    bus_.settle();
    ssi_.deliver();
    bus_.clear_records();
    wire_.clear();
    ssi_.clear_periods();
}

void BoardRecords::wire_byte(uint64_t t_ps, uint8_t value, bool dc, uint64_t bit_ps)
{
    if (recording_)
        wire_.push_back({t_ps, value, dc});
    te_until(t_ps);
    for (WireProbe *p : probes_)
        p->byte(value, dc, t_ps - 8 * bit_ps, t_ps);
}

void BoardRecords::wire_run(const uint8_t *bytes, size_t n, bool dc, uint64_t first_t,
                            uint64_t byte_ps)
{
    if (!recording_)
        return;
    for (size_t i = 0; i < n; ++i)
        wire_.push_back({first_t + i * byte_ps, bytes[i], dc});
}

void BoardRecords::pin(uint32_t pin, bool level, uint64_t t_ps)
{
    te_until(t_ps);
    for (WireProbe *p : probes_)
        p->pin(pin, level, t_ps);
}

void BoardRecords::chip_select(bool active, uint64_t t_ps)
{
    te_until(t_ps);
    for (WireProbe *p : probes_)
        p->chip_select(active, t_ps);
}

void BoardRecords::te_edges(uint64_t t_ps)
{
    // The panel changes state only at bytes and pin changes, each told
    // here first: up to them its present state holds.
    const ScanOut &scan = panel_.scan_out();
    if (t_ps < te_checked_)
        return;
    if (!te_ && !scan.te_on()) {
        te_checked_ = t_ps;
        return;
    }
    for (uint64_t at = te_checked_;;) {
        const bool level = scan.te(at);
        const uint64_t next = scan.next_te_change(at);
        if (level != te_) {
            te_ = level;
            for (WireProbe *p : probes_)
                p->te(level, at, next);
        }
        if (next > t_ps)
            break;
        at = next;
    }
    te_checked_ = t_ps;
}

} // namespace sim
