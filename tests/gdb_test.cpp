// gdb on the board binary (quarnel-sim --board-binary FILE --gdb ...): a real
// gdb-multiarch session, the protocol spoken by hand where gdb would hide
// what is tested (steps over delay slots, Ctrl-C, broken packets, a debugger
// that leaves), and the options' errors. A run under a debugger ends with
// the summary of the same run without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/board_build.h"
#include "support/gdb_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qtest::GdbClient;
using qtest::lines_of;
using qtest::TempDir;

using qtest::board_build;

const std::string quarnel = board_build() + "/app/quarnel";

std::vector<std::string> sim_lines(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err))
        if (line.rfind("sim:", 0) == 0)
            out.push_back(line);
    return out;
}

std::string summary(const std::string &err)
{
    for (const std::string &line : lines_of(err))
        if (line.rfind("sim: t=", 0) == 0)
            return line;
    return "";
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The board binary with these arguments, without a debugger.
qtest::Outcome plain_run(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {QUARNEL_SIM, "--board-binary", quarnel};
    argv.insert(argv.end(), args.begin(), args.end());
    return qtest::run_command(argv);
}

// The same under a debugger at a unix socket in dir, started; the socket is
// there once it returns.
qtest::Started debugged_run(const TempDir &dir, const std::vector<std::string> &args,
                            const std::vector<std::string> &extra = {})
{
    std::vector<std::string> argv = {QUARNEL_SIM, "--board-binary", quarnel, "--gdb",
                                     "unix:" + dir / "gdb.sock"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::Started s = qtest::start_command(argv);
    for (int i = 0; i < 2000 && !fs::exists(dir / "gdb.sock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
}

bool has_delay_slot(uint32_t insn)
{
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31, rs = (insn >> 21) & 31;
    if (op == 0)
        return (insn & 0x3F) == 0x08 || (insn & 0x3F) == 0x09;
    if (op == 1)
        return rt <= 3 || (rt >= 0x10 && rt <= 0x13);
    if (op == 0x11)
        return rs == 8;
    return (op >= 2 && op <= 7) || (op >= 0x14 && op <= 0x17);
}

// The thread a stop reply names.
std::string stopped_thread(const std::string &reply)
{
    const auto at = reply.find("thread:");
    return at == std::string::npos ? "" : reply.substr(at + 7, reply.find(';', at) - at - 7);
}

TEST(Gdb, ASessionBreaksStepsSeesBothThreadsAndTheRunEndsAsWithout)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    const std::string gdb = qtest::find_program("gdb-multiarch");
    if (gdb.empty())
        GTEST_SKIP() << "gdb-multiarch is not installed (apt-get install gdb-multiarch)";
    TempDir dir;
    const std::vector<std::string> args = {"--seconds", "2", "m"};
    std::ofstream(dir / "session.gdb") << "set pagination off\n"
                                          "set confirm off\n"
                                          "target remote "
                                       << dir / "gdb.sock"
                                       << "\n"
                                          "watch xhspi.regs\n"
                                          "continue\n"
                                          "delete\n"
                                          "break disp_flush\n"
                                          "continue\n"
                                          "continue\n"
                                          "backtrace\n"
                                          "print/x $sp\n"
                                          "print xhspi\n"
                                          "info threads\n"
                                          "stepi\n"
                                          "print $pc\n"
                                          "next\n"
                                          "next\n"
                                          "thread 2\n"
                                          "backtrace\n"
                                          "thread 1\n"
                                          "detach\n";
    qtest::Started sim = debugged_run(dir, args);
    const qtest::Outcome g =
        qtest::run_command({gdb, "--nx", "--batch", "-x", dir / "session.gdb", quarnel});
    const qtest::Outcome run = qtest::finish(sim);
    const std::string out = g.out + g.err;
    EXPECT_EQ(g.status, 0) << out;
    // The watchpoint: gdb sees the store before it and the value after.
    EXPECT_TRUE(has(out, "Old value = (volatile XhalSpiRegs *) 0x0")) << out;
    EXPECT_TRUE(has(out, "New value = (volatile XhalSpiRegs *) 0x60043000")) << out;
    EXPECT_TRUE(has(out, "Breakpoint 2, disp_flush (")) << out;
    EXPECT_TRUE(has(out, " in graphics_main (")) << out;
    EXPECT_TRUE(has(out, " in main (")) << out;
    // The stack pointer, near the stack's top: 0x7fff0000, or up to a turn of
    // the TLB (1 MiB) below it where the program's data would share its slots.
    const size_t sp_at = out.find("$1 = 0x");
    const unsigned long sp =
        sp_at == std::string::npos ? 0 : std::strtoul(&out[sp_at + 5], nullptr, 16);
    EXPECT_TRUE(sp < 0x7FFF0000 && sp > 0x7FFF0000 - (1u << 20) - (64u << 10))
        << "the stack pointer, near the stack's top: " << out;
    EXPECT_TRUE(has(out, "regs = 0x60043000")) << out;
    EXPECT_TRUE(has(out, "Thread 1000 (stopped)")) << out;
    EXPECT_TRUE(has(out, "Thread 1001 (in a system call)")) << out;
    EXPECT_TRUE(has(out, " in tick_thread (")) << "the tick thread's own backtrace: " << out;
    EXPECT_TRUE(has(out, "<disp_flush(_lv_disp_drv_t*, lv_area_t const*, lv_color16_t*)+4>"))
        << "stepi went one instruction on: " << out;
    EXPECT_TRUE(has(out, "detached")) << out;
    EXPECT_FALSE(has(out, "Remote failure reply")) << out;
    EXPECT_EQ(run.status, 0) << run.err;
    const qtest::Outcome without = plain_run(args);
    EXPECT_EQ(summary(run.err), summary(without.err));
    EXPECT_NE(summary(run.err), "");
    EXPECT_EQ(run.out, without.out) << "the program's own output";
    EXPECT_FALSE(fs::exists(dir / "gdb.sock")) << "the socket is gone";
}

// A --trace streamed to descriptor 3, read on a thread of its own: its
// lines and a hash of its bytes (FNV-1a).
struct TraceDigest {
    explicit TraceDigest(std::FILE *stream)
        : reader([this, stream] {
              char buf[65536];
              for (size_t n; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) {
                  for (size_t i = 0; i < n; ++i) {
                      hash = (hash ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
                      lines += buf[i] == '\n';
                  }
              }
          })
    {
    }
    // Once the run has ended.
    void wait() { reader.join(); }
    uint64_t hash = 14695981039346656037ull;
    uint64_t lines = 0;
    std::thread reader;
};

// Stepping by hand from the first instruction: after a branch the thread
// stops past its delay slot, never in it; after anything else at the next
// instruction. Then Ctrl-C stops the running program and a detach lets the
// run end as without a debugger, with the same trace, line for line.
TEST(Gdb, StepsSkipDelaySlotsAndCtrlCStopsTheRun)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    TempDir dir;
    const std::vector<std::string> args = {"--seconds", "1", "--trace", "/dev/fd/3", "m"};
    qtest::Started sim = debugged_run(dir, args);
    TraceDigest traced(sim.stream);
    GdbClient gdb;
    ASSERT_TRUE(gdb.connect_unix(dir / "gdb.sock"));
    const std::string first = gdb.ask("?");
    ASSERT_EQ(first.substr(0, 3), "T05") << first;
    const std::string tid = stopped_thread(first);
    ASSERT_EQ(tid, "3e8") << "the main thread, 1000";
    gdb.ask("QStartNoAckMode");
    int branches = 0;
    for (int i = 0; i < 400; ++i) {
        const uint32_t pc = qtest::le32(gdb.ask("p25"));
        const std::string code = gdb.ask("m" + [&] {
            char a[32];
            std::snprintf(a, sizeof a, "%x,4", pc);
            return std::string(a);
        }());
        ASSERT_EQ(code.size(), 8u) << code;
        const uint32_t insn = qtest::le32(code);
        const std::string stop = gdb.ask("vCont;s:" + tid + ";c");
        ASSERT_EQ(stop, "T05thread:" + tid + ";") << "step " << i;
        const uint32_t next = qtest::le32(gdb.ask("p25"));
        if (has_delay_slot(insn)) {
            ++branches;
            EXPECT_NE(next, pc + 4) << std::hex << "stopped in the delay slot of 0x" << pc;
        } else {
            EXPECT_EQ(next, pc + 4) << std::hex << "after 0x" << pc << " (0x" << insn << ")";
        }
    }
    EXPECT_GT(branches, 20);
    gdb.send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gdb.send_raw("\x03");
    const std::string interrupted = gdb.receive();
    EXPECT_EQ(interrupted.substr(0, 3), "T02") << interrupted;
    EXPECT_EQ(gdb.ask("qfThreadInfo").substr(0, 4), "m3e8");
    EXPECT_EQ(gdb.ask("qsThreadInfo"), "l");
    EXPECT_EQ(gdb.ask("D"), "OK");
    traced.wait();
    const qtest::Outcome run = qtest::finish(sim);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> argv = {QUARNEL_SIM, "--board-binary", quarnel};
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::Started plain = qtest::start_command(argv);
    TraceDigest without(plain.stream);
    without.wait();
    EXPECT_EQ(summary(run.err), summary(qtest::finish(plain).err));
    EXPECT_GT(traced.lines, 100000u);
    EXPECT_EQ(traced.lines, without.lines);
    EXPECT_EQ(traced.hash, without.hash) << "the traces differ";
}

// A debugger that sends nonsense gets the protocol's answers and one sim:
// line each; one that goes away mid-run leaves the run to its end.
TEST(Gdb, BrokenPacketsAndADebuggerThatLeavesMidRun)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    TempDir dir;
    const std::vector<std::string> args = {"--seconds", "1", "m"};
    qtest::Started sim = debugged_run(dir, args);
    GdbClient gdb;
    ASSERT_TRUE(gdb.connect_unix(dir / "gdb.sock"));
    EXPECT_EQ(gdb.ask("?").substr(0, 3), "T05");
    gdb.take_acks();
    gdb.send_raw("$?#00");
    EXPECT_EQ(gdb.ask("y"), "") << "no such command";
    EXPECT_EQ(gdb.take_acks(), "-+");
    EXPECT_EQ(gdb.ask("m0,zz"), "E01");
    EXPECT_EQ(gdb.ask("m0,4"), "E14") << "nothing at address 0";
    EXPECT_EQ(gdb.ask("m60043000,4"), "E14") << "the register window is no memory to gdb";
    EXPECT_EQ(gdb.ask("Z0,401000,4"), "OK");
    EXPECT_EQ(gdb.ask("z0,401000,4"), "OK");
    gdb.send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gdb.close();
    const qtest::Outcome run = qtest::finish(sim);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = sim_lines(run.err);
    const std::vector<std::string> want = {
        "sim: gdb: packet with a bad checksum ignored: ?", "sim: gdb: unknown packet 'y'",
        "sim: gdb: malformed packet 'm0,zz'", "sim: gdb: the debugger has gone; the run goes on"};
    for (const std::string &w : want) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string &l) { return l.rfind(w, 0) == 0; }),
                  1)
            << w << " in\n"
            << run.err;
    }
    EXPECT_EQ(summary(run.err), summary(plain_run(args).err));
}

// --gdb-break-on-register: the first store to the SSI data register stops
// the program before it, and gdb is told what it is about to store; a kill
// lets the run go on to its end.
TEST(Gdb, ARegisterAccessStopsTheProgramBeforeIt)
{
    QTEST_NEED_BOARD_BINARY(quarnel);
    TempDir dir;
    const std::vector<std::string> args = {"--seconds", "1", "m"};
    qtest::Started sim = debugged_run(dir, args, {"--gdb-break-on-register", "0x43000"});
    GdbClient gdb;
    ASSERT_TRUE(gdb.connect_unix(dir / "gdb.sock"));
    gdb.ask("?");
    gdb.send("c");
    const std::string note = gdb.receive();
    ASSERT_EQ(note[0], 'O') << note;
    std::string text;
    for (size_t i = 1; i + 1 < note.size(); i += 2)
        text += char(std::stoi(note.substr(i, 2), nullptr, 16));
    EXPECT_EQ(text, "quarnel-sim: a 8-bit store of 0x3A to register 0x43000 is next\n")
        << "COLMOD, the first command byte";
    EXPECT_EQ(gdb.receive(), "T05thread:3e8;");
    char m[32];
    std::snprintf(m, sizeof m, "m%x,4", qtest::le32(gdb.ask("p25")));
    EXPECT_EQ(qtest::le32(gdb.ask(m)) >> 26, 0x28u) << "sb";
    // A kill lets the program go on, as a detach does: the run is not cut short.
    EXPECT_EQ(gdb.ask("vKill;3e8"), "OK");
    const qtest::Outcome run = qtest::finish(sim);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summary(run.err), summary(plain_run(args).err));
}

TEST(Gdb, OptionErrorsAndAPortInUseStopBeforeTheRun)
{
    const struct {
        std::vector<std::string> args;
        std::string says;
    } usage[] = {
        {{"--gdb", "1234", "m"}, "--gdb goes with --board-binary"},
        {{"--board-binary", "x", "--gdb", "65536", "m"}, "--gdb wants a port"},
        {{"--board-binary", "x", "--gdb", "unix:", "m"}, "--gdb wants a port"},
        {{"--board-binary", "x", "--gdb-break-on-register", "0x43000", "m"},
         "--gdb-break-on-register goes with --gdb"},
        {{"--board-binary", "x", "--gdb", "0", "--gdb-break-on-register", "0x43002", "m"},
         "a multiple of 4"},
        {{"--board-binary", "x", "--gdb", "0", "--gdb-break-on-register", "0x8000000", "m"},
         "below 0x8000000"},
    };
    for (const auto &c : usage) {
        std::vector<std::string> argv = {QUARNEL_SIM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qtest::Outcome o = qtest::run_command(argv);
        EXPECT_EQ(o.status, 64) << c.says;
        EXPECT_TRUE(has(o.err, c.says)) << o.err;
        EXPECT_EQ(summary(o.err), "") << "nothing ran";
    }
    QTEST_NEED_BOARD_BINARY(quarnel);
    // A port someone else listens on, and a file where the socket would go.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    TempDir dir;
    std::ofstream(dir / "file") << "mine\n";
    for (const std::string &where : {std::to_string(ntohs(sa.sin_port)), "unix:" + dir / "file"}) {
        const qtest::Outcome o =
            qtest::run_command({QUARNEL_SIM, "--board-binary", quarnel, "--gdb", where, "m"});
        EXPECT_EQ(o.status, 69) << where;
        EXPECT_EQ(sim_lines(o.err).size(), 1u) << o.err;
        EXPECT_TRUE(has(o.err, "sim: --gdb: cannot listen")) << o.err;
        EXPECT_TRUE(o.out.empty()) << "the program never ran";
    }
    close(taken);
    std::ifstream in(dir / "file");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "mine") << "a file in the way is left alone";
}

} // namespace
