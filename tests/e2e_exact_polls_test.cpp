// quarnel-sim with status polls skipped (the default) and with every poll
// simulated (--exact-polls): the trace, the pictures, the program's output,
// the summary and the findings are the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/stream_compare.h"
#include "support/temp_dir.h"

namespace {

// What a run leaves besides its trace.
struct Result {
    int status = -1;
    std::string out, err, png, sheet;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How the trace's loads are coalesced: lines that stand for several reads,
// and load lines identical to the one before them (which should have been
// one line with a count).
struct Coalescing {
    uint64_t counted_runs = 0;
    uint64_t uncoalesced_repeats = 0;
    std::string last_load;

    void line(std::string_view line)
    {
        // "<time> ld32 0x4300C -> 0x40[ xN]"
        const std::string_view what = line.substr(line.find(' ') + 1);
        if (what.starts_with("ld")) {
            const bool counted = what.find(" x") != std::string_view::npos;
            counted_runs += counted;
            uncoalesced_repeats += what == last_load;
            last_load.assign(counted ? std::string_view() : what);
        } else if (what.starts_with("st")) {
            last_load.clear();
        }
    }
};

struct Case {
    const char *name;
    std::vector<std::string> args;
    bool trace;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Both runs at once, each with its trace on a pipe, compared as they stream:
// the trace of a 5 s demo is over a hundred megabytes.
class ExactPolls : public testing::TestWithParam<Case> {
  protected:
    qtest::Started start(const std::string &name, bool exact)
    {
        const Case &c = GetParam();
        std::vector<std::string> args = {QUARNEL_SIM, "--png", dir_ / (name + ".png")};
        if (c.trace)
            args.insert(args.end(), {"--trace", "/dev/fd/3"});
        if (exact)
            args.push_back("--exact-polls");
        if (selftest())
            args.insert(args.end(), {"--png-sheet", dir_ / (name + "-sheet.png")});
        args.insert(args.end(), c.args.begin(), c.args.end());
        return qtest::start_command(args);
    }

    Result finish(qtest::Started &s, const std::string &name)
    {
        const qtest::Outcome o = qtest::finish(s);
        return {o.status, o.out, o.err, slurp(dir_ / (name + ".png")),
                selftest() ? slurp(dir_ / (name + "-sheet.png")) : ""};
    }

    bool selftest() const { return GetParam().args[0] == "--selftest"; }

    qtest::TempDir dir_;
};

TEST_P(ExactPolls, SkippingPollsChangesNoOutput)
{
    qtest::Started exact_run = start("exact", true);
    qtest::Started skipped_run = start("skipped", false);
    ASSERT_TRUE(exact_run.stream && skipped_run.stream);
    Coalescing coalescing;
    const qtest::StreamComparison trace =
        qtest::compare_streams(exact_run.stream, skipped_run.stream, "exact", "skipped",
                               [&](std::string_view line) { coalescing.line(line); });
    const Result exact = finish(exact_run, "exact");
    const Result skipped = finish(skipped_run, "skipped");
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_FALSE(exact.png.empty());
    EXPECT_EQ(coalescing.counted_runs > 0, GetParam().trace) << "polls that failed again and again";
    EXPECT_EQ(coalescing.uncoalesced_repeats, 0u);
    EXPECT_EQ(exact.out, skipped.out);
    EXPECT_EQ(exact.err, skipped.err) << "the summary and the findings";
    EXPECT_EQ(trace.difference, "") << "after " << trace.lines << " identical lines";
    EXPECT_EQ(trace.lines > 0, GetParam().trace);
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
