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
    while (fifo_.runs() && deliver_run(fifo_.run(fifo_.head()), t, span))
        fifo_.pop_front();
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
