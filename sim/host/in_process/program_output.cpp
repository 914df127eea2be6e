// The program's progress lines: its puts calls are wrapped at link time, so
// the board hears each line on its way to stdout.
#include <cstdio>

#include "board/board.h"

extern "C" int __real_puts(const char *s);

extern "C" int __wrap_puts(const char *s)
{
    if (sim::Board *b = sim::Board::find())
        b->run().program_line(s);
    return __real_puts(s);
}
