#include "core/trace.h"

#include <algorithm>
#include <cstdarg>

#include "core/report.h"

namespace sim {

void Trace::set_out(std::FILE *out, uint64_t from_ps, uint64_t to_ps)
{
    flush();
    out_ = out;
    from_ps_ = from_ps;
    to_ps_ = to_ps;
}

void Trace::write_access(const Access &a, uint64_t count)
{
    const char *name = names_ ? names_(a.offset) : nullptr;
    std::fprintf(out_, a.store ? "%s st%u 0x%05X %s <- 0x%X" : "%s ld%u 0x%05X %s -> 0x%X",
                 format_seconds(a.t_ps).c_str(), a.bytes * 8u, a.offset, name ? name : "?",
                 a.value);
    if (count > 1)
        std::fprintf(out_, " x%llu", static_cast<unsigned long long>(count));
    std::fputc('\n', out_);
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
