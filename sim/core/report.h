// What the virtual board's models found wrong.
//
// Violations lose or corrupt what reaches the glass and fail a run.
// Advisories are datasheet recommendations the panel tolerates.
//
// A code that repeats is kept a few times and counted always. A model may
// hand its text over as a function that makes it: the text is made only when
// the finding is kept, so a fault that repeats a finding millions of times
// costs a count each, not a string.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A note is no finding: the model met something it does not implement.
enum class Severity { violation, advisory, note };

struct Finding {
    Severity severity;
    uint64_t t_ps;    // simulated time
    std::string code; // short stable id, e.g. "ssi.fifo-overflow"
    std::string text; // what happened, for a person
};

// A finding's code is a string literal: the report knows a repeat by where
// its code lies.
class Report {
  public:
    void violation(uint64_t t_ps, std::string_view code, std::string text)
    {
        before_finding();
        ++violations_;
        add(Severity::violation, t_ps, code, [&] { return std::move(text); });
    }
    void advisory(uint64_t t_ps, std::string_view code, std::string text)
    {
        before_finding();
        ++advisories_;
        add(Severity::advisory, t_ps, code, [&] { return std::move(text); });
    }
    // The same, with the text made by make_text() only if it is needed.
    template <std::invocable MakeText>
    void violation(uint64_t t_ps, std::string_view code, MakeText &&make_text)
    {
        before_finding();
        ++violations_;
        add(Severity::violation, t_ps, code, make_text);
    }
    template <std::invocable MakeText>
    void advisory(uint64_t t_ps, std::string_view code, MakeText &&make_text)
    {
        before_finding();
        ++advisories_;
        add(Severity::advisory, t_ps, code, make_text);
    }
    // A model note: something the model does not implement was used. Not a
    // finding and not counted as one; the caller makes each note once.
    void note(uint64_t t_ps, std::string code, std::string text);

    size_t violations() const { return violations_; }
    size_t advisories() const { return advisories_; }
    // Findings with this code, kept or not.
    size_t count(std::string_view code) const;
    // Kept findings in time order; a code that repeats is kept a limited
    // number of times but always counted.
    const std::vector<Finding> &findings() const { return findings_; }
    // Findings counted but not kept, per code.
    std::map<std::string, size_t, std::less<>> dropped() const;
    // Each code's first finding, in the order they were made.
    std::vector<const Finding *> firsts() const;
    // Model notes, in the order they were made.
    const std::vector<Finding> &notes() const { return notes_; }

    static constexpr size_t kept_per_code = 20;

    // Told before every finding is made, so that whatever comes before it in
    // time (the bytes the panel has still to take) is made first.
    void set_before_finding(std::function<void()> before) { before_ = std::move(before); }
    // Told of every finding kept, as it is made.
    void set_listener(std::function<void(const Finding &)> listener)
    {
        listener_ = std::move(listener);
    }
    // Told of each code's first finding as it is made.
    void set_first_listener(std::function<void(const Finding &)> listener)
    {
        first_listener_ = std::move(listener);
    }

  private:
    struct Code {
        std::string code;
        size_t count = 0;
        size_t first = 0; // its first finding in findings_
    };

    template <class MakeText>
    void add(Severity s, uint64_t t_ps, std::string_view code, MakeText &&make_text)
    {
        Code &c = code_entry(code);
        if (c.count++ < kept_per_code)
            keep(c, Finding{s, t_ps, c.code, make_text()});
    }
    void before_finding()
    {
        if (before_)
            before_();
    }
    Code &code_entry(std::string_view code);
    void keep(const Code &c, Finding f);

    std::vector<Finding> findings_;
    std::vector<Finding> notes_;
    std::vector<Code> codes_;         // a handful: a look along them is cheapest
    size_t last_code_ = 0;            // where the last look found its code
    const char *last_name_ = nullptr; // and where its name lay
    size_t violations_ = 0;
    size_t advisories_ = 0;
    std::function<void()> before_;
    std::function<void(const Finding &)> listener_;
    std::function<void(const Finding &)> first_listener_;
};

// printf into a string, for a finding's text.
std::string text_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// "1.234567" seconds from picoseconds.
std::string format_seconds(uint64_t t_ps);

} // namespace sim
