// A GDB remote-protocol server for a stopped program, in all-stop mode:
// packet framing, checksums, escaping, acknowledgements, qSupported and the
// commands gdb sends. What the program has (threads, registers, memory,
// breakpoints) comes from a GdbTarget; the server never runs anything. The
// host calls stopped() when the program stops and resumes it as the answer
// says; while it runs, interrupt_requested() tells whether gdb asked to stop
// it (Ctrl-C). Where gdb connects is gdb_listener.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class GdbTarget {
  public:
    virtual ~GdbTarget() = default;
    // Live thread ids (positive), oldest first.
    virtual std::vector<int> threads() = 0;
    // A few words on a thread for `info threads`; may be empty.
    virtual std::string thread_state(int tid) = 0;
    // Registers in gdb's numbering, 32 bits each; false: unavailable.
    virtual int register_count() const = 0;
    virtual bool read_register(int tid, int regno, uint32_t &value) = 0;
    // Empty when written, else why it cannot be.
    virtual std::string write_register(int tid, int regno, uint32_t value) = 0;
    // Bytes done, from addr on, up to the first that cannot be.
    virtual size_t read_memory(uint32_t addr, uint8_t *out, size_t len) = 0;
    virtual size_t write_memory(uint32_t addr, const uint8_t *in, size_t len) = 0;
    // Z/z types: 0 breakpoint, 1 hardware breakpoint, 2 write, 3 read and
    // 4 access watchpoint over [addr, addr + len). False: not supported.
    virtual bool insert_point(int type, uint32_t addr, uint32_t len) = 0;
    virtual bool remove_point(int type, uint32_t addr, uint32_t len) = 0;
    // The target description (qXfer:features:read:target.xml).
    virtual std::string target_xml() = 0;
    // A `monitor` command's output; false when there is no such command.
    virtual bool monitor(const std::string &command, std::string &out) = 0;
};

// Why the program stopped, for the stop reply.
struct GdbStop {
    enum class Why { none, swbreak, hwbreak, watch, rwatch, awatch };
    int tid = 0;
    int signal = 5; // gdb's numbers: 2 SIGINT, 5 SIGTRAP, 11 SIGSEGV, ...
    Why why = Why::none;
    uint32_t data_addr = 0; // the watched address that was accessed
    std::string note;       // shown on gdb's console before the stop
};

// How the program goes on after a stop.
struct GdbResume {
    enum class Kind { run, detach };
    Kind kind = Kind::run;
    std::vector<int> step; // threads to stop again after one instruction
    bool set_pc = false;   // `c ADDR`, `s ADDR`: the stopped thread goes on from pc
    uint32_t pc = 0;
};

class GdbServer {
  public:
    // say gets each line for the simulator's stderr, without "sim: ".
    explicit GdbServer(GdbTarget &target, std::function<void(const std::string &)> say = {});
    ~GdbServer();
    GdbServer(const GdbServer &) = delete;
    GdbServer &operator=(const GdbServer &) = delete;

    // Serves the connected stream socket fd, which it owns from now on.
    void attach(int fd);
    bool connected() const { return fd_ >= 0; }

    // The program has stopped; serves gdb until it resumes the program.
    // Without a debugger (or once it has gone) the answer is detach.
    GdbResume stopped(const GdbStop &stop);

    // While the program runs: true when gdb asks to stop it (0x03). A
    // debugger that has gone is let go here.
    bool interrupt_requested();

    // The run has ended with this status, or after a fault gdb was shown
    // with this signal: gdb hears that the process exited or was killed, and
    // the connection closes.
    void run_ended(int status, int signal = 0);

  private:
    enum class Input { packet, interrupt, none, gone };
    // Packet framing (gdb_packet_framing.cpp).
    Input next(std::string &packet, bool block);
    Input take_buffered(std::string &packet);
    bool take_frame(size_t end, std::string &packet);
    void send_packet(const std::string &payload);
    void send_raw(const std::string &bytes);
    void drop(const std::string &why);

    // Handles one packet while stopped; true when it resumes the program.
    bool dispatch(const std::string &packet, GdbResume &resume);
    std::string malformed(const std::string &packet, const std::string &why);
    std::string unsupported(const std::string &packet);
    // The selected thread while it lives, else the stopped one.
    int thread_or(int selected) const;
    std::string select_thread(const std::string &packet);
    std::string thread_alive(const std::string &packet);

    // Stop replies and resuming (gdb_stop_resume.cpp).
    std::string stop_reply() const;
    bool resume_packet(const std::string &packet, GdbResume &resume, std::string &reply);
    bool continue_or_step(const std::string &packet, GdbResume &resume, std::string &reply);
    bool vcont(const std::string &packet, GdbResume &resume, std::string &reply);
    bool v_packet(const std::string &packet, GdbResume &resume, std::string &reply);
    void let_go(GdbResume &resume, bool killed);

    // Registers, memory and break- and watchpoints (gdb_register_memory.cpp).
    std::string read_registers(const std::string &packet);
    std::string write_registers(const std::string &packet);
    std::string read_register(const std::string &packet);
    std::string write_register(const std::string &packet);
    std::string write_if_changed(int tid, int regno, uint32_t value);
    std::string read_memory(const std::string &packet);
    std::string write_memory(const std::string &packet);
    std::string point(const std::string &packet);

    // q and Q packets (gdb_queries.cpp).
    std::string query(const std::string &packet);
    std::string supported(const std::string &packet);
    std::string read_features(const std::string &packet);
    std::string list_threads(const std::string &packet);
    std::string thread_extra_info(const std::string &packet);
    std::string monitor_command(const std::string &packet);

    GdbTarget &target_;
    std::function<void(const std::string &)> say_;
    int fd_ = -1;
    std::string in_;          // bytes received and not yet handled
    std::string last_sent_;   // for a '-' from gdb
    bool ack_ = true;         // acknowledgements, until QStartNoAckMode
    bool waiting_ = false;    // gdb waits for a stop reply
    bool swbreak_ = false;    // gdb understands swbreak/hwbreak reasons
    GdbStop stop_;            // the current stop
    int g_thread_ = 0;        // Hg: 0 or -1 for the stopped thread
    int c_thread_ = 0;        // Hc
    std::vector<int> listed_; // qfThreadInfo's answer, for qsThreadInfo
};

} // namespace sim
