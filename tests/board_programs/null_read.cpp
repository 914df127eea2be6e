// Reads through a null pointer, in a function of its own.
#include <cstdio>

__attribute__((noinline)) int read_through(const volatile int *p) { return *p; }

int main(int argc, char **)
{
    const volatile int *p = argc > 5 ? &argc : nullptr;
    printf("%d\n", read_through(p));
    return 0;
}
