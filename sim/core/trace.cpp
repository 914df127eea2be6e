#include "core/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/report.h"

namespace sim {

namespace {

// The hot lines are formatted by hand: printf is most of a trace's cost.
char *put_decimal(char *p, uint64_t v, int min_digits = 1)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v || n < min_digits);
    while (n)
        *p++ = digits[--n];
    return p;
}

char *put_hex(char *p, uint32_t v, int min_digits)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v || n < min_digits);
    while (n)
        *p++ = digits[--n];
    return p;
}

char *put_text(char *p, const char *text)
{
    while (*text)
        *p++ = *text++;
    return p;
}

} // namespace

// format_seconds' text: seconds and six digits of microseconds. Many lines
// fall in the same microsecond, whose text is kept.
char *Trace::put_time(char *p, uint64_t t_ps)
{
    const uint64_t us = t_ps / 1000000;
    if (us != stamp_us_) {
        char *e = put_decimal(stamp_, us / 1000000);
        *e++ = '.';
        stamp_len_ = size_t(put_decimal(e, us % 1000000, 6) - stamp_);
        stamp_us_ = us;
    }
    std::memcpy(p, stamp_, stamp_len_);
    return p + stamp_len_;
}

void Trace::set_out(std::FILE *out, uint64_t from_ps, uint64_t to_ps)
{
    flush();
    out_ = out;
    from_ps_ = from_ps;
    to_ps_ = to_ps;
}

// "T st32 0x00000 name <- 0x1" or "T ld32 0x00000 name -> 0x1 xN".
void Trace::write_access(const Access &a, uint64_t count)
{
    const char *name = names_ ? names_(a.offset) : nullptr;
    char buf[192]; // register names are short: the maps' own
    char *p = put_time(buf, a.t_ps);
    p = put_text(p, a.store ? " st" : " ld");
    p = put_decimal(p, a.bytes * 8u);
    p = put_text(p, " 0x");
    p = put_hex(p, a.offset, 5);
    *p++ = ' ';
    p = put_text(p, name ? name : "?");
    p = put_text(p, a.store ? " <- 0x" : " -> 0x");
    p = put_hex(p, a.value, 1);
    if (count > 1) {
        p = put_text(p, " x");
        p = put_decimal(p, count);
    }
    *p++ = '\n';
    std::fwrite(buf, 1, size_t(p - buf), out_);
}

void Trace::wire(uint64_t t_ps, bool dc, uint8_t value)
{
    char buf[64];
    char *p = put_time(buf, t_ps);
    p = put_text(p, dc ? " wire data 0x" : " wire cmd 0x");
    p = put_hex(p, value, 2);
    *p++ = '\n';
    if (run_count_)
        held_.append(buf, size_t(p - buf));
    else
        std::fwrite(buf, 1, size_t(p - buf), out_);
}

void Trace::access(const Access &a)
{
    if (!on(a.t_ps))
        return;
    if (run_count_ && !a.store && a.offset == run_.offset && a.bytes == run_.bytes &&
        a.value == run_.value) {
        ++run_count_;
        return;
    }
    flush();
    if (a.store) {
        write_access(a, 1);
        return;
    }
    // A load may start a run: held until the next access differs.
    run_ = a;
    run_count_ = 1;
}

void Trace::repeat_load(const Access &a, uint64_t n, uint64_t step)
{
    // The repeats fall at a.t_ps + i * step, i = 1..n; those in the window
    // are logged, the first joining or starting a run.
    if (!out_ || a.t_ps > to_ps_)
        return;
    const uint64_t first =
        a.t_ps < from_ps_ ? std::max<uint64_t>(1, (from_ps_ - a.t_ps + step - 1) / step) : 1;
    const uint64_t last = std::min(n, (to_ps_ - a.t_ps) / step);
    if (first > last)
        return;
    Access r = a;
    r.t_ps = a.t_ps + first * step;
    access(r);
    run_count_ += last - first;
}

void Trace::line(const char *fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    std::string text(std::vsnprintf(nullptr, 0, fmt, ap), '\0');
    va_end(ap);
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    text += '\n';
    if (run_count_)
        held_ += text;
    else
        std::fputs(text.c_str(), out_);
}

void Trace::flush()
{
    if (!run_count_)
        return;
    write_access(run_, run_count_);
    std::fputs(held_.c_str(), out_);
    held_.clear();
    run_count_ = 0;
}

} // namespace sim
