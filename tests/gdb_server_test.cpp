// The GDB remote protocol server against a target of the test's own, over a
// socketpair: framing, checksums, acknowledgements, escaping, the commands
// and what a malformed packet gets.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "host/emulated/gdb_listener.h"
#include "host/emulated/gdb_server.h"
#include "support/gdb_client.h"

namespace {

using qtest::GdbClient;
using sim::GdbResume;
using sim::GdbServer;
using sim::GdbStop;

// Two threads, 72 registers (3 of them unavailable), 64 bytes of memory at
// 0x1000, and the Z/z calls it was given.
class FakeTarget : public sim::GdbTarget {
  public:
    // Tests count on these two ids: `T9` and `Hg7` name threads outside the list and must be
    // refused.
    std::vector<int> threads() override { return {1, 2}; }
    std::string thread_state(int tid) override { return tid == 1 ? "stopped" : "asleep"; }
    int register_count() const override { return 72; }
    bool read_register(int tid, int r, uint32_t &v) override
    {
        // Registers 70 and 71 lie within the count but cannot be read, so a `g` reply carries them
        // as 16 `x` characters.
        if (r >= 70)
            return false;
        const auto it = written.find({tid, r});
        // An unwritten register tells its thread and number: thread 2, register 0x25 holds
        // 0x02000025, which goes out little-endian as 25000002.
        v = it != written.end() ? it->second : uint32_t(tid) << 24 | uint32_t(r);
        return true;
    }
    std::string write_register(int tid, int r, uint32_t v) override
    {
        // Text returned here is the refusal. The server has to answer E01 and pass the reason on
        // to the log callback.
        if (r == 5)
            return "register 5 is read-only here";
        written[{tid, r}] = v;
        // Counts accepted writes, so a test can tell how many registers a `G` packet really
        // touched.
        ++writes;
        return "";
    }
    size_t read_memory(uint32_t addr, uint8_t *out, size_t len) override
    {
        size_t n = 0;
        // Stops at the first address outside 0x1000 to 0x103f, and the count tells how far it got:
        // 16 bytes asked at 0x103e give 2, any at 0x2000 give 0.
        for (; n < len && addr + n >= 0x1000 && addr + n < 0x1040; ++n)
            out[n] = memory[addr + n - 0x1000];
        return n;
    }
    size_t write_memory(uint32_t addr, const uint8_t *in, size_t len) override
    {
        size_t n = 0;
        // Bytes before the end are stored even when the write runs off it: two bytes at 0x103f
        // store one and return 1, a short count the server must report as an error.
        for (; n < len && addr + n >= 0x1000 && addr + n < 0x1040; ++n)
            memory[addr + n - 0x1000] = in[n];
        return n;
    }
    bool insert_point(int type, uint32_t addr, uint32_t len) override
    {
        // Recorded before the type is judged, so a refused point shows up in the list too. Numbers
        // are in decimal: 0x401c70 appears as 4201584.
        points.push_back("Z" + std::to_string(type) + "," + std::to_string(addr) + "," +
                         std::to_string(len));
        return type != 3; // read watchpoints: not offered
    }
    bool remove_point(int type, uint32_t addr, uint32_t) override
    {
        points.push_back("z" + std::to_string(type) + "," + std::to_string(addr));
        return true;
    }
    std::string target_xml() override { return xml; }
    bool monitor(const std::string &command, std::string &out) override
    {
        out = "you said " + command + "\n";
        // False stands for a command the target does not know; the output is filled in either way.
        return command == "echo";
    }

    // Keyed by thread and register, so a write that went to the wrong thread would be seen.
    std::map<std::pair<int, int>, uint32_t> written;
    int writes = 0;
    uint8_t memory[64] = {};
    std::vector<std::string> points;
    // Characters a reply must escape, and enough to need several chunks.
    std::string xml = "<target># $ } * " + std::string(300, 'x') + "</target>";
};

GdbStop at(int tid, int signal = 5)
{
    GdbStop s;
    s.tid = tid;
    s.signal = signal;
    return s;
}

// The test thread plays gdb through the client while the server answers on a second thread.
// `target` and `said` have no lock: tests touch them once a reply is in or the resume has been
// collected, when the server thread is not using them.
struct Session : testing::Test {
    void SetUp() override
    {
        int fds[2];
        // A byte stream, like TCP, keeps no packet boundaries, so the server has to find them by
        // the framing alone.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server.attach(fds[0]);
        client = std::make_unique<GdbClient>(fds[1]);
    }
    // The program stops (thread 1, SIGTRAP unless told) and gdb is served on
    // another thread until it resumes it.
    std::future<GdbResume> stop(GdbStop s = at(1))
    {
        // `stopped()` blocks until gdb resumes the program, so it needs a thread of its own; a
        // deferred launch would not start before `get()`. The future's destructor waits for that
        // thread as well, so a test must send a resuming packet such as `c` or `D` before it ends,
        // or it hangs.
        return std::async(std::launch::async, [this, s] { return server.stopped(s); });
    }

    FakeTarget target;
    std::vector<std::string> said;
    // Declared after `target` and `said`, which it refers to, so it is built after them and
    // destroyed before them.
    GdbServer server{target, [this](const std::string &line) { said.push_back(line); }};
    std::unique_ptr<GdbClient> client;
};

TEST_F(Session, PacketsAreAcknowledgedUntilNoAckModeAndABadChecksumIsRefused)
{
    auto stopped = stop();
    EXPECT_EQ(client->ask("?"), "T05thread:1;");
    EXPECT_EQ(client->take_acks(), "+");
    // The checksum is the sum of the payload bytes modulo 256, so a lone `?` would need 3f.
    client->send_raw("$?#00"); // wrong checksum
    client->send_raw("$?#zz"); // no checksum at all
    EXPECT_EQ(client->ask("qC"), "QC1");
    // One minus for each of the two refused packets, then a plus for `qC`. The earlier plus was
    // already taken.
    EXPECT_EQ(client->take_acks(), "--+");
    EXPECT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("bad checksum"), std::string::npos) << said[0];
    EXPECT_EQ(client->ask("QStartNoAckMode"), "OK");
    EXPECT_EQ(client->ask("qC"), "QC1");
    EXPECT_EQ(client->take_acks(), "+") << "only QStartNoAckMode itself is acknowledged";
    // A packet gdb cut short and sent again: the second counts.
    client->send_raw("$m10");
    // The `$` of this packet has to drop the unfinished `m10` before it, which costs the third log
    // line.
    EXPECT_EQ(client->ask("m1000,2"), "0000");
    EXPECT_EQ(said.size(), 3u);
    client->send("D");
    EXPECT_EQ(stopped.get().kind, GdbResume::Kind::detach);
    EXPECT_EQ(client->receive(), "OK");
    EXPECT_EQ(client->receive(), "<closed>");
}

TEST_F(Session, StartUpQueriesAnswerAsGdbExpects)
{
    auto stopped = stop();
    const std::string supported = client->ask("qSupported:multiprocess+;swbreak+;hwbreak+");
    for (const char *f : {"PacketSize=4000", "QStartNoAckMode+", "qXfer:features:read+", "swbreak+",
                          "vContSupported+"})
        EXPECT_NE(supported.find(f), std::string::npos) << f << " in " << supported;
    EXPECT_EQ(client->ask("vMustReplyEmpty"), "");
    EXPECT_EQ(client->ask("qAttached"), "1");
    // The first query returns the whole list, so the follow-up gets `l`, the end of the list.
    EXPECT_EQ(client->ask("qfThreadInfo"), "m1,2");
    EXPECT_EQ(client->ask("qsThreadInfo"), "l");
    EXPECT_EQ(client->ask("qThreadExtraInfo,2"), "61736c656570"); // "asleep"
    EXPECT_EQ(client->ask("T2"), "OK");
    EXPECT_EQ(client->ask("T9"), "E01");
    EXPECT_EQ(client->ask("vCont?"), "vCont;c;C;s;S");
    EXPECT_EQ(client->ask("qTStatus"), "") << "optional queries are not supported";
    // qRcmd: the output as console packets, then OK.
    client->send("qRcmd,6563686f"); // "echo"
    // Console text travels in hex after the `O`: this is "you said echo" and a newline.
    EXPECT_EQ(client->receive(), "O796f752073616964206563686f0a");
    EXPECT_EQ(client->receive(), "OK");
    // The description in chunks, with the characters of the framing escaped.
    std::string xml;
    // Offsets and lengths are in hex. The description is 325 characters and 0x40 are asked for at
    // a time, so it takes at least six requests; `m` means more follows, `l` marks the last part.
    for (size_t at = 0;;) {
        char q[64];
        std::snprintf(q, sizeof q, "qXfer:features:read:target.xml:%zx,40", at);
        const std::string r = client->ask(q);
        ASSERT_FALSE(r.empty());
        std::string part;
        // Starts at 1 to skip the `m` or `l`. After a `}` the next byte is xored with 0x20, so
        // 0x03 turns back into `#`.
        for (size_t i = 1; i < r.size(); ++i)
            part += r[i] == '}' ? char(r[++i] ^ 0x20) : r[i];
        xml += part;
        // Advances by the unescaped size, since offsets count characters of the description;
        // counting escape bytes would skip some.
        at += part.size();
        if (r[0] == 'l')
            break;
        ASSERT_EQ(r[0], 'm');
    }
    EXPECT_EQ(xml, target.xml);
    EXPECT_EQ(client->ask("qXfer:features:read:other.xml:0,40"), "E00");
    EXPECT_TRUE(said.empty()) << said[0];
    client->send("D");
    stopped.get();
}

TEST_F(Session, RegistersOfTheSelectedThreadReadAndWrite)
{
    auto stopped = stop();
    const std::string g = client->ask("g");
    ASSERT_EQ(g.size(), 72u * 8);
    EXPECT_EQ(g.substr(0, 8), "00000001"); // thread 1, r0: 0x01000000 little-endian
    // Register 37 is 0x25, the one `p25` asks for below, as register numbers in packets are in
    // hex.
    EXPECT_EQ(g.substr(37 * 8, 8), "25000001");
    EXPECT_EQ(g.substr(70 * 8), std::string(16, 'x')) << "unavailable registers";
    EXPECT_EQ(client->ask("p25"), "25000001");
    EXPECT_EQ(client->ask("Hg2"), "OK");
    EXPECT_EQ(client->ask("p25"), "25000002");
    // The value is given as bytes in target order: 78 56 34 12 is 0x12345678.
    EXPECT_EQ(client->ask("P25=78563412"), "OK");
    EXPECT_EQ(target.written[std::make_pair(2, 0x25)], 0x12345678u);
    // G writes only what changed.
    std::string all = client->ask("g");
    // Eight hex digits per register put register 3 at character 24. The rest goes back as read,
    // including register 5, which would be refused if written, and the `x` fields.
    all.replace(3 * 8, 8, "efbeadde");
    // The `P` above has already counted one write.
    target.writes = 0;
    EXPECT_EQ(client->ask("G" + all), "OK");
    EXPECT_EQ(target.writes, 1);
    EXPECT_EQ(target.written[std::make_pair(2, 3)], 0xDEADBEEFu);
    // A register the target refuses: an error and the reason on a sim: line.
    EXPECT_EQ(client->ask("P5=00000000"), "E01");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("read-only"), std::string::npos) << said[0];
    EXPECT_EQ(client->ask("Hg7"), "E01") << "no thread 7";
    EXPECT_EQ(client->ask("Hg0"), "OK");
    // Thread 0 means no particular thread, and the server falls back to the stopped one, thread 1.
    EXPECT_EQ(client->ask("p1"), "01000001");
    client->send("D");
    stopped.get();
}

TEST_F(Session, MemoryReadsWhatIsThereAndBinaryWritesUnescape)
{
    auto stopped = stop();
    // The last two bytes of the memory, at 0x103e and 0x103f, so the read below finds two of its
    // sixteen.
    target.memory[62] = 0xAB;
    target.memory[63] = 0xCD;
    EXPECT_EQ(client->ask("m103e,10"), "abcd") << "the readable part";
    EXPECT_EQ(client->ask("m2000,4"), "E14");
    EXPECT_EQ(client->ask("M1000,3:010203"), "OK");
    EXPECT_EQ(client->ask("m1000,3"), "010203");
    // X: '#', '$', '}' and '*' come escaped as } and the byte xor 0x20.
    EXPECT_EQ(client->ask("X1004,0:"), "OK") << "gdb's probe";
    // The length counts bytes after unescaping: nine sent bytes become 23 24 7d 2a 41. `A` is a
    // separate literal because it is a hex digit and would otherwise be taken into the `\x0a`
    // escape.
    EXPECT_EQ(client->ask(std::string("X1004,5:}\x03}\x04}]}\x0a") + "A"), "OK");
    EXPECT_EQ(client->ask("m1004,5"), "23247d2a41");
    EXPECT_EQ(client->ask("M103f,2:0102"), "E14") << "runs off the end";
    EXPECT_TRUE(said.empty());
    client->send("D");
    stopped.get();
}

TEST_F(Session, ResumeCommandsSayWhichThreadsStep)
{
    // `step` lists the threads that take a single step; when it is empty, nothing steps and the
    // program just runs. `pc` counts when `set_pc` is true.
    const struct {
        std::vector<std::string> before; // answered with OK first
        std::string packet;
        std::vector<int> step;
        bool set_pc;
        uint32_t pc;
    } cases[] = {
        {{}, "c", {}, false, 0},
        {{}, "c401000", {}, true, 0x401000},
        {{}, "s", {1}, false, 0},
        {{"Hc2"}, "s", {2}, false, 0},
        {{}, "C05", {}, false, 0}, // a signal to deliver: none is
        {{}, "S0b;4000", {1}, true, 0x4000},
        {{}, "vCont;c", {}, false, 0},
        {{}, "vCont;s:2;c", {2}, false, 0},
        {{}, "vCont;s", {1}, false, 0},
        {{}, "vCont;C02:1;c", {}, false, 0},
    };
    bool running = false; // since the last case's c
    for (const auto &c : cases) {
        SCOPED_TRACE(c.packet);
        auto stopped = stop();
        // From the second case on, the previous case left gdb waiting after a `c`, so this stop is
        // announced unasked. In the first case nothing was resumed yet, and no reply comes.
        if (running) {
            EXPECT_EQ(client->receive(), "T05thread:1;");
        }
        for (const std::string &p : c.before)
            EXPECT_EQ(client->ask(p), "OK");
        client->send(c.packet);
        const GdbResume r = stopped.get();
        EXPECT_EQ(r.kind, GdbResume::Kind::run);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.set_pc, c.set_pc);
        EXPECT_EQ(r.pc, c.pc);
        // Running: the stop reply comes with the next stop.
        GdbStop next = at(2);
        next.why = GdbStop::Why::watch;
        next.data_addr = 0x1234;
        // A note goes out as console output ahead of the stop reply, here 68 69 0a.
        next.note = "hi\n";
        auto again = stop(next);
        EXPECT_EQ(client->receive(), "O68690a");
        EXPECT_EQ(client->receive(), "T05thread:2;watch:1234;");
        // Undoes the thread choice of a case such as `Hc2`; otherwise the later `S0b;4000` would
        // step thread 2 instead of 1.
        client->send("Hc0");
        EXPECT_EQ(client->receive(), "OK");
        client->send("c");
        again.get();
        running = true;
    }
    EXPECT_TRUE(said.empty()) << said[0];
}

TEST_F(Session, BreakAndWatchPointsGoToTheTarget)
{
    auto stopped = stop();
    EXPECT_EQ(client->ask("Z0,401c70,4"), "OK");
    EXPECT_EQ(client->ask("Z2,1000,4"), "OK");
    EXPECT_EQ(client->ask("Z3,1000,4"), "") << "not supported: empty";
    EXPECT_EQ(client->ask("z0,401c70,4"), "OK");
    EXPECT_EQ(target.points,
              (std::vector<std::string>{"Z0,4201584,4", "Z2,4096,4", "Z3,4096,4", "z0,4201584"}));
    client->send("c");
    stopped.get();
    // The stop reply names the breakpoint only to a gdb that said swbreak+.
    GdbStop hit = at(1);
    hit.why = GdbStop::Why::swbreak;
    auto again = stop(hit);
    EXPECT_EQ(client->receive(), "T05thread:1;");
    // The server learns what gdb supports from this query, so the same stop is reported
    // differently before and after it.
    EXPECT_NE(client->ask("qSupported:swbreak+").find("swbreak+"), std::string::npos);
    client->send("c");
    again.get();
    auto third = stop(hit);
    EXPECT_EQ(client->receive(), "T05thread:1;swbreak:;");
    client->send("D");
    third.get();
}

// Each packet that makes no sense gets an error (or, not being a command at
// all, an empty reply) and one sim: line; the session goes on.
TEST_F(Session, MalformedPacketsGetAnErrorAndOneLineEach)
{
    auto stopped = stop();
    // Among them are a missing length, a bad hex digit, fewer data bytes than announced, a
    // register past the count (0x99 is 153 of 72) and a register value too short for 32 bits.
    const struct {
        std::string packet, reply;
    } cases[] = {
        {"m12,zz", "E01"},
        {"m1000", "E01"},
        {"M1000,2:0g01", "E01"},
        {"M1000,3:01", "E01"},
        {"Z9,1000,4", "E01"},
        {"Z0,1000", "E01"},
        {"p", "E01"},
        {"p99", "E01"},
        {"P1=12", "E01"},
        {"Gabc", "E01"},
        {"Hx1", "E01"},
        {"vCont;q", "E01"},
        {"vCont;s:zz", "E01"},
        {"ccafe;", "E01"},
        {"y", ""},
        {"", ""},
        {"qThreadExtraInfo,", "E01"},
    };
    for (const auto &c : cases) {
        // Cleared for each case so that the count below belongs to this packet alone.
        said.clear();
        EXPECT_EQ(client->ask(c.packet), c.reply) << c.packet;
        EXPECT_EQ(said.size(), 1u) << c.packet;
    }
    EXPECT_EQ(client->ask("?"), "T05thread:1;") << "still served";
    client->send("D");
    stopped.get();
}

TEST_F(Session, WhileRunningCtrlCStopsAndAGoneDebuggerIsLetGo)
{
    auto stopped = stop();
    client->send("c");
    stopped.get();
    EXPECT_FALSE(server.interrupt_requested());
    // Ctrl-C is a single raw byte, with no `$`, checksum or acknowledgement.
    client->send_raw("\x03");
    bool asked = false;
    // The running program has to poll for the request; the loop gives it about a second before the
    // test fails.
    for (int i = 0; i < 1000 && !asked; ++i) {
        asked = server.interrupt_requested();
        usleep(1000);
    }
    EXPECT_TRUE(asked);
    auto at_sigint = stop(at(1, 2));
    EXPECT_EQ(client->receive(), "T02thread:1;");
    client->send("c");
    at_sigint.get();
    client->close();
    for (int i = 0; i < 1000 && server.connected(); ++i) {
        // Called for its side effect: polling is how the server notices that the peer has closed,
        // so the result is ignored.
        server.interrupt_requested();
        usleep(1000);
    }
    EXPECT_FALSE(server.connected());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the run goes on"), std::string::npos) << said[0];
    // With no debugger attached, `stopped()` must return at once instead of waiting for a packet.
    EXPECT_EQ(stop().get().kind, GdbResume::Kind::detach) << "no debugger: nothing holds";
}

TEST_F(Session, TheEndOfTheRunIsAnExitOrASignal)
{
    auto stopped = stop();
    client->send("c");
    stopped.get();
    // Called after the resume was collected, so no other thread is inside the server. The exit
    // code goes out as two hex digits.
    server.run_ended(3);
    EXPECT_EQ(client->receive(), "W03");
    EXPECT_EQ(client->receive(), "<closed>");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The same server takes a new connection after the first one was closed.
    server.attach(fds[0]);
    GdbClient second(fds[1]);
    auto again = stop();
    second.send("c");
    again.get();
    // A signal takes precedence over the exit code: 11 is sent as X0b and the 5 does not appear.
    server.run_ended(5, 11);
    EXPECT_EQ(second.receive(), "X0b");
}

TEST(GdbListener, ListensOnLoopbackOrAUnixSocketItRemoves)
{
    sim::GdbListener l;
    std::string why;
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide.
    ASSERT_TRUE(l.listen("0", why)) << why;
    EXPECT_EQ(l.address().rfind("127.0.0.1:", 0), 0u) << l.address();
    sim::GdbListener same;
    EXPECT_FALSE(same.listen(l.address().substr(10), why));
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    const std::string path =
        testing::TempDir() + "gdb-listener-test-" + std::to_string(getpid()) + ".sock";
    // A socket file left at this path would make the listen below fail, since existing files are
    // refused.
    unlink(path.c_str());
    ASSERT_TRUE(l.listen("unix:" + path, why)) << why;
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    sim::GdbListener twice;
    EXPECT_FALSE(twice.listen("unix:" + path, why)) << "an existing file is left alone";
    // The refused listener must not have removed the file, which belongs to `l`.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    l.close();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "removed";
    // 65536 is one past the highest port; the others are a negative number, trailing letters, a
    // socket with no path and nothing at all.
    for (const char *bad : {"65536", "-1", "12a", "unix:", ""})
        EXPECT_FALSE(l.listen(bad, why)) << bad;
}

} // namespace
