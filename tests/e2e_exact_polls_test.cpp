// quarnel-sim with status polls skipped (the default) and with every poll
// simulated (--exact-polls): the trace, the pictures, the program's output,
// the summary and the findings are the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// What a run leaves, with the trace as a digest: the trace of a 5 s demo is
// over a hundred megabytes.
struct Result {
    int status = -1;
    std::string out, err, png, sheet;
    uint64_t trace_bytes = 0, trace_digest = 0;
    uint64_t counted_runs = 0;        // trace lines that stand for several reads
    uint64_t uncoalesced_repeats = 0; // a load line identical to the one before it
    bool operator==(const Result &) const = default;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a over the lines, and the two coalescing counts.
void read_trace(const std::string &path, Result &r)
{
    std::ifstream in(path, std::ios::binary);
    std::string line, last_load;
    uint64_t h = 1469598103934665603ull;
    while (std::getline(in, line)) {
        line += '\n';
        r.trace_bytes += line.size();
        for (const char c : line)
            h = (h ^ uint8_t(c)) * 1099511628211ull;
        // "<time> ld32 0x4300C -> 0x40[ xN]"
        const std::string_view what = std::string_view(line).substr(line.find(' ') + 1);
        if (what.starts_with("ld")) {
            const bool counted = what.find(" x") != std::string_view::npos;
            r.counted_runs += counted;
            r.uncoalesced_repeats += what == last_load;
            last_load = counted ? std::string_view() : what;
        } else if (what.starts_with("st")) {
            last_load.clear();
        }
    }
    r.trace_digest = h;
}

struct Case {
    const char *name;
    std::vector<std::string> args;
    bool trace;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ExactPolls : public testing::TestWithParam<Case> {
  protected:
    Result run(bool exact)
    {
        const std::string trace = dir_ / "run.trace", png = dir_ / "run.png",
                          sheet = dir_ / "sheet.png";
        const Case &c = GetParam();
        std::vector<std::string> args = {QUARNEL_SIM, "--png", png};
        if (c.trace)
            args.insert(args.end(), {"--trace", trace});
        if (exact)
            args.push_back("--exact-polls");
        const bool selftest = c.args[0] == "--selftest";
        if (selftest)
            args.insert(args.end(), {"--png-sheet", sheet});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const qtest::Outcome o = qtest::run_command(args);
        Result r{o.status, o.out, o.err, slurp(png), selftest ? slurp(sheet) : ""};
        if (c.trace) {
            read_trace(trace, r);
            std::remove(trace.c_str());
        }
        return r;
    }

    qtest::TempDir dir_;
};

TEST_P(ExactPolls, SkippingPollsChangesNoOutput)
{
    const Result exact = run(true);
    const Result skipped = run(false);
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_FALSE(exact.png.empty());
    EXPECT_EQ(exact.counted_runs > 0, GetParam().trace) << "polls that failed again and again";
    EXPECT_EQ(exact.uncoalesced_repeats, 0u);
    EXPECT_EQ(exact.out, skipped.out);
    EXPECT_EQ(exact.err, skipped.err) << "the summary and the findings";
    EXPECT_EQ(exact.trace_bytes, skipped.trace_bytes);
    EXPECT_EQ(exact.trace_digest, skipped.trace_digest);
    EXPECT_TRUE(exact.png == skipped.png) << "the same glass";
    EXPECT_TRUE(exact.sheet == skipped.sheet);
}

// The self-test's trace grows by hundreds of megabytes a second after its
// first: its first second is traced, the whole of it is not.
const Case cases[] = {
    {"startup", {"--seconds", "0.3", "m"}, true},
    {"music_5s", {"--seconds", "5", "m"}, true},
    {"stress_5s", {"--seconds", "5", "s"}, true},
    {"music_traced_from_1s_to_1_5s", {"--from", "1", "--to", "1.5", "--seconds", "2", "m"}, true},
    {"selftest_first_second", {"--selftest", "--seconds", "1"}, true},
    {"selftest", {"--selftest"}, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, ExactPolls, testing::ValuesIn(cases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
