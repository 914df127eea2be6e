#include "stream_compare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace qtest {

namespace {

constexpr size_t block = size_t{1} << 20;

// One stream as read so far: buf[start, end) is held, from the start of the
// line being compared; [start, pos) of it is identical in both streams.
struct Side {
    int fd;
    std::vector<char> buf = std::vector<char>(4 * block);
    size_t start = 0, pos = 0, end = 0;
    bool ended = false;

    size_t unread() const { return end - pos; }

    // One more read; false at the end of the stream.
    bool more()
    {
        if (ended)
            return false;
        if (buf.size() - end < block) {
            // Keep only the current line; grow when that line is long.
            std::memmove(buf.data(), buf.data() + start, end - start);
            pos -= start, end -= start, start = 0;
            if (buf.size() - end < block)
                buf.resize(end + block);
        }
        ssize_t n;
        do
            n = read(fd, buf.data() + end, block);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ended = true;
            return false;
        }
        end += size_t(n);
        return true;
    }

    // The line from start: up to its newline, reading on as needed.
    std::string line()
    {
        for (size_t scanned = 0;;) { // bytes after start that hold no newline
            const char *s = buf.data() + start;
            if (const void *nl = std::memchr(s + scanned, '\n', end - start - scanned))
                return std::string(s, static_cast<const char *>(nl));
            scanned = end - start;
            if (!more())
                return start == end ? "<end>" : std::string(buf.data() + start, end - start);
        }
    }

    void drain()
    {
        while (!ended) {
            start = pos = end;
            more();
        }
    }
};

} // namespace

StreamComparison compare_streams(std::FILE *a_stream, std::FILE *b_stream,
                                 const std::string &name_a, const std::string &name_b,
                                 const std::function<void(std::string_view)> &line)
{
    StreamComparison r;
    Side a{fileno(a_stream)}, b{fileno(b_stream)};
    // Both hold the same bytes from start to pos; compares [pos, pos + n).
    auto take = [&](size_t n) {
        const char *p = a.buf.data() + a.pos, *stop = p + n;
        if (line) {
            while (const void *found = std::memchr(p, '\n', size_t(stop - p))) {
                const char *nl = static_cast<const char *>(found);
                line(std::string_view(a.buf.data() + a.start,
                                      size_t(nl - (a.buf.data() + a.start))));
                ++r.lines;
                p = nl + 1;
                const size_t next = size_t(p - a.buf.data());
                b.start += next - a.start;
                a.start = next;
            }
        } else if (const void *last = memrchr(p, '\n', n)) {
            // Without a caller that sees each line, the lines are counted in
            // bulk and only the last one's end is kept.
            r.lines += uint64_t(std::count(p, stop, '\n'));
            const size_t next = size_t(static_cast<const char *>(last) + 1 - a.buf.data());
            b.start += next - a.start;
            a.start = next;
        }
        a.pos += n;
        b.pos += n;
        r.bytes += n;
    };
    for (;;) {
        if (a.unread() == 0)
            a.more();
        if (b.unread() == 0)
            b.more();
        const size_t n = std::min(a.unread(), b.unread());
        if (n == 0) {
            if (a.unread() == 0 && b.unread() == 0)
                return r; // both ended together
            break;        // one ended first
        }
        const char *pa = a.buf.data() + a.pos, *pb = b.buf.data() + b.pos;
        if (std::memcmp(pa, pb, n) == 0) {
            take(n);
            continue;
        }
        take(size_t(std::mismatch(pa, pa + n, pb).first - pa));
        break;
    }
    r.difference = "line " + std::to_string(r.lines + 1) + ": " + name_a + " " + a.line() + "  " +
                   name_b + " " + b.line();
    a.drain();
    b.drain();
    return r;
}

} // namespace qtest
