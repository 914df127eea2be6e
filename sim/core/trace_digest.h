// The --trace-digest: the trace's lines hashed as they would be written,
// instead of written, so that two runs' traces compare by one line.
//
// The text is hashed byte for byte with FNV-1a-64 in four lanes (the bytes
// at offsets 0, 1, 2 and 3 modulo 4: a quarter of the dependent multiplies
// in a row), and its lines and bytes are counted. Two traces that differ anywhere give
// different lines but for a chance of about 2^-64.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

class TraceDigest {
  public:
    TraceDigest() = default;
    ~TraceDigest();
    TraceDigest(const TraceDigest &) = delete;
    TraceDigest &operator=(const TraceDigest &) = delete;

    // A stream whose writes are hashed; nullptr (errno set) when it cannot
    // be made. Valid until close().
    std::FILE *open();
    // Flushes and closes the stream; the digest is then final.
    void close();

    void add(const char *bytes, size_t n);
    // "lines N bytes M fnv1a64 H H H H", each H 16 hex digits.
    std::string text() const;

  private:
    std::FILE *stream_ = nullptr;
    static constexpr unsigned lanes = 4;
    uint64_t lane_[lanes] = {0xCBF29CE484222325ull, 0xCBF29CE484222325ull, 0xCBF29CE484222325ull,
                             0xCBF29CE484222325ull};
    uint64_t bytes_ = 0, lines_ = 0;
};

} // namespace sim
