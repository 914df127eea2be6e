// The comparison the trace-identity tests rest on: two streams read in large
// blocks, a difference named by its first differing line, wherever the
// blocks happen to end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/stream_compare.h"

namespace {

// `text` written to a pipe by a thread of its own, in pieces of `piece` bytes,
// after `delay`.
class Writer {
  public:
    Writer(std::string text, size_t piece,
           std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : text_(std::move(text))
    {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        fcntl(fds[0], F_SETPIPE_SZ, 1 << 20); // as start_command's
        stream_ = fdopen(fds[0], "r");
        thread_ = std::thread([this, fd = fds[1], piece, delay] {
            std::this_thread::sleep_for(delay);
            for (size_t at = 0; at < text_.size(); at += piece) {
                const size_t n = std::min(piece, text_.size() - at);
                if (write(fd, text_.data() + at, n) != ssize_t(n))
                    break;
            }
            close(fd);
        });
    }
    ~Writer()
    {
        thread_.join();
        std::fclose(stream_);
    }
    std::FILE *stream() { return stream_; }

  private:
    std::string text_;
    std::FILE *stream_;
    std::thread thread_;
};

// Lines "<n> ld32 0x4300C -> 0x40" for n = 0..count-1, about 3 MB for 100 000.
std::string trace(size_t count)
{
    std::string t;
    for (size_t i = 0; i < count; ++i)
        t += std::to_string(i) + " ld32 0x4300C -> 0x40\n";
    return t;
}

struct Outcome {
    qtest::StreamComparison r;
    std::vector<std::string> seen;
};

Outcome compare(const std::string &a, const std::string &b, size_t piece_a = 4096,
                size_t piece_b = 65536)
{
    Writer wa(a, piece_a), wb(b, piece_b);
    Outcome o;
    o.r = qtest::compare_streams(wa.stream(), wb.stream(), "A", "B", [&](std::string_view l) {
        if (o.seen.size() < 3)
            o.seen.emplace_back(l);
    });
    return o;
}

TEST(StreamCompare, IdenticalStreamsCountEveryLine)
{
    const std::string t = trace(100000);
    const Outcome o = compare(t, t);
    EXPECT_EQ(o.r.difference, "");
    EXPECT_EQ(o.r.lines, 100000u);
    EXPECT_EQ(o.r.bytes, t.size());
    EXPECT_EQ(o.seen, (std::vector<std::string>{"0 ld32 0x4300C -> 0x40", "1 ld32 0x4300C -> 0x40",
                                                "2 ld32 0x4300C -> 0x40"}));
    EXPECT_EQ(compare("", "").r.difference, "");
}

TEST(StreamCompare, NamesTheFirstDifferingLineInBothVersions)
{
    const std::string t = trace(100000);
    // Past the first block of either side, and at the very start and end.
    const struct {
        size_t line;
        size_t column;
    } cases[] = {{70001, 3}, {70001, 0}, {0, 0}, {99999, 21}};
    for (const auto &c : cases) {
        std::string b = t;
        size_t at = 0;
        for (size_t i = 0; i < c.line; ++i)
            at = b.find('\n', at) + 1;
        const std::string original = t.substr(at, t.find('\n', at) - at);
        b[at + c.column] = '#';
        const std::string changed = b.substr(at, b.find('\n', at) - at);
        const Outcome o = compare(t, b);
        EXPECT_EQ(o.r.difference,
                  "line " + std::to_string(c.line + 1) + ": A " + original + "  B " + changed);
        EXPECT_EQ(o.r.lines, c.line);
    }
}

TEST(StreamCompare, AStreamThatEndsFirstShowsItsEnd)
{
    const std::string t = trace(100000);
    const std::string shorter = t.substr(0, t.rfind('\n', t.size() - 2) + 1);
    EXPECT_EQ(compare(shorter, t).r.difference,
              "line 100000: A <end>  B 99999 ld32 0x4300C -> 0x40");
    EXPECT_EQ(compare(t, shorter).r.difference,
              "line 100000: A 99999 ld32 0x4300C -> 0x40  B <end>");
    // A last line without its newline is shown as it is.
    EXPECT_EQ(compare(t, t.substr(0, t.size() - 3)).r.difference,
              "line 100000: A 99999 ld32 0x4300C -> 0x40  B 99999 ld32 0x4300C -> 0x");
    EXPECT_EQ(compare("", "x\n").r.difference, "line 1: A <end>  B x");
    // A stream that ends while the other has yet to say anything.
    for (const std::string &b : {std::string(), t}) {
        Writer wa("", 4096), wb(b, 65536, std::chrono::milliseconds(50));
        EXPECT_EQ(qtest::compare_streams(wa.stream(), wb.stream(), "A", "B").difference,
                  b.empty() ? "" : "line 1: A <end>  B 0 ld32 0x4300C -> 0x40");
    }
}

// One writer far behind the other: nothing is lost or taken twice while the
// other waits.
TEST(StreamCompare, AWriterThatStartsLateIsComparedWhole)
{
    const std::string t = trace(100000);
    std::string b = t;
    b[b.size() - 5] = '#';
    for (const bool same : {true, false}) {
        Writer wa(t, 65536), wb(same ? t : b, 4096, std::chrono::milliseconds(50));
        const qtest::StreamComparison r =
            qtest::compare_streams(wa.stream(), wb.stream(), "A", "B");
        EXPECT_EQ(r.difference,
                  same ? ""
                       : "line 100000: A 99999 ld32 0x4300C -> 0x40  B 99999 ld32 0x4300C -> #x40");
        EXPECT_EQ(r.lines, same ? 100000u : 99999u);
    }
}

TEST(StreamCompare, LinesLongerThanABlockAreComparedWhole)
{
    const std::string long_line(5 << 20, 'w');
    const std::string t = "first\n" + long_line + "\nlast\n";
    EXPECT_EQ(compare(t, t, 1 << 20, 4093).r.lines, 3u);
    std::string b = t;
    b[6 + long_line.size() - 1] = 'x';
    const Outcome o = compare(t, b);
    EXPECT_EQ(o.r.lines, 1u);
    EXPECT_EQ(o.r.difference,
              "line 2: A " + long_line + "  B " + long_line.substr(0, long_line.size() - 1) + "x");
}

} // namespace
