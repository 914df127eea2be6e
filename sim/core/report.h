// What the virtual board's models found wrong.
//
// Violations lose or corrupt what reaches the glass and fail a run.
// Advisories are datasheet recommendations the panel tolerates.
#pragma once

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

class Report {
  public:
    void violation(uint64_t t_ps, std::string code, std::string text);
    void advisory(uint64_t t_ps, std::string code, std::string text);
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
    const std::map<std::string, size_t, std::less<>> &dropped() const { return dropped_; }
    // Model notes, in the order they were made.
    const std::vector<Finding> &notes() const { return notes_; }

    static constexpr size_t kept_per_code = 20;

    // Told before every finding is made, so that whatever comes before it in
    // time (the bytes the panel has still to take) is made first.
    void set_before_finding(std::function<void()> before) { before_ = std::move(before); }
    // Told of every finding as it is made, kept or not.
    void set_listener(std::function<void(const Finding &)> listener)
    {
        listener_ = std::move(listener);
    }

  private:
    void add(Severity s, uint64_t t_ps, std::string code, std::string text);

    std::vector<Finding> findings_;
    std::vector<Finding> notes_;
    std::map<std::string, size_t, std::less<>> counts_;
    std::map<std::string, size_t, std::less<>> dropped_;
    size_t violations_ = 0;
    size_t advisories_ = 0;
    std::function<void()> before_;
    std::function<void(const Finding &)> listener_;
};

// "1.234567" seconds from picoseconds.
std::string format_seconds(uint64_t t_ps);

} // namespace sim
