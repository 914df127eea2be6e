#include "board_fixture.h"

#include <ostream>

#include "program_globals.h"

int quarnel_main(int argc, char **argv);

namespace qtest {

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
Transfer data(std::vector<uint8_t> bytes) { return {true, std::move(bytes)}; }

static sim::BoardConfig recording_config()
{
    sim::BoardConfig c;
    c.record = true;
    return c;
}

BoardTest::BoardTest() : BoardTest(recording_config()) {}

BoardTest::BoardTest(const sim::BoardConfig &config)
    : board_(std::make_unique<sim::Board>(config))
{
}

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
    board_->clear_records();
}

void BoardTest::drain()
{
    board_->clock().sleep(100 * sim::ps_per_ms);
    board_->sync();
}

std::vector<Transfer> BoardTest::transfers()
{
    board_->sync();
    std::vector<Transfer> out;
    const auto &periods = board_->ssi().periods();
    const auto &wire = board_->wire();
    size_t w = 0;
    for (const sim::Ssi::Period &p : periods) {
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
    for (const sim::Access &a : board_->accesses()) {
        if (a.offset >= from && a.offset < from + size)
            out.push_back(a);
    }
    return out;
}

ProgramRun run_program(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    ProgramRun run;
    testing::internal::CaptureStdout();
    try {
        run.status = quarnel_main(static_cast<int>(argv.size() - 1), argv.data());
        run.returned = true;
    } catch (const sim::RunEnded &e) {
        run.reason = e.reason;
    }
    std::fflush(stdout);
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

} // namespace qtest
