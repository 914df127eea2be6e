/*
 * Finds and drives windows through Xlib. The connection is held as a void pointer, which keeps
 * Xlib out of the header, and dpy casts it back. Apart from construction and destruction, the
 * methods need ok() to be true. find_window reads titles to get a window id, which the other calls
 * take. Those that only send requests end with XFlush, as the requests could otherwise stay in
 * Xlib's buffer.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qtest {

namespace {

Display *dpy(void *d) { return static_cast<Display *>(d); }

// No X error ends the test: a window that went away is told by the calls.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

} // namespace

XDisplay::XDisplay()
{
    display_ = XOpenDisplay(nullptr);
    // The error handler belongs to the process, not to this connection.
    if (display_)
        XSetErrorHandler(ignore_errors);
}

XDisplay::~XDisplay()
{
    if (display_)
        XCloseDisplay(dpy(display_));
}

std::string XDisplay::title(unsigned long window)
{
    Display *d = dpy(display_);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::string out;
    // The length counts 32-bit units, so at most 4096 bytes of title come back. A window without
    // the property gives "".
    if (XGetWindowProperty(d, window, net_name, 0, 1024, False, utf8, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<const char *>(data), items);
        XFree(data);
    }
    return out;
}

unsigned long XDisplay::find_window(const std::string &prefix)
{
    Display *d = dpy(display_);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    unsigned long found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return 0;
    // Only the root's direct children are searched, from the bottom of the stacking order up, so
    // the lowest match wins.
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (title(children[i]).rfind(prefix, 0) == 0)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

bool XDisplay::geometry(unsigned long window, int &x, int &y, int &width, int &height)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy(display_), window, &a))
        return false;
    // Xlib gives x and y relative to the parent; for a child of the root that is the place on the
    // screen.
    x = a.x, y = a.y, width = a.width, height = a.height;
    return true;
}

void XDisplay::key(unsigned long window, const std::string &keysym)
{
    Display *d = dpy(display_);
    XKeyEvent e{};
    e.display = d;
    e.window = window;
    e.root = DefaultRootWindow(d);
    e.same_screen = True;
    // The event's state stays 0, so a keysym that needs Shift arrives as its key unshifted.
    e.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    for (const int type : {KeyPress, KeyRelease}) {
        e.type = type;
        e.time = CurrentTime;
        // The mask picks the clients that asked for such events on the window; True passes the
        // event up to its ancestors when none did.
        XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent *>(&e));
    }
    XFlush(d);
}

void XDisplay::resize(unsigned long window, int width, int height)
{
    XResizeWindow(dpy(display_), window, unsigned(width), unsigned(height));
    XFlush(dpy(display_));
}

void XDisplay::close(unsigned long window)
{
    Display *d = dpy(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty mask the message goes to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
}

} // namespace qtest
