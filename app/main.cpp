// quarnel: brings the panel up through /dev/mem and runs an LVGL demo on it.
#include <cstdio>
#include <cstdlib>

#include "bringup.h"
#include "port.h"
#include "st7789.h"

int main(int argc, char **argv)
{
    // The process only ever ends by being killed: every progress line must
    // reach its file (a log, a journal) when it is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2 || argv[1] == nullptr) {
        puts("Usage: quarnel <m|s>\n    m: Music player\n    s: Stress test");
        exit(QUARNEL_EXIT_USAGE);
    }

    if (const int rc = quarnel_bringup())
        return rc;
    // Init ends with the same fill; everything the graphics window does not
    // cover stays black from here on.
    ST7789_Fill_Color(ST7789_BLACK);

    graphics_main(argv[1]); // never returns
}
