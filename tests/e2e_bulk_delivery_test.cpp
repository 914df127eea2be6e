// Without a trace or a probe the SSI hands the panel whole busy periods at
// once and the panel stores them as runs of pixels (the start-up fill's
// transfer per pixel among them); with a probe on the wires (--vcd) each
// period goes over on its own, byte by byte to the probe, and with
// --exact-polls every poll and store is simulated too. The glass, the frame
// memory, the eye during the fills, the findings and the
// summary (its tears among them) are the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
    const char *name;
    std::vector<std::string> args;
    bool eye; // the eye looks at every pixel's time, so the panel stores pixel by pixel
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class BulkDelivery : public testing::TestWithParam<Case> {};

TEST_P(BulkDelivery, WholePeriodsAtOnceChangeNoOutput)
{
    qtest::TempDir dir;
    // No heat map: its count of writes watches every pixel, which takes the
    // bytes over at every access.
    const char *pictures[] = {"glass", "memory", "eye"};
    std::string err[2], png[2][3];
    for (int exact = 0; exact < 2; ++exact) {
        const std::string at = dir / (exact ? "exact-" : "bulk-");
        std::vector<std::string> args = {QUARNEL_SIM, "--png", at + "glass.png", "--png-memory",
                                         at + "memory.png"};
        if (GetParam().eye)
            args.insert(args.end(), {"--png-eye", at + "eye.png"});
        if (exact)
            args.insert(args.end(), {"--exact-polls", "--vcd", at + "wires.vcd"});
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        const qtest::Outcome o = qtest::run_command(args);
        ASSERT_EQ(o.status, 0) << o.err;
        err[exact] = o.err;
        for (int k = 0; k < 3; ++k)
            png[exact][k] = slurp(at + pictures[k] + ".png");
    }
    EXPECT_EQ(err[0], err[1]) << "the summary and the findings";
    for (int k = 0; k < (GetParam().eye ? 3 : 2); ++k) {
        EXPECT_FALSE(png[0][k].empty()) << pictures[k];
        EXPECT_TRUE(png[0][k] == png[1][k]) << "the same " << pictures[k] << " picture";
    }
}

// The eye at a refresh during the start-up's fills (black on black) and
// during the self-test's colour fills, where it shows each row's time; the
// fills' rows a run at a time, their tears in the summary; the demos'
// flushes.
const Case cases[] = {
    {"startup_fills_eye", {"--seconds", "0.6", "--eye-at", "0.5", "m"}, true},
    {"selftest_fills_eye", {"--selftest", "--seconds", "3", "--eye-at", "3"}, true},
    {"selftest_fills", {"--selftest", "--seconds", "3"}, false},
    {"music_3s", {"--seconds", "3", "m"}, false},
    {"stress_3s", {"--seconds", "3", "--eye-at", "2.5", "s"}, true},
};

INSTANTIATE_TEST_SUITE_P(Runs, BulkDelivery, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

} // namespace
