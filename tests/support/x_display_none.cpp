// A build without Xlib: no display to act on, so the window tests skip.
#include "x_display.h"

namespace qtest {

XDisplay::XDisplay() = default;
XDisplay::~XDisplay() = default;
unsigned long XDisplay::find_window(const std::string &) { return 0; }
std::string XDisplay::title(unsigned long) { return {}; }
bool XDisplay::geometry(unsigned long, int &, int &, int &, int &) { return false; }
void XDisplay::key(unsigned long, const std::string &) {}
void XDisplay::resize(unsigned long, int, int) {}
void XDisplay::close(unsigned long) {}

} // namespace qtest
