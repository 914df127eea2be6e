// quarnel-selftest: brings the panel up and runs its timed self-test once.
#include <cstdio>
#include <cstring>

#include "bringup.h"
#include "st7789.h"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        puts("quarnel-selftest " QUARNEL_VERSION);
        return 0;
    }
    // Each progress line reaches its file when it is printed, also when the
    // self-test is stopped part way.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const int rc = quarnel_bringup())
        return rc;
    ST7789_SelfTest();
    return 0;
}
