#include "core/trace_digest.h"

#include <cinttypes>
#include <cstring>

namespace sim {

namespace {

constexpr uint64_t fnv_prime = 0x100000001B3ull;

ssize_t hash_write(void *cookie, const char *bytes, size_t n)
{
    static_cast<TraceDigest *>(cookie)->add(bytes, n);
    return ssize_t(n);
}

} // namespace

TraceDigest::~TraceDigest() { close(); }

std::FILE *TraceDigest::open()
{
    close();
    cookie_io_functions_t io{};
    io.write = hash_write;
    stream_ = fopencookie(this, "w", io);
    // Large writes: the hash loop runs over long blocks.
    if (stream_)
        std::setvbuf(stream_, nullptr, _IOFBF, 1 << 20);
    return stream_;
}

void TraceDigest::close()
{
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
}

namespace {

// The newlines among 8 bytes, without a branch: a byte's top bit set in `t`
// exactly where the byte is 0 after the XOR.
unsigned newlines_in(uint64_t word)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
    const uint64_t t = ~(((x & low7) + low7) | x | low7);
    return unsigned(__builtin_popcountll(t));
}

} // namespace

void TraceDigest::add(const char *bytes, size_t n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + n;
    // The lane of a byte is its offset in the whole text, modulo 4.
    uint64_t at = bytes_;
    for (; p != end && at % lanes; ++p, ++at) {
        lines_ += *p == '\n';
        lane_[at % lanes] = (lane_[at % lanes] ^ *p) * fnv_prime;
    }
    uint64_t a = lane_[0], b = lane_[1], c = lane_[2], d = lane_[3], lines = 0;
    for (; end - p >= 8; p += 8, at += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        lines += newlines_in(word);
        a = (((a ^ p[0]) * fnv_prime) ^ p[4]) * fnv_prime;
        b = (((b ^ p[1]) * fnv_prime) ^ p[5]) * fnv_prime;
        c = (((c ^ p[2]) * fnv_prime) ^ p[6]) * fnv_prime;
        d = (((d ^ p[3]) * fnv_prime) ^ p[7]) * fnv_prime;
    }
    lane_[0] = a;
    lane_[1] = b;
    lane_[2] = c;
    lane_[3] = d;
    lines_ += lines;
    for (; p != end; ++p, ++at) {
        lines_ += *p == '\n';
        lane_[at % lanes] = (lane_[at % lanes] ^ *p) * fnv_prime;
    }
    bytes_ += n;
}

std::string TraceDigest::text() const
{
    char line[128];
    std::snprintf(line, sizeof line,
                  "lines %" PRIu64 " bytes %" PRIu64 " fnv1a64 %016" PRIx64 " %016" PRIx64
                  " %016" PRIx64 " %016" PRIx64,
                  lines_, bytes_, lane_[0], lane_[1], lane_[2], lane_[3]);
    return line;
}

} // namespace sim
