// quarnel-selftest: brings the panel up and runs its timed self-test once.
#include "bringup.h"
#include "st7789.h"

int main()
{
    if (const int rc = quarnel_bringup())
        return rc;
    ST7789_SelfTest();
    return 0;
}
