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

    // Flushes what is held to the old output first; nullptr stops the log.
    void set_out(std::FILE *out);
    bool on() const { return out_ != nullptr; }

    void access(const Access &a);
    // n more loads identical to the last one logged.
    void repeat_load(uint64_t n) { run_count_ += n; }
    // Any other line, whole, without its newline.
    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes out the run in progress and what it holds.
    void flush();

  private:
    void write_access(const Access &a, uint64_t count);

    std::FILE *out_ = nullptr;
    Access run_{};
    uint64_t run_count_ = 0; // 0: no load is held
    std::string held_;
};

} // namespace sim
