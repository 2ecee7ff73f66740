// Kept apart: the X11 headers define macros (None, Bool, Status) that clash with the framework.
#include "tests/ui/gl/DisplayProbe.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace ambrin {

namespace gltest {

namespace {

// The framework installs a forgiving handler only in stand-alone applications; Xlib's own
// ends the process on any error (a window manager's atom missing on Xvfb, say).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

} // namespace

bool CanOpenGLDisplay(std::string& why)
{
    // Before any other Xlib call: the render thread and the message thread share the display.
    static const bool threads = XInitThreads() != 0;
    static const auto previous = XSetErrorHandler(IgnoreError);
    (void)threads;
    (void)previous;

    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        why = "no X display (DISPLAY is not set)";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        why = std::string("cannot open X display ") + name;
        return false;
    }
    int errorBase = 0, eventBase = 0;
    const bool glx = glXQueryExtension(display, &errorBase, &eventBase) != 0;
    XCloseDisplay(display);
    if (!glx)
        why = std::string("X display ") + name + " has no GLX";
    return glx;
}

} // namespace gltest

} // namespace ambrin
