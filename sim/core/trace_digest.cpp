#include "core/trace_digest.h"

#include <cinttypes>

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

void TraceDigest::add(const char *bytes, size_t n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + n;
    uint64_t a = lane_[0], b = lane_[1], lines = 0;
    // The lane of a byte is its offset's parity in the whole text.
    if (p != end && bytes_ % 2) {
        lines += *p == '\n';
        b = (b ^ *p++) * fnv_prime;
    }
    for (; end - p >= 2; p += 2) {
        lines += (p[0] == '\n') + (p[1] == '\n');
        a = (a ^ p[0]) * fnv_prime;
        b = (b ^ p[1]) * fnv_prime;
    }
    if (p != end) {
        lines += *p == '\n';
        a = (a ^ *p) * fnv_prime;
    }
    lane_[0] = a;
    lane_[1] = b;
    bytes_ += n;
    lines_ += lines;
}

std::string TraceDigest::text() const
{
    char line[96];
    std::snprintf(line, sizeof line,
                  "lines %" PRIu64 " bytes %" PRIu64 " fnv1a64 %016" PRIx64 " %016" PRIx64, lines_,
                  bytes_, lane_[0], lane_[1]);
    return line;
}

} // namespace sim
