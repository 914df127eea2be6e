// The X display the window tests run on, as a user and a window manager
// act on it: finds a window by its title, reads the title, presses keys in
// the window, resizes it and asks it to close.
#pragma once

#include <string>

namespace qtest {

class XDisplay {
  public:
    // The display $DISPLAY names; not ok() without one, or in a build
    // without Xlib.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    bool ok() const { return display_ != nullptr; }

    // The first top-level window whose title starts with `prefix`; 0 when
    // there is none.
    unsigned long find_window(const std::string &prefix);
    std::string title(unsigned long window);
    // The window's size and place on the screen; false once it is gone.
    bool geometry(unsigned long window, int &x, int &y, int &width, int &height);
    // A press and release of the key with that keysym name ("3", "space",
    // "KP_Add"), sent to the window.
    void key(unsigned long window, const std::string &keysym);
    void resize(unsigned long window, int width, int height);
    // WM_DELETE_WINDOW, as a window manager sends it when the user closes
    // the window.
    void close(unsigned long window);

  private:
    void *display_ = nullptr;
};

} // namespace qtest
