#include "core/report.h"

#include <cstdio>

namespace sim {

void Report::violation(uint64_t t_ps, std::string code, std::string text)
{
    if (before_)
        before_();
    ++violations_;
    add(Severity::violation, t_ps, std::move(code), std::move(text));
}

void Report::advisory(uint64_t t_ps, std::string code, std::string text)
{
    if (before_)
        before_();
    ++advisories_;
    add(Severity::advisory, t_ps, std::move(code), std::move(text));
}

void Report::note(uint64_t t_ps, std::string code, std::string text)
{
    notes_.push_back({Severity::note, t_ps, std::move(code), std::move(text)});
}

void Report::add(Severity s, uint64_t t_ps, std::string code, std::string text)
{
    if (listener_)
        listener_({s, t_ps, code, text});
    size_t &n = counts_[code];
    if (++n > kept_per_code) {
        ++dropped_[code];
        return;
    }
    findings_.push_back({s, t_ps, std::move(code), std::move(text)});
}

size_t Report::count(std::string_view code) const
{
    const auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
}

std::string format_seconds(uint64_t t_ps)
{
    char buf[32];
    const uint64_t us = t_ps / 1000000;
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    return buf;
}

} // namespace sim
