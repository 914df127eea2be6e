// Virtual clock and lockstep threads.
//
// The program's threads are real threads, but exactly one runs at a time: it
// holds the baton until it sleeps, or until a register access moves the clock
// past another thread's wake-up time. Which thread runs next depends only on
// wake-up times (ties: the older thread), so runs repeat exactly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

inline constexpr uint64_t ps_per_us = 1000000;
inline constexpr uint64_t ps_per_ms = 1000 * ps_per_us;
inline constexpr uint64_t ps_per_s = 1000 * ps_per_ms;

// Which lockstep (by instance) and which of its threads the caller is.
inline thread_local int tls_instance = 0;
inline thread_local int tls_id = -1;

// Thrown out of a parked thread's sleep when the run is torn down, so its
// stack unwinds to the lockstep wrapper.
struct RunTornDown {};

class VirtualClock {
  public:
    // The constructing thread becomes lockstep thread 0, the main thread.
    VirtualClock();
    // Tears down and joins every other thread.
    ~VirtualClock();
    VirtualClock(const VirtualClock &) = delete;
    VirtualClock &operator=(const VirtualClock &) = delete;

    uint64_t now() const { return now_; }
    // Id of the calling thread, or -1 for a thread outside the lockstep.
    int self() const { return tls_instance == instance_ ? tls_id : -1; }
    bool on_main() const { return self() == 0; }

    // d of virtual time passes for the running thread (a register access);
    // a thread that falls due meanwhile runs first, until it sleeps again.
    void elapse(uint64_t d)
    {
        now_ += d;
        if (next_other_wake_ <= now_)
            preempt();
    }
    // d passes for the running thread, which the caller knows ends before
    // any other thread falls due (a store queued on the bus, a run of polls
    // accounted at once). Crossing a wake-up here is a fault of the caller.
    void elapse_in_turn(uint64_t d)
    {
        if (now_ + d >= next_other_wake_) [[unlikely]]
            crossed_wake(d);
        now_ += d;
    }
    // d passes for the running thread, which the caller has made sure ends
    // before any other thread falls due (a store queued on the bus).
    void pass_in_turn(uint64_t d) { now_ += d; }
    // Called on the running thread before it gives up its turn (it sleeps,
    // waits or ends) and before another thread becomes due (one is started
    // or woken), so that what it has queued is handed over first.
    void set_turn_hook(std::function<void()> hook) { turn_hook_ = std::move(hook); }
    // When the next other thread falls due (UINT64_MAX: none will).
    uint64_t next_other_wake() const { return next_other_wake_; }
    // The running thread sleeps for d.
    void sleep(uint64_t d);
    // The running thread waits until another wakes it or, unless timeout_ps
    // is UINT64_MAX, until that much time has passed (a futex). A wait that
    // nothing else could ever end returns at once with `deadlock`.
    enum class WaitEnd { woken, timed_out, deadlock };
    WaitEnd wait(uint64_t timeout_ps);
    // Ends the wait of thread id, if it waits; it runs when next due (now).
    void wake(int id);
    // A new thread, ready to run now; it first runs when the running thread
    // sleeps or is preempted. Returns its native handle.
    std::thread::native_handle_type spawn(std::function<void()> body);

    // Real-time mode: sleeps also wait on the wall clock.
    void set_realtime(bool on);
    // In real-time mode, the running thread waits until the wall clock has
    // caught up with now (time it spent computing).
    void pace();

    // How long each thread has run (held the baton: computing, polling,
    // accessing registers) and how long none could; at the moments marked
    // before the run (the span of a recording), and now.
    struct Busy {
        std::vector<uint64_t> thread_ps; // by lockstep id
        uint64_t idle_ps = 0;
        bool reached = false;
    };
    void mark(uint64_t t_ps);
    Busy busy_at_mark(size_t k) const;
    Busy busy_now() const;

    // Unwinds every thread but the caller (RunTornDown) and joins them.
    void tear_down();
    // Joins the threads whose bodies have returned; the others stay.
    void join_finished();

  private:
    struct Thread {
        uint64_t wake = 0;
        bool waiting = false; // in wait(), until woken or wake
        bool woken = false;
        bool finished = false;
        uint64_t busy_ps = 0;
        std::thread thread;
    };
    struct Mark {
        uint64_t t_ps;
        Busy busy;
    };

    void preempt();
    [[noreturn]] void crossed_wake(uint64_t d) const;
    void switch_locked(std::unique_lock<std::mutex> &lk);
    int pick_locked() const;
    void update_next_other_locked();
    void wait_turn_locked(std::unique_lock<std::mutex> &lk, int me);
    void finish(int me);
    // The running thread has run up to now; then the clock may jump to
    // `to` while no thread runs.
    void account_locked();
    void idle_until_locked(uint64_t to);
    Busy snapshot_locked(uint64_t at) const;
    void turn_ends()
    {
        if (turn_hook_ && !tearing_down_)
            turn_hook_();
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Thread *> threads_;
    int running_ = 0;
    bool tearing_down_ = false;
    uint64_t now_ = 0;
    uint64_t next_other_wake_ = UINT64_MAX;
    uint64_t since_ = 0; // the running thread runs since
    uint64_t idle_ps_ = 0;
    std::vector<Mark> marks_;
    bool realtime_ = false;
    std::chrono::steady_clock::time_point wall_start_;
    const int instance_;
    std::function<void()> turn_hook_;
};

} // namespace sim
