/*
 * Stores findings and model notes, and keeps a count per code that goes on after the findings
 * themselves are no longer kept. The header's add looks up the code's entry, raises its count and
 * calls keep while the count is within the limit; the queries read the same entries afterwards.
 */
#include "core/report.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

void Report::note(uint64_t t_ps, std::string code, std::string text)
{
    notes_.push_back({Severity::note, t_ps, std::move(code), std::move(text)});
}

Report::Code &Report::code_entry(std::string_view code)
{
    // A fault repeats one finding in a row: the last code first, by where
    // its name lies (a model names a code with one literal).
    if (code.data() == last_name_ && last_code_ < codes_.size() &&
        code.size() == codes_[last_code_].code.size())
        return codes_[last_code_];
    last_name_ = code.data();
    for (size_t i = 0; i < codes_.size(); ++i) {
        if (codes_[i].code == code) {
            last_code_ = i;
            return codes_[i];
        }
    }
    last_code_ = codes_.size();
    // Its first finding will be the next one appended, hence the current size as its index.
    codes_.push_back({std::string(code), 0, findings_.size()});
    return codes_.back();
}

void Report::keep(const Code &c, Finding f)
{
    if (listener_)
        listener_(f);
    // add has already raised the count, so 1 means the first.
    if (c.count == 1 && first_listener_)
        first_listener_(f);
    findings_.push_back(std::move(f));
}

size_t Report::count(std::string_view code) const
{
    for (const Code &c : codes_) {
        if (c.code == code)
            return c.count;
    }
    return 0;
}

std::map<std::string, size_t, std::less<>> Report::dropped() const
{
    std::map<std::string, size_t, std::less<>> out;
    for (const Code &c : codes_) {
        if (c.count > kept_per_code)
            out[c.code] = c.count - kept_per_code;
    }
    return out;
}

std::vector<const Finding *> Report::firsts() const
{
    // Codes are listed as they first came.
    std::vector<const Finding *> out;
    for (const Code &c : codes_)
        out.push_back(&findings_[c.first]);
    return out;
}

std::string text_format(const char *fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // A formatting error gives a negative length and so an empty text.
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::string format_seconds(uint64_t t_ps)
{
    char buf[32];
    // Cut to whole microseconds, not rounded: 1234567890123 ps gives 1234567 us, printed as
    // "1.234567".
    const uint64_t us = t_ps / 1000000;
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return buf;
}

} // namespace sim
