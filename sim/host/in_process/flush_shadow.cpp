/*
 * Puts a wrapper in the default display driver's flush_cb slot, so a flush runs check.begin(), the
 * saved callback and check.end() in that order. The board and the saved callback sit in one
 * file-wide Shadow, set on attaching.
 */
#include "host/in_process/flush_shadow.h"

#include "board/board.h"
#include "lvgl.h"

namespace sim {

namespace {

struct Shadow {
    Board *board = nullptr;
    void (*original)(lv_disp_drv_t *, const lv_area_t *, lv_color_t *) = nullptr;
};
Shadow shadow;

void watched_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    // The check gets the pixels as bare bytes with no size, so a build with another colour size
    // must stop here.
    static_assert(sizeof(lv_color_t) == 2);
    FlushCheck &check = shadow.board->flush_check();
    check.begin(area->x1, area->y1, area->x2, area->y2, reinterpret_cast<const uint8_t *>(color_p));
    shadow.original(drv, area, color_p);
    check.end();
}

} // namespace

void flush_shadow_attach(Board &board)
{
    lv_disp_t *disp = lv_disp_get_default();
    if (!disp || !disp->driver || !disp->driver->flush_cb) {
        board.report().violation(board.now(), "flush.no-display",
                                 "the program started a thread before it registered a display "
                                 "with a flush callback, so the board cannot check what its "
                                 "flushes send to the panel");
        return;
    }
    // Saved before the slot is overwritten: the wrapper reaches the program's callback only
    // through this copy.
    shadow = Shadow{&board, disp->driver->flush_cb};
    disp->driver->flush_cb = watched_flush;
    board.flush_check().start();
}

bool flush_shadow_attached() { return shadow.board != nullptr; }

} // namespace sim
