// Three functions of known instruction counts for the profile of the
// board's CPU: on the main thread spin_short (3003 instructions a call) and
// spin_long (9003, three times as many), called in turn `rounds` times; on a
// second thread spin_other (1503) fifty times, a millisecond's sleep apart.
// Prints nothing; ends when both are done.
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

extern "C" void spin_short(void);
extern "C" void spin_long(void);
extern "C" void spin_other(void);

// One instruction to load the count, three a pass (decrement, branch, its
// delay slot), two to return.
#define SPIN(name, passes)                                                                         \
    asm(".text\n"                                                                                  \
        ".globl " #name "\n"                                                                       \
        ".type " #name ", @function\n"                                                             \
        ".set push\n"                                                                              \
        ".set noreorder\n" #name ":\n"                                                             \
        "    addiu $t0, $zero, " #passes "\n"                                                      \
        "1:  addiu $t0, $t0, -1\n"                                                                 \
        "    bnez $t0, 1b\n"                                                                       \
        "    nop\n"                                                                                \
        "    jr $ra\n"                                                                             \
        "    nop\n"                                                                                \
        ".set pop\n"                                                                               \
        ".size " #name ", .-" #name "\n");

SPIN(spin_short, 1000)
SPIN(spin_long, 3000)
SPIN(spin_other, 500)

namespace {

void *other(void *)
{
    for (int i = 0; i < 50; ++i) {
        spin_other();
        usleep(1000);
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    pthread_t t;
    if (pthread_create(&t, nullptr, other, nullptr) != 0)
        return 1;
    for (int i = 0; i < rounds; ++i) {
        spin_short();
        spin_long();
    }
    pthread_join(t, nullptr);
    return 0;
}
