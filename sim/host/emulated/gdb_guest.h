// gdb on the board binary: the GDB server's target is the guest machine.
//
// Every guest CPU gets one code hook while a debugger is there, called
// before each instruction; a stop is that hook not returning, on the running
// lockstep thread, so the virtual clock and every other thread stand still
// until gdb resumes. Breakpoints, single steps, watchpoints (the hook decodes
// each load and store) and register-window breaks are all checked there, so
// nothing is retranslated and a stop can be resumed anywhere. Once the
// debugger has gone, each CPU drops its hook and runs at full speed again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/emulated/gdb_listener.h"
#include "host/emulated/gdb_server.h"
#include "host/emulated/guest_machine.h"

namespace sim {

class GuestDebugger final : public GdbTarget {
  public:
    // break_registers: window offsets whose accesses stop the program.
    GuestDebugger(GdbListener &listener, std::vector<uint32_t> break_registers);
    ~GuestDebugger() override;
    GuestDebugger(const GuestDebugger &) = delete;
    GuestDebugger &operator=(const GuestDebugger &) = delete;

    // The machine it debugs, before its first thread runs.
    void bind(GuestMachine &machine) { m_ = &machine; }
    // A new guest CPU: the hook. The first one waits for gdb before the
    // program's first instruction.
    void attach(GuestMachine::Thread &t);
    // The thread faulted at pc: gdb sees the signal there before the run ends.
    void faulted(GuestMachine::Thread &t, const std::string &what, uint32_t pc);
    // The run has ended with this status.
    void run_ended(int status);

    // What gdb sees.
    std::vector<int> threads() override;
    std::string thread_state(int tid) override;
    int register_count() const override;
    bool read_register(int tid, int regno, uint32_t &value) override;
    std::string write_register(int tid, int regno, uint32_t value) override;
    size_t read_memory(uint32_t addr, uint8_t *out, size_t len) override;
    size_t write_memory(uint32_t addr, const uint8_t *in, size_t len) override;
    bool insert_point(int type, uint32_t addr, uint32_t len) override;
    bool remove_point(int type, uint32_t addr, uint32_t len) override;
    std::string target_xml() override;
    bool monitor(const std::string &command, std::string &out) override;

  private:
    // A guest CPU as the debugger keeps it.
    struct Cpu {
        GuestDebugger *d;
        GuestMachine::Thread *t;
        uc_hook hook = 0;
        bool hooked = false;
        uint32_t last = 0, prev = 0; // the instructions it last began, newest first
        bool step = false;           // stop before its next instruction
    };
    struct Watch {
        int type; // 2 write, 3 read, 4 access
        uint32_t addr, len;
    };
    // The bytes a load or store is about to touch.
    struct DataAccess {
        uint32_t addr, bytes;
        bool store;
    };

    // The hook and the stops (gdb_guest.cpp).
    static void on_code(uc_engine *uc, uint64_t addr, uint32_t size, void *user);
    void wait_for_debugger();
    // Serves gdb with c stopped at pc (in a delay slot: reported at its branch).
    void hold(Cpu &c, GdbStop stop, uint32_t pc, bool slot);
    void let_go();
    void update_looking();

    // What the hook looks for before an instruction (gdb_guest_points.cpp).
    void check_stops(Cpu &c, uint32_t pc);
    bool step_ends(Cpu &c, uint32_t pc);
    bool breakpoint_hit(Cpu &c, uint32_t pc);
    void check_access(Cpu &c, uint32_t pc, bool slot);
    bool watch_hit(Cpu &c, const DataAccess &a, uint32_t pc, bool slot);
    bool register_break(Cpu &c, const DataAccess &a, uint32_t pc, bool slot);
    bool data_access(const Cpu &c, uint32_t insn, DataAccess &a) const;
    bool in_slot(const Cpu &c, uint32_t pc);
    uint32_t insn_at(uint32_t addr);
    static bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen);

    // What gdb sees (gdb_guest_view.cpp).
    Cpu *cpu_of(int tid);
    uint32_t pc_of(Cpu &c);
    void drop_translations(uint32_t addr, size_t len);

    GdbListener &listener_;
    GdbServer server_;
    std::vector<uint32_t> break_registers_;
    GuestMachine *m_ = nullptr;
    std::vector<std::unique_ptr<Cpu>> cpus_;
    Cpu *held_ = nullptr; // the CPU gdb holds
    uint32_t held_pc_ = 0;
    bool held_in_slot_ = false;
    bool not_started_ = true; // the program has not run yet
    bool gone_ = false;       // the debugger has gone: hooks are dropped
    bool looking_ = true;     // something to look for at every instruction
    uint32_t countdown_ = 1;  // instructions before the next look at the socket
    int fault_signal_ = 0;
    std::vector<uint32_t> breakpoints_, hw_breakpoints_;
    std::vector<Watch> watches_;
};

} // namespace sim
