/*
 * Runs real threads one at a time under one mutex and one condition variable: running_ names the
 * thread whose turn it is, and the others block in wait_turn_locked until it names them. A turn
 * passes on in sleep, wait, preempt and finish, which charge the time just run to the old thread,
 * set running_, refresh next_other_wake_ and then notify. The inline elapse compares the clock
 * only with next_other_wake_, so code that changes a wake time or running_ has to refresh it.
 * Methods ending in _locked expect m_ to be held.
 */
#include "core/virtual_clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
// Counts from 1, because tls_instance is 0 in a thread that belongs to no clock.
std::atomic<int> next_instance{1};
} // namespace

VirtualClock::VirtualClock() : instance_(next_instance++)
{
    // Thread 0 gets an entry but no std::thread, so the loops that join start at 1.
    threads_.push_back(new Thread{});
    tls_instance = instance_;
    tls_id = 0;
    wall_start_ = std::chrono::steady_clock::now();
}

VirtualClock::~VirtualClock()
{
    tear_down();
    // Comes after tear_down has joined the threads: destroying a joinable std::thread calls
    // std::terminate.
    for (Thread *t : threads_)
        delete t;
    // A clock built later on this thread has overwritten the pair, and its values must stay.
    if (tls_instance == instance_) {
        tls_instance = 0;
        tls_id = -1;
    }
}

void VirtualClock::set_realtime(bool on)
{
    realtime_ = on;
    // Set back by the virtual time already passed, so pacing starts from here: with now_ at
    // 5,000,000,000 ps the start lies 5 ms in the past.
    wall_start_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(now_ / 1000);
}

int VirtualClock::pick_locked() const
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(threads_.size()); ++i) {
        if (threads_[i]->finished)
            continue;
        // The strict comparison keeps the lowest id on a tie: wakes 50, 20, 20 pick 1. Callers
        // index with the result unchecked, which holds because only spawned threads reach finish,
        // so thread 0 is always a candidate.
        if (best < 0 || threads_[i]->wake < threads_[best]->wake)
            best = i;
    }
    return best;
}

// Skips running_, so a change of turn must set running_ before calling this.
void VirtualClock::update_next_other_locked()
{
    uint64_t next = UINT64_MAX;
    for (int i = 0; i < static_cast<int>(threads_.size()); ++i) {
        if (i != running_ && !threads_[i]->finished && threads_[i]->wake < next)
            next = threads_[i]->wake;
    }
    next_other_wake_ = next;
}

void VirtualClock::wait_turn_locked(std::unique_lock<std::mutex> &lk, int me)
{
    // notify_all wakes every parked thread; the predicate sends all but the chosen one back to
    // waiting.
    cv_.wait(lk, [&] { return running_ == me; });
    if (tearing_down_ && me != 0)
        throw RunTornDown{};
}

void VirtualClock::pace()
{
    if (realtime_)
        std::this_thread::sleep_until(wall_start_ + std::chrono::nanoseconds(now_ / 1000));
}

// The counters lag while a thread runs, so its open stretch is added to the copy: busy_ps 300 with
// since_ 1000 and at 1200 gives 500.
VirtualClock::Busy VirtualClock::snapshot_locked(uint64_t at) const
{
    Busy b;
    b.reached = true;
    b.idle_ps = idle_ps_;
    for (size_t i = 0; i < threads_.size(); ++i)
        b.thread_ps.push_back(threads_[i]->busy_ps);
    if (at > since_ && running_ >= 0 && size_t(running_) < b.thread_ps.size())
        b.thread_ps[size_t(running_)] += at - since_;
    return b;
}

void VirtualClock::account_locked()
{
    // Marks come before busy_ps is raised, since the snapshot adds at - since_ itself and would
    // count that stretch twice. running_ must still name the thread that ran.
    for (Mark &m : marks_) {
        if (!m.busy.reached && m.t_ps <= now_)
            m.busy = snapshot_locked(m.t_ps);
    }
    threads_[running_]->busy_ps += now_ - since_;
    since_ = now_;
}

void VirtualClock::idle_until_locked(uint64_t to)
{
    for (Mark &m : marks_) {
        if (!m.busy.reached && m.t_ps <= to) {
            // account_locked has just run, so since_ equals now_ and marks up to now_ are already
            // taken; the subtraction below cannot wrap. With now_ 100 and a mark at 250, the mark
            // gets 150 ps of idle time more.
            m.busy = snapshot_locked(now_);
            m.busy.idle_ps += m.t_ps - now_;
        }
    }
    idle_ps_ += to - now_;
    now_ = to;
    since_ = to;
}

void VirtualClock::mark(uint64_t t_ps)
{
    std::unique_lock lk(m_);
    marks_.push_back({t_ps, {}});
}

VirtualClock::Busy VirtualClock::busy_at_mark(size_t k) const
{
    std::unique_lock lk(m_);
    // A mark that does not exist or was not reached gives the figures as of now.
    return k < marks_.size() && marks_[k].busy.reached ? marks_[k].busy : snapshot_locked(now_);
}

VirtualClock::Busy VirtualClock::busy_now() const
{
    std::unique_lock lk(m_);
    return snapshot_locked(now_);
}

// The caller has already set its own wake time, so it competes with the others here and may be
// picked again.
void VirtualClock::switch_locked(std::unique_lock<std::mutex> &lk)
{
    const int me = self();
    const int next = pick_locked();
    account_locked();
    if (threads_[next]->wake > now_) {
        idle_until_locked(threads_[next]->wake);
        if (realtime_) {
            // The wall-clock sleep goes without the lock; running_ still names the caller, so no
            // parked thread starts meanwhile.
            lk.unlock();
            std::this_thread::sleep_until(wall_start_ + std::chrono::nanoseconds(now_ / 1000));
            lk.lock();
        }
    }
    running_ = next;
    update_next_other_locked();
    if (next == me)
        return;
    cv_.notify_all();
    wait_turn_locked(lk, me);
}

void VirtualClock::crossed_wake(uint64_t d) const
{
    std::fprintf(stderr, "sim: %llu ps in turn would cross another thread's wake-up\n",
                 static_cast<unsigned long long>(d));
    std::abort();
}

void VirtualClock::sleep(uint64_t d)
{
    // Before m_ is taken, as the mutex is not recursive and the hook may use the clock; the wake
    // time below then counts from after the hook.
    turn_ends();
    std::unique_lock lk(m_);
    const int me = self();
    if (me < 0) {
        std::fprintf(stderr, "sim: sleep from a thread outside the virtual board\n");
        std::abort();
    }
    threads_[me]->wake = now_ + d;
    switch_locked(lk);
}

VirtualClock::WaitEnd VirtualClock::wait(uint64_t timeout_ps)
{
    turn_ends();
    std::unique_lock lk(m_);
    const int me = self();
    // Entries are allocated singly, so this reference survives a spawn that regrows threads_
    // during the wait.
    Thread &t = *threads_[me];
    bool others = false;
    for (int i = 0; i < static_cast<int>(threads_.size()); ++i) {
        const Thread *o = threads_[i];
        // A thread in an endless wait cannot wake anyone. One already woken has a finite wake time
        // and counts as able to.
        others |= i != me && !o->finished && !(o->waiting && o->wake == UINT64_MAX);
    }
    if (timeout_ps == UINT64_MAX && !others)
        return WaitEnd::deadlock;
    // UINT64_MAX is kept as it is, since adding now_ would wrap it to a time in the past.
    t.wake = timeout_ps == UINT64_MAX ? UINT64_MAX : now_ + timeout_ps;
    t.waiting = true;
    t.woken = false;
    switch_locked(lk);
    t.waiting = false;
    return t.woken ? WaitEnd::woken : WaitEnd::timed_out;
}

void VirtualClock::wake(int id)
{
    turn_ends();
    std::unique_lock lk(m_);
    Thread &t = *threads_[id];
    // A second wake changes nothing, so the thread keeps the time, and with it the place in the
    // order, of the first.
    if (!t.waiting || t.woken)
        return;
    t.woken = true;
    t.wake = now_;
    // The caller keeps its turn; next_other_wake_ is now at most now_, so its next elapse, even of
    // 0, preempts.
    update_next_other_locked();
}

void VirtualClock::preempt()
{
    std::unique_lock lk(m_);
    const int me = self();
    int next = -1;
    for (int i = 0; i < static_cast<int>(threads_.size()); ++i) {
        const Thread *t = threads_[i];
        // The caller is left out because its own wake time dates from an earlier turn and could
        // win the comparison.
        if (i != me && !t->finished && t->wake <= now_ &&
            (next < 0 || t->wake < threads_[next]->wake))
            next = i;
    }
    if (next < 0) {
        update_next_other_locked();
        return;
    }
    // Ready again at once: the due thread runs until it sleeps, then this one
    // continues where it stood.
    threads_[me]->wake = now_;
    account_locked();
    running_ = next;
    update_next_other_locked();
    cv_.notify_all();
    wait_turn_locked(lk, me);
}

std::thread::native_handle_type VirtualClock::spawn(std::function<void()> body)
{
    turn_ends();
    std::unique_lock lk(m_);
    const int id = static_cast<int>(threads_.size());
    auto *t = new Thread{};
    t->wake = now_;
    // m_ stays held until spawn returns, so the new thread blocks on it until its std::thread is
    // stored in the entry.
    threads_.push_back(t);
    update_next_other_locked();
    t->thread = std::thread([this, id, body = std::move(body)] {
        tls_instance = instance_;
        tls_id = id;
        try {
            std::unique_lock lk2(m_);
            // Throws if the run is torn down before the first turn; body is then skipped, but
            // finish still runs.
            wait_turn_locked(lk2, id);
            lk2.unlock();
            body();
        } catch (const RunTornDown &) {
        }
        finish(id);
    });
    return t->thread.native_handle();
}

void VirtualClock::finish(int me)
{
    turn_ends();
    std::unique_lock lk(m_);
    threads_[me]->finished = true;
    if (tearing_down_) {
        running_ = 0;
        cv_.notify_all();
        return;
    }
    const int next = pick_locked();
    account_locked();
    if (threads_[next]->wake > now_)
        idle_until_locked(threads_[next]->wake);
    running_ = next;
    update_next_other_locked();
    cv_.notify_all();
}

// Entries of joined threads stay in place, because ids are indexes into threads_.
void VirtualClock::join_finished()
{
    std::vector<std::thread *> done;
    {
        std::unique_lock lk(m_);
        for (size_t i = 1; i < threads_.size(); ++i) {
            if (threads_[i]->finished && threads_[i]->thread.joinable())
                done.push_back(&threads_[i]->thread);
        }
    }
    for (std::thread *t : done)
        t->join();
}

// Meant for thread 0, which wait_turn_locked exempts from the throw. Each parked thread is given
// the turn alone, throws RunTornDown, unwinds and marks itself finished before the next one
// starts.
void VirtualClock::tear_down()
{
    std::unique_lock lk(m_);
    tearing_down_ = true;
    for (int i = 1; i < static_cast<int>(threads_.size()); ++i) {
        if (threads_[i]->finished)
            continue;
        running_ = i;
        cv_.notify_all();
        cv_.wait(lk, [&] { return threads_[i]->finished; });
    }
    running_ = 0;
    lk.unlock();
    for (size_t i = 1; i < threads_.size(); ++i) {
        if (threads_[i]->thread.joinable())
            threads_[i]->thread.join();
    }
}

} // namespace sim
