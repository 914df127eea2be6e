// System calls as a careful program, or a hostile one, makes them; one case
// per argument, for the emulated host's tests:
//   identity   the ids a root check and a daemon read
//   kill       signal a process that is not there, then itself with 0
//   bigwrite   write(2, "x\n", 0xFFFFFFFF): as much as memory holds
//   bigread    read(0) into a small buffer with a length of 2 GiB
//   random     getrandom with a length of 2 GiB into 128 KiB of mapping: Linux
//              fills what is mapped there, 32 MiB at most
//   terminal   escape sequences that would clear the screen and set a title
//   yield      wait with sched_yield for a thread that is ready to run
//   yieldwait  wait with sched_yield for a thread that sleeps first
//   sleepzero  wait with usleep(0) for a thread that sleeps first
//   clockspin  a delay loop on clock_gettime
//   exit3      exit(3)
//   sleeplong  sleep(0x7FFFFFFF) in main
//   mainexit   pthread_exit in main while a thread ticks on
//   segv       install a SIGSEGV handler, then read through a null pointer
//   threads N  start N threads (256 KiB stacks) that each sum its own number's
//              squares, sleep once and store the sum; join them and check every
//              sum ("threads N ran")
//   bigstacks N  the same with the default (8 MiB) stacks
//   spin       say so, then loop without a system call
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

volatile int flag = 0;

void *set_flag(void *) { flag = 1; return nullptr; }

void *sleep_then_set_flag(void *)
{
    usleep(10000);
    flag = 1;
    return nullptr;
}

void *tick(void *)
{
    for (int i = 0;; ++i) {
        usleep(100000);
        printf("tick %d\n", i);
        fflush(stdout);
    }
    return nullptr;
}

void on_segv(int) { _exit(9); }

__attribute__((noinline)) int read_through(const volatile int *p) { return *p; }

int start(void *(*body)(void *))
{
    pthread_t t;
    return pthread_create(&t, nullptr, body, nullptr);
}

// Each thread's work lands in its own slot, read back after the join.
struct Work {
    unsigned n = 0;
    unsigned long sum = 0;
};

void *sum_squares(void *arg)
{
    Work &w = *static_cast<Work *>(arg);
    unsigned long sum = 0;
    for (unsigned i = 1; i <= w.n; ++i)
        sum += i * i;
    usleep(1000);
    w.sum = sum;
    return nullptr;
}

int threads(int n, bool small_stacks)
{
    std::vector<pthread_t> ts(static_cast<size_t>(n));
    std::vector<Work> work(static_cast<size_t>(n));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (small_stacks)
        pthread_attr_setstacksize(&attr, 262144);
    for (int i = 0; i < n; ++i) {
        work[size_t(i)].n = unsigned(i) + 1;
        if (pthread_create(&ts[size_t(i)], &attr, sum_squares, &work[size_t(i)]) != 0) {
            printf("pthread_create failed at thread %d\n", i);
            return 1;
        }
    }
    int ran = 0;
    for (int i = 0; i < n; ++i) {
        pthread_join(ts[size_t(i)], nullptr);
        const unsigned long k = unsigned(i) + 1;
        ran += work[size_t(i)].sum == k * (k + 1) * (2 * k + 1) / 6;
    }
    printf("threads %d ran\n", ran);
    return ran == n ? 0 : 1;
}

void delay_1ms()
{
    timespec t0{}, t{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    do
        clock_gettime(CLOCK_MONOTONIC, &t);
    while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 1000000L);
}

int io(const char *what)
{
    if (!strcmp(what, "bigwrite")) {
        const long r = write(2, "x\n", 0xFFFFFFFFu);
        write(2, "\n", 1);
        printf("wrote %s\n", r >= 2 ? "some" : "none");
    } else if (!strcmp(what, "bigread")) {
        char buf[16];
        printf("read %ld\n", static_cast<long>(read(0, buf, 0x7FFFFFFF)));
    } else if (!strcmp(what, "random")) {
        auto *p = static_cast<char *>(
            mmap(nullptr, 3 * 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        munmap(p + 2 * 65536, 65536);
        const long r = static_cast<long>(getrandom(p, 0x7FFFFFFF, 0));
        printf("random %s\n", r >= 2 * 65536 && r <= 0x1FFFFFF ? "bounded" : "unbounded");
    } else if (!strcmp(what, "terminal")) {
        printf("\033[2J\033]0;title\007plain \303\251\n");
    } else {
        return -1;
    }
    return 0;
}

int waits(const char *what)
{
    if (!strcmp(what, "yield") || !strcmp(what, "yieldwait")) {
        start(!strcmp(what, "yield") ? set_flag : sleep_then_set_flag);
        while (!flag)
            sched_yield();
        printf("yielded\n");
    } else if (!strcmp(what, "sleepzero")) {
        start(sleep_then_set_flag);
        while (!flag)
            usleep(0);
        printf("slept\n");
    } else if (!strcmp(what, "clockspin")) {
        delay_1ms();
        printf("delayed\n");
    } else if (!strcmp(what, "sleeplong")) {
        sleep(0x7FFFFFFF);
        printf("woke\n");
    } else if (!strcmp(what, "mainexit")) {
        start(tick);
        pthread_exit(nullptr);
    } else if (!strcmp(what, "spin")) {
        printf("spinning\n");
        fflush(stdout);
        volatile unsigned turns = 0;
        for (;;)
            turns = turns + 1;
    } else {
        return -1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "";
    if (!strcmp(what, "identity")) {
        printf("%d %d %d %d %d\n", int(getuid()), int(geteuid()), int(getgid()), int(getegid()),
               int(getppid()));
    } else if (!strcmp(what, "kill")) {
        const int r = kill(12345, SIGTERM);
        printf("%d %d\n", r, errno);
        printf("%d\n", kill(getpid(), 0));
    } else if (!strcmp(what, "exit3")) {
        exit(3);
    } else if (!strcmp(what, "segv")) {
        struct sigaction sa {};
        sa.sa_handler = on_segv;
        const int r = sigaction(SIGSEGV, &sa, nullptr);
        printf("sigaction %d %d\n", r, r ? errno : 0);
        fflush(stdout);
        const volatile int *p = argc > 5 ? &argc : nullptr;
        printf("%d\n", read_through(p));
    } else if (!strcmp(what, "threads")) {
        return threads(argc > 2 ? atoi(argv[2]) : 10, true);
    } else if (!strcmp(what, "bigstacks")) {
        return threads(argc > 2 ? atoi(argv[2]) : 10, false);
    } else if (io(what) == 0 || waits(what) == 0) {
        return 0;
    } else {
        printf("no case %s\n", what);
        return 1;
    }
    return 0;
}
