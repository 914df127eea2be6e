/*
 * Runs the program on a simulated board and turns what the board recorded into values a test can
 * compare. A test brings its board to the initialised state or runs the program's main on it, then
 * reads register accesses or SPI transfers from the records; window_writes() groups those
 * transfers into address windows. At teardown, violations the test did not announce fail it.
 * run_program() and stdout_so_far() share the capture path, which is set only while a program
 * runs.
 */
#include "board_fixture.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include <unistd.h>

#include "program_globals.h"

int quarnel_main(int argc, char **argv);

namespace qtest {

// Long transfers are cut after 16 bytes and end with their total. One of 17 bytes is still printed
// whole; one of 18 shows 16 and then "(18 bytes)".
std::ostream &operator<<(std::ostream &os, const Transfer &t)
{
    os << (t.dc ? "data{" : "cmd{");
    for (size_t i = 0; i < t.bytes.size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s0x%02X", i ? " " : "", t.bytes[i]);
        os << buf;
        if (i == 15 && t.bytes.size() > 17) {
            os << " ... (" << t.bytes.size() << " bytes)";
            break;
        }
    }
    return os << "}";
}

Transfer cmd(uint8_t c) { return {false, {c}}; }

// A window is five transfers: 0x2A, four data bytes, 0x2B, four data bytes, 0x2C. On anything else
// the test is failed and the windows found so far are returned.
std::vector<WindowWrite> window_writes(const std::vector<Transfer> &t)
{
    std::vector<WindowWrite> out;
    size_t i = 0;
    while (i < t.size()) {
        // The length test comes first and keeps t[i + 4] in range.
        const bool window = i + 5 <= t.size() && t[i] == cmd(0x2A) && t[i + 1].dc &&
                            t[i + 1].bytes.size() == 4 && t[i + 2] == cmd(0x2B) && t[i + 3].dc &&
                            t[i + 3].bytes.size() == 4 && t[i + 4] == cmd(0x2C);
        if (!window) {
            ADD_FAILURE() << "transfer " << i << " is " << t[i] << ", not a window";
            return out;
        }
        // Each command carries start then end, so the x pair comes from one transfer and the y
        // pair from the other: 00 10 00 1F after 0x2A gives x0 = 16 and x1 = 31.
        out.push_back({be16(t[i + 1].bytes, 0),
                       be16(t[i + 3].bytes, 0),
                       be16(t[i + 1].bytes, 2),
                       be16(t[i + 3].bytes, 2),
                       {}});
        // Stops at the next command, leaving i where the following window should begin.
        for (i += 5; i < t.size() && t[i].dc; ++i)
            out.back().data.push_back(t[i]);
    }
    return out;
}
Transfer data(std::vector<uint8_t> bytes) { return {true, std::move(bytes)}; }

static sim::BoardConfig recording_config()
{
    sim::BoardConfig c;
    c.record = true;
    return c;
}

BoardTest::BoardTest() : BoardTest(recording_config()) {}

BoardTest::BoardTest(const sim::BoardConfig &config) : board_(std::make_unique<sim::Board>(config))
{
}

// Only violations count, matched by code. An expected code that never turns up does not fail the
// test.
void BoardTest::TearDown()
{
    for (const sim::Finding &f : board_->report().findings()) {
        if (f.severity == sim::Severity::violation && !expected_.count(f.code))
            ADD_FAILURE() << "unexpected violation at t=" << sim::format_seconds(f.t_ps) << ": "
                          << f.text << " [" << f.code << "]";
    }
    board_.reset();
}

void BoardTest::map_program_globals() { qtest::map_program_globals(*board_); }

void BoardTest::initialised()
{
    board_->preset_initialised();
    map_program_globals();
    // Cleared last, so the records hold only what the test itself causes.
    board_->records().clear();
}

void BoardTest::drain()
{
    board_->clock().sleep(100 * sim::ps_per_ms);
    board_->settle();
}

// The wire record is one flat run of bytes; the byte count of each busy period says where to cut
// it. Periods of 1 and 4 bytes take wire[0] and wire[1] to wire[4].
std::vector<Transfer> BoardTest::transfers()
{
    board_->settle();
    std::vector<Transfer> out;
    const auto &periods = board_->ssi().periods();
    const auto &wire = board_->records().wire();
    size_t w = 0;
    for (const sim::Ssi::Period &p : periods) {
        // An empty period owns no wire byte, so wire[w] would belong to a later period or lie past
        // the end.
        if (p.bytes == 0)
            continue;
        Transfer t{wire[w].dc, {}};
        for (uint64_t i = 0; i < p.bytes; ++i, ++w) {
            EXPECT_EQ(wire[w].dc, t.dc) << "D/C changed within one transfer";
            t.bytes.push_back(wire[w].value);
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<sim::Access> BoardTest::accesses_in(uint32_t from, uint32_t size)
{
    std::vector<sim::Access> out;
    for (const sim::Access &a : board_->records().accesses()) {
        if (a.offset >= from && a.offset < from + size)
            out.push_back(a);
    }
    return out;
}

namespace {
std::string capture_path; // stdout's file while a program runs

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

// The flush moves text still in the stdio buffer to the file before it is read. Gives "" when no
// program is running.
std::string stdout_so_far()
{
    std::fflush(stdout);
    return capture_path.empty() ? std::string() : slurp(capture_path);
}

ProgramRun run_program(const std::vector<std::string> &args)
{
    // The pointers refer to the strings in args, which outlive the call. The closing null is left
    // out of argc.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // stdout goes to a file, readable while the program runs.
    char path[] = "/tmp/quarnel-stdout-XXXXXX";
    const int fd = mkstemp(path);
    // Sends the test's own pending output to the real stdout before descriptor 1 is redirected.
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fd, 1);
    capture_path = path;

    ProgramRun run;
    try {
        run.status = quarnel_main(static_cast<int>(argv.size() - 1), argv.data());
        run.returned = true;
    } catch (const sim::RunEnded &e) {
        run.reason = e.reason;
    }
    // Must come before descriptor 1 is restored: the flush inside would otherwise send the
    // program's last output to the real stdout.
    run.out = stdout_so_far();
    dup2(saved, 1);
    close(saved);
    close(fd);
    unlink(path);
    capture_path.clear();
    return run;
}

} // namespace qtest
