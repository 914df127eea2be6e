// The operating system's side of the board: what the program's /dev/mem,
// sleeps and threads do on the virtual board, for both hosts of the program.
// Flags, protections and errno values are the build machine's Linux ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/virtual_clock.h"

namespace sim {

class Board;

// What the program asked of the operating system.
struct OsLog {
    std::vector<std::string> opened; // paths, in order
    std::vector<int> open_flags;
    unsigned mmaps = 0;
    uint64_t sleeps = 0;        // by the main thread
    uint64_t thread_sleeps = 0; // by the threads the program started
    uint64_t threads = 0;
};

class BoardOs {
  public:
    explicit BoardOs(Board &board) : board_(board) {}

    int open(const char *path, int flags);
    void *mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset);
    void usleep(unsigned usec) { sleep(uint64_t{usec} * ps_per_us); }
    void sleep(uint64_t d_ps);
    // pthread_create as the program's platform layer calls it.
    int thread_create(pthread_t *thread, void *(*start)(void *), void *arg);
    // A host is about to start a thread of the program: 0 to go on (then
    // spawn), or the errno the creation fails with, told as a finding.
    int begin_thread();
    // A new thread of the program running body, in lockstep.
    std::thread::native_handle_type spawn(std::function<void()> body);
    const OsLog &log() const { return log_; }
    // The program's main thread has ended alone (pthread_exit): the run ends
    // at any thread's first sleep at or after its end.
    void main_thread_exited() { main_exited_ = true; }

    // Sleeps of the main thread, for whoever takes pictures of the glass.
    using SleepObserver = std::function<void(uint64_t usec)>;
    void set_sleep_observer(SleepObserver observer) { sleep_observer_ = std::move(observer); }
    // Called when the program asks for a thread, before it exists.
    void set_spawn_observer(std::function<void()> observer)
    {
        spawn_observer_ = std::move(observer);
    }

  private:
    Board &board_;
    int devmem_fd_ = -1;
    bool main_exited_ = false;
    OsLog log_;
    SleepObserver sleep_observer_;
    std::function<void()> spawn_observer_;
};

} // namespace sim
