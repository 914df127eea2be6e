// The SSI's bytes reach the wiring only when something looks: every byte
// that left the shift register by the time the controller was last brought
// up to, in order, with its time, and the chip-select edges of the busy
// periods between them. Bytes that follow one another without a gap and lie
// one after the other in the FIFO's ring go over as one span.
#include <algorithm>

#include "soc/ssi.h"

namespace sim {

void Ssi::deliver_sent()
{
    // A finding made while delivering asks again: what it saw is handed over.
    if (delivering_)
        return;
    delivering_ = true;
    const uint64_t t = advanced_to_;
    Span span;
    while (fifo_.runs()) {
        if (fifo_.runs() > 2 && !selecting_ && !recording_ && deliver_periods(t, span))
            continue;
        if (!deliver_run(fifo_.run(fifo_.head()), t, span))
            break;
        fifo_.pop_front();
    }
    hand_over(span);
    delivered_at_ = t;
    delivered_started_ = started_;
    delivering_ = false;
}

// Delivers the bytes of r out by t; true when every byte of it has gone.
bool Ssi::deliver_run(SsiRun &r, uint64_t t, Span &span)
{
    delivered_ = std::max(delivered_, r.first_byte);
    const uint64_t started =
        started_ > r.first_entry ? std::min<uint64_t>(r.entries, started_ - r.first_entry) : 0;
    if (!started)
        return false;
    if (r.opens_period && !selecting_)
        open_period(r, span);
    // Its entries follow one another back to back: byte x of the run leaves
    // at first_start + (x + 1) * byte_ps.
    const uint64_t byte_ps = 8 * bit_ps_;
    uint64_t out = started * r.entry_bytes;
    if (t < r.first_start + out * byte_ps)
        out = t >= r.first_start + byte_ps ? (t - r.first_start) / byte_ps : 0;
    const uint64_t done = delivered_ - r.first_byte;
    if (out > done) {
        add_bytes(span, delivered_, out - done, r.first_start + (done + 1) * byte_ps);
        delivered_ = r.first_byte + out;
    }
    if (out < uint64_t{r.entries} * r.entry_bytes)
        return false;
    // Its last entry ends a busy period when the next opens one, or when
    // nothing follows and CS has risen: a later store finds the controller
    // idle. While CS is held a store may still join the period.
    const uint64_t last_bit = r.first_start + out * byte_ps;
    if (fifo_.runs() > 1) {
        if (fifo_.run(fifo_.head() + 1).opens_period)
            end_period(last_bit, span);
        return true;
    }
    if (t < last_bit + cs_hold_ps_)
        return false;
    end_period(last_bit, span);
    return true;
}

// Whole busy periods at the head, each of a run of the same size and the
// next opening one, equally far apart (a fill's pixel-by-pixel transfers):
// over to the wiring at once. False when there are fewer than two. Asked
// with no period open, more than two runs held and no periods recorded.
bool Ssi::deliver_periods(uint64_t t, Span &span)
{
    const uint64_t head = fifo_.head();
    const SsiRun &a = fifo_.run(head);
    if (!a.opens_period || delivered_ > a.first_byte || started_ < a.end_entry())
        return false;
    const uint64_t n = uint64_t{a.entries} * a.entry_bytes;
    const uint64_t byte_ps = 8 * bit_ps_;
    const uint64_t period = fifo_.run(head + 1).first_start - a.first_start;
    size_t contiguous = 0;
    const uint8_t *bytes = fifo_.bytes_at(a.first_byte, contiguous);
    uint64_t k = 0;
    for (; head + k + 1 < fifo_.end() && (k + 1) * n <= contiguous; ++k) {
        const SsiRun &r = fifo_.run(head + k);
        if (!r.opens_period || r.entries != a.entries || r.entry_bytes != a.entry_bytes ||
            r.first_byte != a.first_byte + k * n || started_ < r.end_entry() ||
            r.first_start != a.first_start + k * period || r.first_start + n * byte_ps > t ||
            !fifo_.run(head + k + 1).opens_period)
            break;
    }
    if (k < 2)
        return false;
    hand_over(span);
    const uint64_t last_bit = a.first_start + n * byte_ps;
    wiring_.wire_periods({bytes, size_t(n), size_t(k), a.first_start + byte_ps, byte_ps, period,
                          a.first_start - cs_lead_ps_, last_bit + cs_hold_ps_});
    delivered_ = a.first_byte + k * n;
    period_ = fifo_.run(head + k - 1).period;
    fifo_.pop_front(k);
    return true;
}

void Ssi::Wiring::wire_periods(const Periods &p)
{
    for (size_t k = 0; k < p.count; ++k) {
        const uint64_t d = k * p.period_ps;
        chip_select(true, p.select_t + d);
        wire_bytes(p.bytes + k * p.n, p.n, p.first_t + d, p.byte_ps);
        chip_select(false, p.release_t + d);
    }
}

void Ssi::add_bytes(Span &span, uint64_t pos, uint64_t n, uint64_t first_t)
{
    const uint64_t byte_ps = 8 * bit_ps_;
    while (n) {
        size_t contiguous = 0;
        const uint8_t *p = fifo_.bytes_at(pos, contiguous);
        const size_t k = size_t(std::min<uint64_t>(n, contiguous));
        if (span.n && (span.bytes + span.n != p || span.first_t + span.n * byte_ps != first_t))
            hand_over(span);
        if (!span.n) {
            span.bytes = p;
            span.first_t = first_t;
        }
        span.n += k;
        // The ring's end: what follows lies at its start.
        if (k < n)
            hand_over(span);
        pos += k;
        n -= k;
        first_t += k * byte_ps;
    }
}

void Ssi::open_period(const SsiRun &r, Span &span)
{
    hand_over(span);
    selecting_ = true;
    period_ = r.period;
    wiring_.chip_select(true, r.first_start - cs_lead_ps_);
}

// t: the last bit's end; CS rises a hold later.
void Ssi::end_period(uint64_t t, Span &span)
{
    hand_over(span);
    selecting_ = false;
    wiring_.chip_select(false, t + cs_hold_ps_);
    if (Period *p = delivered_period())
        p->last_bit_ps = t;
}

Ssi::Period *Ssi::delivered_period()
{
    if (!recording_ || period_ <= periods_dropped_ || period_ - periods_dropped_ > periods_.size())
        return nullptr;
    return &periods_[period_ - periods_dropped_ - 1];
}

void Ssi::hand_over(Span &span)
{
    if (!span.n)
        return;
    wiring_.wire_bytes(span.bytes, span.n, span.first_t, 8 * bit_ps_);
    if (Period *p = delivered_period())
        p->bytes += span.n;
    span.n = 0;
}

} // namespace sim
