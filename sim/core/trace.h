// The --trace log: one line per OS call, register access and wire byte.
//
// A run of identical consecutive loads (a status poll that keeps failing) is
// one line, at the first load's time, with its count; the lines of what
// happened meanwhile (bytes leaving the wire) follow it. So the log is the
// same whether the board simulated every poll or skipped over them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/bus.h"

namespace sim {

class Trace {
  public:
    Trace() = default;
    ~Trace() { flush(); }
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    // What happens between from_ps and to_ps goes to `out`. Flushes what is
    // held to the old output first; nullptr stops the log.
    void set_out(std::FILE *out, uint64_t from_ps = 0, uint64_t to_ps = UINT64_MAX);
    // The register at a window offset by name, nullptr for none: the board
    // knows the SoC's map, the trace does not.
    using RegisterNames = const char *(*)(uint32_t offset);
    void set_register_names(RegisterNames names) { names_ = names; }
    bool on() const { return out_ != nullptr; }
    bool on(uint64_t t) const { return out_ && t >= from_ps_ && t <= to_ps_; }

    void access(const Access &a);
    // n more loads identical to `a`, `step` apart after it.
    void repeat_load(const Access &a, uint64_t n, uint64_t step);
    // A byte on the wire: "T wire data 0xVV" or "T wire cmd 0xVV"; the
    // caller checks on(t).
    void wire(uint64_t t_ps, bool dc, uint8_t value);
    // Any other line, whole, without its newline; the caller checks on(t).
    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes out the run in progress and what it holds.
    void flush();

  private:
    void write_access(const Access &a, uint64_t count);
    char *put_time(char *p, uint64_t t_ps);

    std::FILE *out_ = nullptr;
    RegisterNames names_ = nullptr;
    uint64_t from_ps_ = 0, to_ps_ = UINT64_MAX;
    Access run_{};
    uint64_t run_count_ = 0; // 0: no load is held
    std::string held_;
    uint64_t stamp_us_ = UINT64_MAX; // the microsecond stamp_ shows
    char stamp_[24] = {};
    size_t stamp_len_ = 0;
};

} // namespace sim
